#include "screens/staff/staff_password_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "widgets/busy_button.h"
#include "widgets/text_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens {

StaffPasswordDialog::StaffPasswordDialog(const l10n::AppStrings& s, models::AppUser target, QWidget* parent)
    : QDialog(parent), m_strings(s), m_target(std::move(target)), m_field(new widgets::TextField(s.newPassword(), this)),
      m_save(new widgets::BusyButton(s.save(), this)), m_cancel(new QPushButton(s.cancel(), this))
{
    setObjectName(QStringLiteral("staffPasswordDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.changePassword());
    auto* title = new QLabel(s.changePassword(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* who = new QLabel(m_target.displayName + QStringLiteral(" · ") + m_target.email, this);
    who->setProperty("textStyle", QStringLiteral("hint"));
    m_field->edit()->setEchoMode(QLineEdit::Password);
    m_field->edit()->setFocus();
    connect(m_field->edit(), &QLineEdit::textEdited, this, [this] { m_field->setErrorText(QString()); });
    connect(m_field->edit(), &QLineEdit::returnPressed, this, &StaffPasswordDialog::save);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &StaffPasswordDialog::save);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(who);
    column->addWidget(m_field);
    column->addLayout(buttons);
    setMinimumWidth(400);
}

void StaffPasswordDialog::save()
{
    if (m_busy)
        return;
    const QString password = m_field->text();
    if (password.size() < services::AuthService::minPasswordLength) {
        m_field->setErrorText(m_strings.passwordTooShort());
        return;
    }
    runSave(password);
}

QCoro::Task<void> StaffPasswordDialog::runSave(QString password)
{
    QPointer<StaffPasswordDialog> self(this);
    m_busy = true;
    m_save->setBusy(true);
    m_cancel->setEnabled(false);
    QString failure;
    try {
        const services::AuthService auth;
        co_await auth.setStaffPassword(password, m_target.id);
        if (!self)
            co_return;
        m_busy = false;
        m_save->setBusy(false);
        accept();
        co_return;
    } catch (const std::exception& error) {
        // The service's own message: the directory's refusal or the reason the call could not be made.
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    m_field->setErrorText(failure);
    m_busy = false;
    m_save->setBusy(false);
    m_cancel->setEnabled(true);
}

} // namespace screens
