/*
 * Lets a program without a database login ask whether a clinic still waits for its first
 * administrator, and create that account. Both calls are limited per client address and read a
 * JSON body, then reach the clinic's database through clinicDatabase() under the directory's own
 * role. That helper yields either a connection with the project id or a ready answer, which is
 * returned as it is. Database errors arrive as CloudError and become a JSON answer in refusal().
 */
#include "first_administrator_function.h"

#include "directory_log.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/postgres/postgres_directory_backend.h"
#include "platform/cloud/user_directory.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

FunctionAnswer json(int status, const QJsonObject& object)
{
    return {status, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact)};
}

// The refusal a program would have had from the clinic's database itself, under the same code.
FunctionAnswer refusal(const cloud::CloudError& error)
{
    // Codes not listed here keep status 500, and the body still names the code so that the program
    // can tell them apart.
    const QString code = error.code();
    int status = 500;
    if (code == QLatin1String("permission-denied"))
        status = 403;
    else if (code == QLatin1String("email-already-in-use") || code == QLatin1String("email-held-by-portal-login"))
        status = 409;
    else if (code == QLatin1String("invalid-argument") || code == QLatin1String("weak-password"))
        status = 400;
    else if (code == QLatin1String("unavailable") || code == QLatin1String("unauthenticated")
             || code == QLatin1String("deadline-exceeded"))
        status = 503;
    return json(status, {{QStringLiteral("error"), code}});
}

struct Request {
    QString code;
    QJsonObject fields;
};

// A body that is not a JSON object, or a code that is not text, leaves the code empty; the callers
// then answer 400 instead of failing on the parse.
Request requestOf(const QByteArray& body)
{
    const QJsonObject fields = QJsonDocument::fromJson(body).object();
    return {fields.value(QStringLiteral("code")).toString(), fields};
}

} // namespace

// The counters sit behind shared pointers, so copies of this object count together and the const
// calls can still record.
FirstAdministratorFunction::FirstAdministratorFunction(ClinicResolver clinics, QString serviceRole,
                                                       QString servicePassword)
    : m_clinics(std::move(clinics)), m_serviceRole(std::move(serviceRole)),
      m_servicePassword(std::move(servicePassword)),
      m_perClient(std::make_shared<RequestRateLimit>(kRequestsPerClient, kRateWindow)),
      m_openChecks(std::make_shared<RequestRateLimit>(kOpenChecksPerClient, kRateWindow))
{
}

namespace {

// The clinic's database as this directory's own role, or the answer why it cannot be reached.
QCoro::Task<std::variant<std::pair<std::shared_ptr<cloud::PgConnection>, QString>, FunctionAnswer>>
clinicDatabase(ClinicResolver clinics, AppVertical edition, QString code, QString role, QString password)
{
    auto found = clinics.options(edition, code);
    if (auto* refused = std::get_if<FunctionAnswer>(&found))
        co_return *refused;
    const cloud::CloudOptions options = std::get<cloud::CloudOptions>(found);
    // Both refusals come before a connection is tried: 404 for a clinic without a database
    // address, 503 when this directory lacks its password.
    if (options.databaseUrl.isEmpty())
        co_return FunctionAnswer::text(404, "this clinic is not on a database server");
    if (password.isEmpty())
        co_return FunctionAnswer::text(503, "this directory has no database service role password");
    // An error thrown here passes to the awaiting call, whose try block turns it into a refusal.
    const std::shared_ptr<cloud::PgConnection> db = co_await cloud::PgConnection::open(options.databaseUrl, role, password);
    co_return std::make_pair(db, options.projectId);
}

} // namespace

