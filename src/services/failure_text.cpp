/*
 * Turns a caught exception into words: the technical text for the log, or a translated sentence
 * for the person. An exception_ptr can be examined only by throwing it again, so each function
 * rethrows it and sorts it by type.
 */
#include "services/failure_text.h"

#include "l10n/app_strings.h"
#include "platform/cloud/value.h"

namespace services {

QString failureText(const std::exception_ptr& failure)
{
    // Unlike the two functions below, this one needs a pointer that holds an exception: rethrowing
    // a null one is undefined.
    try {
        std::rethrow_exception(failure);
    } catch (const cloud::CloudError& error) {
        return error.toString();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

QString failureMessage(const std::exception_ptr& failure, const l10n::AppStrings& strings)
{
    if (!failure)
        return strings.somethingWentWrong();
    try {
        std::rethrow_exception(failure);
    } catch (const cloud::CloudError& error) {
        // Codes not listed here, and errors of other types, fall through to the general sentence.
        if (error.code() == QLatin1String("permission-denied"))
            return strings.noPermission();
        if (error.code() == QLatin1String("unavailable"))
            return strings.serverUnreachable();
        if (error.code() == QLatin1String("deadline-exceeded"))
            return strings.serverTookTooLong();
        if (error.code() == QLatin1String("email-held-by-portal-login"))
            return strings.portalLoginHoldsEmail();
    } catch (...) {
    }
    return strings.somethingWentWrong();
}

bool isOutOfReach(const std::exception_ptr& failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const cloud::CloudError& error) {
        return error.code() == QLatin1String("unavailable");
    } catch (...) {
    }
    return false;
}

} // namespace services
