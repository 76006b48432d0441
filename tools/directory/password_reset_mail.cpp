/*
 * Lets a staff member replace a forgotten password through a mailed link. A request passes the
 * relay check, field checks and rate limits before the clinic is opened and the address looked up;
 * then a token is issued and its link mailed. The link opens a form, and submitting that form
 * looks the token up again, sets the password and ends the account's links. Token table and rate
 * limits are shared state in memory, and the HTML pages are built by the helpers at the top.
 */
#include "password_reset_mail.h"

#include "directory_log.h"
#include "platform/cloud/user_directory.h"

#include "smtp_relay.h"

#include "l10n/locale_provider.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kEnglish = QStringLiteral("en");

// The catalogue of a language code the request named; English for none or one the catalogue lacks.
const l10n::AppStrings& stringsFor(const QString& code)
{
    const l10n::AppStrings* strings = l10n::LocaleProvider::catalogueFor(code);
    return strings ? *strings : *l10n::LocaleProvider::catalogueFor(kEnglish);
}

QByteArray page(const l10n::AppStrings& s, const QString& title, const QString& content)
{
    const bool rightToLeft = s.direction() == Qt::RightToLeft;
    // The four values go in with one arg() call, which replaces the markers in a single pass. A
    // "%1" inside the title or content therefore stays text; chained arg() calls would replace it.
    // The content is inserted as markup, so callers must escape the texts they put into it.
    return (QStringLiteral("<!DOCTYPE html><html lang=\"%1\" dir=\"%2\"><head><meta charset=\"utf-8\">"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                           "<title>%3</title><style>body{font-family:sans-serif;max-width:420px;margin:48px auto;"
                           "padding:0 16px;color:#1f2933}input{display:block;width:100%;box-sizing:border-box;"
                           "padding:10px;margin:6px 0 16px;border:1px solid #c5ccd3;border-radius:8px}"
                           "button{padding:10px 20px;border:0;border-radius:8px;background:#1565c0;color:#fff}"
                           ".error{color:#c62828}</style></head><body><h1>%3</h1>%4</body></html>")
                .arg(s.localeCode().toHtmlEscaped(), rightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"),
                     title.toHtmlEscaped(), content))
        .toUtf8();
}

FunctionAnswer resetForm(const l10n::AppStrings& s, int status, const QString& token, const QString& error)
{
    QString content;
    if (!error.isEmpty())
        content += QStringLiteral("<p class=\"error\">%1</p>").arg(error.toHtmlEscaped());
    // The hidden fields carry token and language into the POST, so submit() can find the grant and
    // answer in the same language. The minlength here acts in the browser only; submit() checks
    // the length itself.
    content += QStringLiteral("<form method=\"post\" action=\"/resetPassword\">"
                              "<input type=\"hidden\" name=\"token\" value=\"%1\">"
                              "<input type=\"hidden\" name=\"lang\" value=\"%2\">"
                              "<label>%3<input type=\"password\" name=\"password\" minlength=\"6\" required "
                              "autocomplete=\"new-password\"></label>"
                              "<label>%4<input type=\"password\" name=\"confirm\" minlength=\"6\" "
                              "required autocomplete=\"new-password\"></label>"
                              "<button type=\"submit\">%5</button></form>")
                   .arg(token.toHtmlEscaped(), s.localeCode().toHtmlEscaped(), s.newPassword().toHtmlEscaped(),
                        s.repeatNewPassword().toHtmlEscaped(), s.changePassword().toHtmlEscaped());
    return FunctionAnswer::page(status, page(s, s.resetPageTitle(), content));
}

FunctionAnswer message(const l10n::AppStrings& s, int status, const QString& title, const QString& text)
{
    return FunctionAnswer::page(status, page(s, title, QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped())));
}

FunctionAnswer expiredLink(const l10n::AppStrings& s)
{
    // An empty, unknown, used or expired token gets this same page.
    return message(s, 400, s.resetLinkInvalidTitle(), s.resetLinkInvalid());
}

// A form body: its "+" stand for blanks before the percent-decoding.
QUrlQuery formFields(QByteArray body)
{
    // The order matters: "a+b%2Bc" becomes "a b%2Bc" here and "a b+c" once decoded. Replacing
    // after the decoding would turn the typed plus into a blank as well.
    body.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(body));
}

} // namespace

