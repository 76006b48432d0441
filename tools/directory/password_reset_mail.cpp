#include "password_reset_mail.h"

#include "smtp_relay.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

constexpr int kMinPasswordLength = 6;

void logLine(const QString& text)
{
    QTextStream(stdout) << "orvane-directory: " << text << Qt::endl;
}

QByteArray page(const QString& title, const QString& content)
{
    return (QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                           "<title>%1</title><style>body{font-family:sans-serif;max-width:420px;margin:48px auto;"
                           "padding:0 16px;color:#1f2933}input{display:block;width:100%;box-sizing:border-box;"
                           "padding:10px;margin:6px 0 16px;border:1px solid #c5ccd3;border-radius:8px}"
                           "button{padding:10px 20px;border:0;border-radius:8px;background:#1565c0;color:#fff}"
                           ".error{color:#c62828}</style></head><body><h1>%1</h1>%2</body></html>")
                .arg(title.toHtmlEscaped(), content))
        .toUtf8();
}

FunctionAnswer resetForm(int status, const QString& token, const QString& error)
{
    QString content;
    if (!error.isEmpty())
        content += QStringLiteral("<p class=\"error\">%1</p>").arg(error.toHtmlEscaped());
    content += QStringLiteral("<form method=\"post\" action=\"/resetPassword\">"
                              "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                              "<label>New password<input type=\"password\" name=\"password\" minlength=\"6\" required "
                              "autocomplete=\"new-password\"></label>"
                              "<label>Repeat the new password<input type=\"password\" name=\"confirm\" minlength=\"6\" "
                              "required autocomplete=\"new-password\"></label>"
                              "<button type=\"submit\">Set password</button></form>")
                   .arg(token.toHtmlEscaped());
    return FunctionAnswer::page(status, page(QStringLiteral("Set a new password"), content));
}

FunctionAnswer message(int status, const QString& title, const QString& text)
{
    return FunctionAnswer::page(status, page(title, QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped())));
}

FunctionAnswer expiredLink()
{
    return message(400, QStringLiteral("Link not valid"),
                   QStringLiteral("This link is not valid any more. Ask for a new password-reset e-mail."));
}

// A form body: its "+" stand for blanks before the percent-decoding.
QUrlQuery formFields(QByteArray body)
{
    body.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(body));
}

} // namespace

PasswordResetMail::PasswordResetMail(ClinicResolver clinics, FunctionSettings settings)
    : m_clinics(std::move(clinics)), m_settings(std::move(settings)), m_tokens(std::make_shared<ResetTokens>())
{
}

