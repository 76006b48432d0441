/*
 * Asks what to do with unsaved changes and turns the way the dialog was closed into one of three
 * choices. The choice starts as staying, and only the two buttons that leave the page change it
 * before they accept, so a dialog that is merely dismissed needs no handling of its own.
 */
#include "screens/settings/leave_settings_dialog.h"

#include "l10n/app_strings.h"
#include "widgets/dialog_fit.h"
#include "widgets/owned_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens {

LeaveSettingsDialog::LeaveSettingsDialog(const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent)
    , m_stay(new QPushButton(s.settingsStayOnPage(), this))
    , m_discard(new QPushButton(s.settingsLeaveWithoutSaving(), this))
    , m_save(new QPushButton(s.settingsSaveAndLeave(), this))
{
    setObjectName(QStringLiteral("leaveSettingsDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.settingsUnsavedTitle());
    auto* title = new QLabel(s.settingsUnsavedTitle(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* body = new QLabel(s.settingsUnsavedBody(), this);
    body->setWordWrap(true);
    body->setProperty("textStyle", QStringLiteral("body"));
    m_stay->setObjectName(QStringLiteral("settingsStay"));
    m_stay->setProperty("variant", QStringLiteral("text"));
    // Push buttons in a dialog become the default one when they get the focus. Switched off here
    // and on the discard button, so that Enter stays with saving after the focus has moved.
    m_stay->setAutoDefault(false);
    m_discard->setObjectName(QStringLiteral("settingsLeaveWithoutSaving"));
    m_discard->setProperty("variant", QStringLiteral("outlined"));
    m_discard->setAutoDefault(false);
    m_save->setObjectName(QStringLiteral("settingsSaveAndLeave"));
    m_save->setDefault(true);
    // Opens on saving: Enter keeps the work, Escape stays on the page.
    m_save->setFocus();
    connect(m_stay, &QPushButton::clicked, this, &QDialog::reject);
    // The choice is set before accept(), because the caller reads it once the dialog has finished.
    connect(m_discard, &QPushButton::clicked, this, [this] {
        m_choice = Choice::discard;
        accept();
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_choice = Choice::save;
        accept();
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_stay);
    buttons->addWidget(m_discard);
    buttons->addWidget(m_save);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    column->addWidget(title);
    column->addWidget(body);
    column->addLayout(buttons);
    widgets::setDialogMinimumWidth(this, 400);
}

// Dismissing ends as staying by either route: a missing answer falls back to it here, and an
// untouched dialog reports it itself.
LeaveSettingsDialog::Choice LeaveSettingsDialog::ask(QWidget* parent, const l10n::AppStrings& s)
{
    const std::optional<Choice> choice = widgets::execOwnedDialog(
        new LeaveSettingsDialog(s, parent), [](LeaveSettingsDialog* d) { return std::optional(d->choice()); });
    return choice.value_or(Choice::stay);
}

} // namespace screens
