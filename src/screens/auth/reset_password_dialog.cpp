#include "screens/auth/reset_password_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "widgets/busy_button.h"
#include "widgets/text_field.h"

#include <QDebug>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace screens {

ResetPasswordDialog::ResetPasswordDialog(const l10n::AppStrings& s, const QString& email, QWidget* parent)
    : FormDialog(s.forgotAdminPassword(), s.close(), s.sendResetEmail(), s.direction(), Cancel::DisabledWhileBusy,
                 parent),
      m_strings(s)
{
    setObjectName(QStringLiteral("resetPasswordDialog"));
    addHint(s.resetEmailHint());
    m_field = addField(s.adminEmail());
    m_field->setText(email.trimmed());
    m_field->edit()->setFocus();
    connect(m_field->edit(), &QLineEdit::textEdited, this, [this] { m_field->setErrorText(QString()); });
    connect(actionButton(), &QPushButton::clicked, this, &ResetPasswordDialog::send);
    setMinimumWidth(400);
}

void ResetPasswordDialog::send()
{
    if (isBusy())
        return;
    const QString address = m_field->text().trimmed();
    if (!address.contains(QLatin1Char('@'))) {
        m_field->setErrorText(m_strings.loginError());
        return;
    }
    runSend(address);
}

QCoro::Task<void> ResetPasswordDialog::runSend(QString address)
{
    QPointer<ResetPasswordDialog> self(this);
    setBusy(true);
    try {
        const services::AuthService auth;
        co_await auth.sendPasswordResetEmail(address);
        if (!self)
            co_return;
        m_sent = true;
        setBusy(false);
        accept();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] password reset failed: ") + QString::fromUtf8(error.what());
        if (!self)
            co_return;
        setBusy(false);
        m_field->setErrorText(m_strings.somethingWentWrong());
    }
}

} // namespace screens