QCoro::Task<FunctionAnswer> FirstAdministratorFunction::open(FunctionCall call) const
{
    if (!m_openChecks->allows(call.clientAddress))
        co_return FunctionAnswer::text(429, "too many requests: try again in a few minutes");
    // Recorded before the body is looked at, so malformed requests use up the allowance as well.
    m_openChecks->record(call.clientAddress);
    const Request request = requestOf(call.body);
    if (request.code.isEmpty())
        co_return FunctionAnswer::text(400, "code is required");
    try {
        auto reached = co_await clinicDatabase(m_clinics, call.edition, request.code, m_serviceRole, m_servicePassword);
        if (auto* refused = std::get_if<FunctionAnswer>(&reached))
            co_return *refused;
        const auto [db, project] = std::get<0>(reached);
        cloud::PgConnection::Lease lease = co_await db->lease();
        // Set-up counts as open while the bootstrap document is not found: a count of 0 gives
        // {"open":true}, a count of 1 gives false. The cast to int8 matches the 64-bit read below.
        const cloud::PgResult r = co_await db->exec(
            "SELECT count(*)::int8 FROM orvane.read_documents($1, ARRAY['clinic_settings/admin_bootstrap'])",
            cloud::pgParams(cloud::PgParam::text(project)));
        co_return json(200, {{QStringLiteral("open"), r.int64(0, 0) == 0}});
    } catch (const cloud::CloudError& error) {
        directory_log::line(QStringLiteral("firstAdminOpen clinic %1: %2").arg(request.code, error.toString()), true);
        co_return refusal(error);
    }
}

QCoro::Task<FunctionAnswer> FirstAdministratorFunction::create(FunctionCall call) const
{
    const Request request = requestOf(call.body);
    const QString email = request.fields.value(QStringLiteral("email")).toString().trimmed();
    const QString password = request.fields.value(QStringLiteral("password")).toString();
    // Incomplete requests are turned away before the limit and are not counted; a weak password,
    // checked further down, has already used one request.
    if (request.code.isEmpty() || email.isEmpty() || password.isEmpty())
        co_return FunctionAnswer::text(400, "code, email and password are required");
    if (!m_perClient->allows(call.clientAddress)) {
        directory_log::line(QStringLiteral("first administrator clinic %1: too many requests from %2")
                                .arg(request.code, call.clientAddress));
        co_return FunctionAnswer::text(429, "too many requests: try again in a few minutes");
    }
    m_perClient->record(call.clientAddress);
    // Counts code points, not UTF-16 units: an emoji outside the basic plane counts once, though
    // QString's size() would give 2.
    if (password.toUcs4().size() < cloud::UserDirectory::minPasswordLength)
        co_return json(400, {{QStringLiteral("error"), QStringLiteral("weak-password")}});
    try {
        auto reached = co_await clinicDatabase(m_clinics, call.edition, request.code, m_serviceRole, m_servicePassword);
        if (auto* refused = std::get_if<FunctionAnswer>(&reached))
            co_return *refused;
        const auto [db, project] = std::get<0>(reached);
        // SCRAM's salt is random; the role name does not enter the verifier. Only the verifier reaches the server.
        const QString verifier = db->scramVerifier(QStringLiteral("orvane_u"), password);
        const QString emailKey = cloud::PostgresDirectoryBackend::emailKey(email);
        cloud::PgConnection::Lease lease = co_await db->lease();
        // open() is not consulted here; what create_account refuses comes back as a CloudError and
        // leaves through refusal().
        const cloud::PgResult r = co_await db->exec(
            "SELECT orvane.create_account($1, $2, $3, $4)",
            cloud::pgParams(cloud::PgParam::text(project), cloud::PgParam::text(email), cloud::PgParam::text(emailKey),
                            cloud::PgParam::text(verifier)));
        const QString uid = r.text(0, 0);
        directory_log::line(QStringLiteral("first administrator clinic %1: account %2 made").arg(request.code, uid));
        co_return json(200, {{QStringLiteral("uid"), uid}});
    } catch (const cloud::CloudError& error) {
        // Only the code is logged, not the error's full text as in open().
        directory_log::line(
            QStringLiteral("first administrator clinic %1: refused, %2").arg(request.code, error.code()), true);
        co_return refusal(error);
    }
}
