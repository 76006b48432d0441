/*
 * Sets a staff member's password on behalf of a clinic administrator. The request names the
 * clinic, whose accounts are opened first because they are what verifies the caller's token. The
 * caller's staff document then has to show the admin role before the new password is checked and
 * set. Failures thrown as CloudError become HTTP answers, and outcomes from the opening of the
 * clinic onwards are logged.
 */
#include "staff_password_function.h"

#include "directory_log.h"
#include "platform/cloud/user_directory.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Requests are logged by clinic and target only: never the password or the token.
void logOutcome(const QString& code, const QString& targetUid, const QByteArray& outcome)
{
    // One arg() call fills the three markers in a single pass, so a "%2" inside the requested
    // clinic code stays text.
    directory_log::line(QStringLiteral("setStaffPassword clinic %1 target %2: %3")
                            .arg(code, targetUid, QString::fromUtf8(outcome)));
}

} // namespace

QCoro::Task<FunctionAnswer> StaffPasswordFunction::call(AppVertical edition, QByteArray body) const
{
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QString code = request.value(QStringLiteral("code")).toString();
    const QString targetUid = request.value(QStringLiteral("targetUid")).toString();
    const QString newPassword = request.value(QStringLiteral("newPassword")).toString();
    const QString idToken = request.value(QStringLiteral("idToken")).toString();
    // These two checks return before the clinic is opened and write no log line.
    if (code.isEmpty() || targetUid.isEmpty() || newPassword.isEmpty())
        co_return FunctionAnswer::text(400, "code, targetUid and newPassword are required");
    if (idToken.isEmpty())
        co_return FunctionAnswer::text(401, "an identity token is required");

    auto opened = m_clinics.open(edition, code);
    if (auto* refusal = std::get_if<FunctionAnswer>(&opened)) {
        logOutcome(code, targetUid, "refused, " + refusal->body.trimmed());
        co_return *refusal;
    }
    const std::unique_ptr<ClinicAccounts> accounts = std::move(std::get<std::unique_ptr<ClinicAccounts>>(opened));

    // Each branch below, handlers included, fills this, so the log line and the reply at the end
    // can dereference it.
    std::optional<FunctionAnswer> answer;
    try {
        const QString callerUid = co_await accounts->verifyIdToken(idToken);
        const std::optional<cloud::ValueMap> caller = co_await accounts->staffDocument(callerUid);
        // A caller without a staff document, or whose role is missing or not a string, is treated
        // like a non-administrator. The role is tested before the password length, so such a
        // caller gets 403 even with a short password.
        const cloud::Value role = caller ? caller->value(QStringLiteral("role")) : cloud::Value();
        if (!role.isString() || role.toString() != QLatin1String("admin")) {
            answer = FunctionAnswer::text(403, "only an administrator of this clinic may set staff passwords");
        } else if (newPassword.size() < cloud::UserDirectory::minPasswordLength) {
            answer = FunctionAnswer::text(400, "the password must be at least 6 characters");
        } else {
            co_await accounts->setPassword(targetUid, newPassword);
            answer = FunctionAnswer::text(200, "password changed");
        }
    } catch (const cloud::CloudError& error) {
        // The three awaited calls share this handler, so the error code alone decides the status.
        // "weak-password" repeats the 400 text of the length check for a password the accounts
        // refuse themselves; unlisted codes become 500.
        if (error.code() == QLatin1String("unauthenticated"))
            answer = FunctionAnswer::text(401, "the identity token is not valid for this clinic");
        else if (error.code() == QLatin1String("not-found"))
            answer = FunctionAnswer::text(404, "no such account");
        else if (error.code() == QLatin1String("weak-password"))
            answer = FunctionAnswer::text(400, "the password must be at least 6 characters");
        else
            answer = FunctionAnswer::text(500, "the clinic's accounts could not be reached");
    }
    logOutcome(code, targetUid, answer->status == 200 ? QByteArray("changed") : "refused, " + answer->body.trimmed());
    co_return *answer;
}
