/*
 * Builds a small modal form around one time field and returns the time it holds when the person
 * saves. ask is the whole round trip: it creates the dialog, waits for it to close and reads the
 * field; the buttons do no more than accept or reject.
 */
#include "widgets/queue/change_time_dialog.h"

#include "l10n/app_strings.h"
#include "widgets/reading_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace widgets {

ChangeTimeDialog::ChangeTimeDialog(const l10n::AppStrings& strings, const QString& patientName, QTime initial,
                                   QWidget* parent)
    : QDialog(parent), m_time(new QTimeEdit(initial, this)), m_save(new QPushButton(strings.save(), this)),
      m_cancel(new QPushButton(strings.cancel(), this))
{
    const l10n::AppStrings& s = strings;
    setObjectName(QStringLiteral("changeTimeDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.changeTime());
    auto* title = new QLabel(s.changeTime(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    // A name may be written in another script than the language of the desk, so it is set in the
    // dialog's reading direction before it is shown.
    auto* name = new QLabel(inReadingDirection(patientName, s.direction()), this);
    name->setObjectName(QStringLiteral("changeTimePatient"));
    name->setWordWrap(true);
    m_time->setObjectName(QStringLiteral("changeTimeField"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    makeLeftToRightField(m_time, LtrField::time);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    // Enter saves, so a time can be typed and confirmed without the mouse.
    m_save->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(name);
    column->addWidget(m_time);
    column->addLayout(buttons);
    setMinimumWidth(320);
}

std::optional<QTime> ChangeTimeDialog::ask(QWidget* parent, const l10n::AppStrings& strings, const QString& patientName,
                                           QTime initial)
{
    // The dialog lives on the stack, so the time has to be copied out before returning. Saving an
    // untouched field returns the initial time, not an empty answer.
    ChangeTimeDialog dialog(strings, patientName, initial, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.timeEdit()->time();
}

} // namespace widgets