// Tokens and limits sit behind shared pointers, so the const methods can change them and a running
// coroutine can hold the token table by its own reference.
PasswordResetMail::PasswordResetMail(ClinicResolver clinics, FunctionSettings settings)
    : m_clinics(std::move(clinics)), m_settings(std::move(settings)), m_tokens(std::make_shared<ResetTokens>()),
      m_perEmail(std::make_shared<RequestRateLimit>(kRequestsPerEmail, kRateWindow)),
      m_perClient(std::make_shared<RequestRateLimit>(kRequestsPerClient, kRateWindow))
{
}

QCoro::Task<FunctionAnswer> PasswordResetMail::request(FunctionCall call) const
{
    // Settings and token table are copied into the coroutine: after the first co_await the body
    // uses only locals and parameters, not members of this object. Keep it that way when adding
    // steps.
    const FunctionSettings settings = m_settings;
    const std::shared_ptr<ResetTokens> tokens = m_tokens;
    if (!settings.hasRelay()) {
        co_return FunctionAnswer::text(503, "password-reset e-mail is not set up: the clinic directory has no mail "
                                            "relay configured");
    }
    // A body that is not a JSON object gives an empty object, so it ends in the 400 below.
    const QJsonObject fields = QJsonDocument::fromJson(call.body).object();
    const QString code = fields.value(QStringLiteral("code")).toString();
    const QString email = fields.value(QStringLiteral("email")).toString().trimmed();
    // Line breaks and angle brackets are refused because they delimit mail headers and addresses.
    if (code.isEmpty() || !email.contains(QLatin1Char('@')) || email.contains(QLatin1Char('\r'))
        || email.contains(QLatin1Char('\n')) || email.contains(QLatin1Char('<')) || email.contains(QLatin1Char('>')))
        co_return FunctionAnswer::text(400, "code and email are required");
    const l10n::AppStrings& s = stringsFor(fields.value(QStringLiteral("lang")).toString());

    // Every well-formed request counts, known address or not, so the limit says nothing about who exists.
    const QString emailKey = ClinicAccounts::emailKey(email);
    // No co_await stands between these checks and the two record() calls, so the coroutine cannot
    // be suspended between testing a limit and counting against it.
    if (!m_perEmail->allows(emailKey) || !m_perClient->allows(call.clientAddress)) {
        directory_log::line(QStringLiteral("password reset clinic %1: too many requests from %2").arg(code, call.clientAddress));
        co_return FunctionAnswer::text(429, "too many password-reset requests: try again in a few minutes");
    }
    // Counting comes before the clinic is opened, so a request with an unknown clinic code uses up
    // the limits too. Requests turned away above, without a relay or with malformed fields, do not
    // count.
    m_perEmail->record(emailKey);
    m_perClient->record(call.clientAddress);

    // The result holds either a ready refusal, passed on as it is, or the clinic's accounts, whose
    // ownership moves out of the variant.
    auto opened = m_clinics.open(call.edition, code);
    if (auto* refusal = std::get_if<FunctionAnswer>(&opened))
        co_return *refusal;
    const std::unique_ptr<ClinicAccounts> accounts = std::move(std::get<std::unique_ptr<ClinicAccounts>>(opened));

    std::optional<ClinicAccounts::StaffAddress> staff;
    try {
        staff = co_await accounts->staffByEmail(email);
    } catch (const cloud::CloudError& error) {
        directory_log::line(QStringLiteral("password reset clinic %1: %2").arg(code, error.toString()));
        co_return FunctionAnswer::text(500, "the clinic's accounts could not be reached");
    }
    if (!staff) {
        directory_log::line(QStringLiteral("password reset clinic %1: no staff member with that address").arg(code));
        // This text and status must stay identical to the answer after a sent mail, or the two
        // cases could be told apart.
        co_return FunctionAnswer::text(200, "if the address belongs to a staff member, a mail is on its way");
    }

    // The mail goes to the address the clinic holds, never to the one typed in the request.
    const QString uid = staff->uid;
    const QString stored = staff->email;
    // The expiry is fixed at issue: 60 minutes give 3600 seconds. Widening to qint64 before
    // multiplying keeps large settings, such as 40000000 minutes, from overflowing an int.
    const QString token = tokens->issue(
        {call.edition, code, uid, QDateTime::currentDateTimeUtc().addSecs(qint64(settings.resetLinkMinutes) * 60)});
    const QString base = settings.publicUrl.isEmpty() ? call.ownBase : settings.publicUrl;
    // The token is URL-safe Base64 without padding, so it goes into the query without
    // percent-encoding.
    const QString link =
        base + QStringLiteral("/resetPassword?token=") + token + QStringLiteral("&lang=") + s.localeCode();
    const SmtpRelay::Mail mail { stored, s.resetMailSubject(),
        s.resetMailBody(stored, QString::number(settings.resetLinkMinutes), link) + QLatin1Char('\n') };
    const SmtpRelay relay(settings);
    const QString failure = co_await relay.send(mail);
    if (!failure.isEmpty()) {
        // The token was issued before sending because the mail contains it. On failure it is
        // withdrawn, together with earlier links of the same uid.
        tokens->revokeAll(uid);
        directory_log::line(QStringLiteral("password reset clinic %1 account %2: the mail relay failed: %3").arg(code, uid, failure));
        co_return FunctionAnswer::text(502, "the mail relay did not take the password-reset mail");
    }
    directory_log::line(QStringLiteral("password reset clinic %1 account %2: mail sent").arg(code, uid));
    co_return FunctionAnswer::text(200, "if the address belongs to a staff member, a mail is on its way");
}

