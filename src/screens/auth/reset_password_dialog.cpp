#include "screens/auth/reset_password_dialog.h"

#include "l10n/app_strings.h"
#include "services/auth_service.h"
#include "services/directory_function_error.h"
#include "widgets/busy_button.h"
#include "widgets/text_field.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace screens {

ResetPasswordDialog::ResetPasswordDialog(const l10n::AppStrings& s, const QString& email, QWidget* parent)
    : QDialog(parent), m_strings(s), m_field(new widgets::TextField(s.adminEmail(), this)),
      m_send(new widgets::BusyButton(s.sendResetEmail(), this)), m_close(new QPushButton(s.close(), this))
{
    setObjectName(QStringLiteral("resetPasswordDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.forgotAdminPassword());
    auto* title = new QLabel(s.forgotAdminPassword(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* hint = new QLabel(s.resetEmailHint(), this);
    hint->setWordWrap(true);
    hint->setProperty("textStyle", QStringLiteral("hint"));
    m_field->setText(email.trimmed());
    m_field->edit()->setFocus();
    connect(m_field->edit(), &QLineEdit::textEdited, this, [this] { m_field->setErrorText(QString()); });
    m_close->setProperty("variant", QStringLiteral("text"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &ResetPasswordDialog::send);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_send);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(hint);
    column->addWidget(m_field);
    column->addLayout(buttons);
    setMinimumWidth(400);
}

void ResetPasswordDialog::send()
{
    if (m_sending)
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
    m_sending = true;
    m_send->setBusy(true);
    m_close->setEnabled(false);
    try {
        const services::AuthService auth;
        co_await auth.sendPasswordResetEmail(address, m_strings.localeCode());
        if (!self)
            co_return;
        m_sent = true;
        m_sending = false;
        m_send->setBusy(false);
        accept();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[login] password reset failed: ") + QString::fromUtf8(error.what());
        if (!self)
            co_return;
        m_sending = false;
        m_send->setBusy(false);
        m_close->setEnabled(true);
        m_field->setErrorText(failureText(error));
    }
}

QString ResetPasswordDialog::failureText(const std::exception& error) const
{
    const auto* refusal = dynamic_cast<const services::DirectoryFunctionError*>(&error);
    if (refusal && refusal->status() == 429)
        return m_strings.resetTooManyRequests();
    if (refusal && refusal->status() == 503)
        return m_strings.resetEmailUnavailable();
    return m_strings.somethingWentWrong();
}

} // namespace screens