QCoro::Task<FunctionAnswer> PasswordResetMail::request(AppVertical edition, QByteArray body, QString ownBase) const
{
    const FunctionSettings settings = m_settings;
    const std::shared_ptr<ResetTokens> tokens = m_tokens;
    if (!settings.hasRelay()) {
        co_return FunctionAnswer::text(503, "password-reset e-mail is not set up: the clinic directory has no mail "
                                            "relay configured");
    }
    const QJsonObject fields = QJsonDocument::fromJson(body).object();
    const QString code = fields.value(QStringLiteral("code")).toString();
    const QString email = fields.value(QStringLiteral("email")).toString().trimmed();
    if (code.isEmpty() || !email.contains(QLatin1Char('@')) || email.contains(QLatin1Char('\r'))
        || email.contains(QLatin1Char('\n')) || email.contains(QLatin1Char('<')) || email.contains(QLatin1Char('>')))
        co_return FunctionAnswer::text(400, "code and email are required");

    auto opened = m_clinics.open(edition, code);
    if (auto* refusal = std::get_if<FunctionAnswer>(&opened))
        co_return *refusal;
    const std::unique_ptr<ClinicAccounts> accounts = std::move(std::get<std::unique_ptr<ClinicAccounts>>(opened));

    std::optional<QString> uid;
    try {
        uid = co_await accounts->staffByEmail(email);
    } catch (const cloud::CloudError& error) {
        logLine(QStringLiteral("password reset clinic %1: %2").arg(code, error.toString()));
        co_return FunctionAnswer::text(500, "the clinic's accounts could not be reached");
    }
    if (!uid) {
        logLine(QStringLiteral("password reset clinic %1: no staff member with that address").arg(code));
        co_return FunctionAnswer::text(200, "if the address belongs to a staff member, a mail is on its way");
    }

    const QString token = tokens->issue(
        {edition, code, *uid, QDateTime::currentDateTimeUtc().addSecs(qint64(settings.resetLinkMinutes) * 60)});
    const QString base = settings.publicUrl.isEmpty() ? ownBase : settings.publicUrl;
    const QString link = base + QStringLiteral("/resetPassword?token=") + token;
    const SmtpRelay::Mail mail{
        email, QStringLiteral("Reset your password"),
        QStringLiteral("Someone asked to reset the password of your clinic account (%1).\n\n"
                       "To choose a new password, open this link within %2 minutes:\n\n%3\n\n"
                       "If you did not ask for this, ignore this mail; your password stays as it is.\n")
            .arg(email)
            .arg(settings.resetLinkMinutes)
            .arg(link)};
    const SmtpRelay relay(settings);
    const QString failure = co_await relay.send(mail);
    if (!failure.isEmpty()) {
        tokens->revokeAll(*uid);
        logLine(QStringLiteral("password reset clinic %1 account %2: the mail relay failed: %3").arg(code, *uid, failure));
        co_return FunctionAnswer::text(502, "the mail relay did not take the password-reset mail");
    }
    logLine(QStringLiteral("password reset clinic %1 account %2: mail sent").arg(code, *uid));
    co_return FunctionAnswer::text(200, "if the address belongs to a staff member, a mail is on its way");
}

FunctionAnswer PasswordResetMail::form(const QUrlQuery& query) const
{
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token.isEmpty() || !m_tokens->find(token))
        return expiredLink();
    return resetForm(200, token, QString());
}

QCoro::Task<FunctionAnswer> PasswordResetMail::submit(QByteArray formBody) const
{
    const std::shared_ptr<ResetTokens> tokens = m_tokens;
    const QUrlQuery fields = formFields(formBody);
    const QString token = fields.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const QString password = fields.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    const QString confirm = fields.queryItemValue(QStringLiteral("confirm"), QUrl::FullyDecoded);
    const std::optional<ResetTokens::Grant> grant = token.isEmpty() ? std::nullopt : tokens->find(token);
    if (!grant)
        co_return expiredLink();
    if (password.size() < kMinPasswordLength)
        co_return resetForm(400, token, QStringLiteral("The password must be at least 6 characters."));
    if (password != confirm)
        co_return resetForm(400, token, QStringLiteral("The two passwords differ."));

    auto opened = m_clinics.open(grant->edition, grant->code);
    if (std::holds_alternative<FunctionAnswer>(opened))
        co_return message(503, QStringLiteral("Not available"), QStringLiteral("The clinic cannot be reached now."));
    const std::unique_ptr<ClinicAccounts> accounts = std::move(std::get<std::unique_ptr<ClinicAccounts>>(opened));
    QString failure;
    try {
        co_await accounts->setPassword(grant->uid, password);
    } catch (const cloud::CloudError& error) {
        failure = error.toString();
    }
    if (!failure.isEmpty()) {
        logLine(QStringLiteral("password reset clinic %1 account %2: %3").arg(grant->code, grant->uid, failure));
        co_return message(500, QStringLiteral("Not changed"), QStringLiteral("The password could not be changed."));
    }
    tokens->revokeAll(grant->uid);
    logLine(QStringLiteral("password reset clinic %1 account %2: password set").arg(grant->code, grant->uid));
    co_return message(200, QStringLiteral("Password changed"),
                      QStringLiteral("Your password has been changed. You can sign in with it now."));
}
