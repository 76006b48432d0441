/*
 * Asks for a time of day with two separate spin boxes, one for the hour and one for the minute.
 * pick() builds the dialog, has it run, and reads time() from the boxes if it was accepted. The
 * boxes hold the state: nothing is stored on OK, so the time has to be read while the dialog still
 * exists.
 */
#include "widgets/time_picker_dialog.h"

#include "l10n/app_strings.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace widgets {

namespace time_picker_detail {

// Two digits always, so 9:05 reads "09 : 05" as the stored "HH:mm" does.
class TwoDigitSpinBox : public QSpinBox {
public:
    TwoDigitSpinBox(int maximum, int value, QWidget* parent) : QSpinBox(parent)
    {
        setRange(0, maximum);
        // Stepping up from 59 gives 00 and down from 00 gives 59. The boxes are not linked, so the
        // hour does not move with the minutes.
        setWrapping(true);
        setValue(value);
        setAlignment(Qt::AlignCenter);
        makeLeftToRightField(this, LtrField::time);
        QFont f = font();
        f.setPixelSize(22);
        setFont(f);
        setMinimumWidth(72);
    }

protected:
    // Pads to width 2 in base 10: 5 becomes "05" and 12 stays "12". This shapes the shown text;
    // the value remains a plain integer.
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

} // namespace time_picker_detail

TimePickerDialog::TimePickerDialog(const l10n::AppStrings& strings, const QString& title, QTime initial,
                                   QWidget* parent, const QString& subject)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("timePickerDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(title);
    setMinimumWidth(340);
    // An invalid time, such as a default QTime(), opens at 09:00. Midnight is valid and is kept as
    // 00:00. Seconds have no box, so 14:30:45 comes back as 14:30.
    const QTime start = initial.isValid() ? initial : QTime(9, 0);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);
    if (!title.isEmpty()) {
        auto* heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("timePickerTitle"));
        QFont f = heading->font();
        f.setPixelSize(18);
        f.setBold(true);
        heading->setFont(f);
        column->addWidget(heading);
    }
    if (!subject.isEmpty()) {
        auto* about = new QLabel(inReadingDirection(subject, strings.direction()), this);
        about->setObjectName(QStringLiteral("timePickerSubject"));
        about->setWordWrap(true);
        column->addWidget(about);
    }
    // The clock's own order, whatever the interface's direction.
    auto* clock = new QWidget(this);
    // The container needs the direction as well as the boxes, because a horizontal layout mirrors
    // with its widget and would put the minutes first.
    makeLeftToRightField(clock, LtrField::time);
    auto* row = new QHBoxLayout(clock);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_hour = new time_picker_detail::TwoDigitSpinBox(23, start.hour(), clock);
    m_hour->setObjectName(QStringLiteral("hourBox"));
    m_minute = new time_picker_detail::TwoDigitSpinBox(59, start.minute(), clock);
    m_minute->setObjectName(QStringLiteral("minuteBox"));
    auto* colon = new QLabel(QStringLiteral(":"), clock);
    QFont cf = colon->font();
    cf.setPixelSize(22);
    colon->setFont(cf);
    row->addWidget(m_hour);
    row->addWidget(colon);
    row->addWidget(m_minute);
    row->addStretch(1);
    column->addWidget(clock);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setObjectName(QStringLiteral("timePickerCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    m_ok = new QPushButton(strings.ok(), this);
    m_ok->setObjectName(QStringLiteral("timePickerOk"));
    m_ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Opens typing the hour; Enter takes the time, Escape leaves it.
    cancel->setAutoDefault(false);
    m_hour->setFocus();
}

std::optional<QTime> TimePickerDialog::pick(QWidget* parent, const l10n::AppStrings& strings, const QString& title,
                                            QTime initial, const QString& subject)
{
    return execOwnedDialog(new TimePickerDialog(strings, title, initial, parent, subject),
        [](TimePickerDialog* d) -> std::optional<QTime> {
            // Escape and the window's close button also end as not accepted, so they give no time,
            // as Cancel does.
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return d->time();
        });
}

QTime TimePickerDialog::time() const
{
    // The ranges 0-23 and 0-59 keep this a valid time.
    return QTime(m_hour->value(), m_minute->value());
}

} // namespace widgets