FunctionAnswer PasswordResetMail::form(const QUrlQuery& query) const
{
    const l10n::AppStrings& s = stringsFor(query.queryItemValue(QStringLiteral("lang"), QUrl::FullyDecoded));
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // Looking the token up does not use it up, so opening or reloading the form leaves the link
    // working.
    if (token.isEmpty() || !m_tokens->find(token))
        return expiredLink(s);
    return resetForm(s, 200, token, QString());
}

QCoro::Task<FunctionAnswer> PasswordResetMail::submit(QByteArray formBody) const
{
    const std::shared_ptr<ResetTokens> tokens = m_tokens;
    const QUrlQuery fields = formFields(formBody);
    const l10n::AppStrings& s = stringsFor(fields.queryItemValue(QStringLiteral("lang"), QUrl::FullyDecoded));
    const QString token = fields.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    const QString password = fields.queryItemValue(QStringLiteral("password"), QUrl::FullyDecoded);
    const QString confirm = fields.queryItemValue(QStringLiteral("confirm"), QUrl::FullyDecoded);
    const std::optional<ResetTokens::Grant> grant = token.isEmpty() ? std::nullopt : tokens->find(token);
    // The token is tested before the passwords, so a dead link is reported as such whatever was
    // typed.
    if (!grant)
        co_return expiredLink(s);
    // Both password complaints return the form with the same token and leave the grant in place,
    // so the person can correct the entry until the link expires.
    if (password.size() < cloud::UserDirectory::minPasswordLength)
        co_return resetForm(s, 400, token, s.passwordTooShort());
    if (password != confirm)
        co_return resetForm(s, 400, token, s.passwordsDiffer());

    // Edition and clinic come from the grant, not from the form, so a token works for the clinic
    // it was issued for.
    auto opened = m_clinics.open(grant->edition, grant->code);
    if (std::holds_alternative<FunctionAnswer>(opened))
        co_return message(s, 503, s.resetPageTitle(), s.somethingWentWrong());
    const std::unique_ptr<ClinicAccounts> accounts = std::move(std::get<std::unique_ptr<ClinicAccounts>>(opened));
    // The error text is carried out of the handler, and logging and the answer follow below. The
    // page shows a general message; the detail goes to the log.
    QString failure;
    try {
        co_await accounts->setPassword(grant->uid, password);
    } catch (const cloud::CloudError& error) {
        failure = error.toString();
    }
    if (!failure.isEmpty()) {
        directory_log::line(QStringLiteral("password reset clinic %1 account %2: %3").arg(grant->code, grant->uid, failure));
        // The grant is kept here, so the same link can be tried again before it expires.
        co_return message(s, 500, s.resetPageTitle(), s.somethingWentWrong());
    }
    // This is what makes a link single-use. It runs after the password was set, and it ends other
    // outstanding links of the uid as well.
    tokens->revokeAll(grant->uid);
    directory_log::line(QStringLiteral("password reset clinic %1 account %2: password set").arg(grant->code, grant->uid));
    co_return message(s, 200, s.passwordChangedTitle(), s.passwordChangedSignIn());
}
