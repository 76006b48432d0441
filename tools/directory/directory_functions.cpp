/*
 * Dispatches a directory call to one of three functions by path and method, and turns what comes
 * back into an answer. DirectoryServer routes the list from paths() to answer(), so a path must
 * stand in both to be served. The functions share no resolver: each is built with its own from the
 * same folder and role.
 */
#include "directory_functions.h"

#include "directory_log.h"

namespace {

const QString kStaffPassword = QStringLiteral("/setStaffPassword");
const QString kResetMail = QStringLiteral("/sendPasswordResetEmail");
const QString kResetPage = QStringLiteral("/resetPassword");
const QString kFirstAdminOpen = QStringLiteral("/firstAdminOpen");
const QString kCreateFirstAdministrator = QStringLiteral("/createFirstAdministrator");

} // namespace

DirectoryFunctions::DirectoryFunctions(const QString& configFolder, const FunctionSettings& settings)
    : m_staffPassword(ClinicResolver(configFolder, settings.databaseServiceRole, settings.databaseServicePassword))
    , m_resetMail(ClinicResolver(configFolder, settings.databaseServiceRole, settings.databaseServicePassword), settings)
    , m_firstAdministrator(ClinicResolver(configFolder, settings.databaseServiceRole, settings.databaseServicePassword),
                           settings.databaseServiceRole, settings.databaseServicePassword)
{
}

QStringList DirectoryFunctions::paths()
{
    return {kStaffPassword, kResetMail, kResetPage, kFirstAdminOpen, kCreateFirstAdministrator};
}

QCoro::Task<FunctionAnswer> DirectoryFunctions::answer(FunctionCall call) const
{
    const QString path = call.path;
    try {
        // The reset page is the one GET served here; it has to be handled before the check below,
        // which turns away every method but POST.
        if (path == kResetPage && call.method == "GET")
            co_return m_resetMail.form(call.query);
        if (call.method != "POST")
            co_return FunctionAnswer::text(405, "only POST is served here");
        // Stays empty when no branch takes the path, which leads to the 404 at the end. A GET on
        // such a path has already had its 405.
        std::optional<FunctionAnswer> result;
        if (path == kStaffPassword)
            result = co_await m_staffPassword.call(call.edition, call.body);
        else if (path == kResetMail)
            result = co_await m_resetMail.request(call);
        else if (path == kResetPage)
            result = co_await m_resetMail.submit(call.body);
        else if (path == kFirstAdminOpen)
            result = co_await m_firstAdministrator.open(call);
        else if (path == kCreateFirstAdministrator)
            result = co_await m_firstAdministrator.create(call);
        if (result) {
            const FunctionAnswer answer = *result;
            co_return answer;
        }
    } catch (const std::exception& error) {
        // The error's text goes to the log alone; the caller gets a fixed 500.
        directory_log::line(path + QStringLiteral(": ") + QString::fromUtf8(error.what()), true);
        co_return FunctionAnswer::text(500, "internal error");
    }
    co_return FunctionAnswer::text(404, "not found");
}
