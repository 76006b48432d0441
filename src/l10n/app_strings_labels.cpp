/*
 * Turns codes kept in stored data into words of the catalogue passed in. Each function compares
 * the whole text exactly and asks the catalogue only on a match. A value that matches nothing
 * falls through to the last line, which gives back the stored text so that it stays visible; a
 * visit type gives the ordinary word instead, and a settings path its document id.
 */
#include "l10n/app_strings_labels.h"

namespace l10n::AppStringsLabels {

QString maritalStatusLabel(const AppStrings& strings, const std::optional<QString>& stored)
{
    // This test comes before every *stored below, as reading an empty optional is undefined. A
    // present but empty text passes it and comes back from the last line, still empty.
    if (!stored)
        return QString();
    if (*stored == u"single")
        return strings.maritalSingle();
    if (*stored == u"married")
        return strings.maritalMarried();
    if (*stored == u"divorced")
        return strings.maritalDivorced();
    if (*stored == u"widowed")
        return strings.maritalWidowed();
    return *stored;
}

QString genderLabel(const AppStrings& strings, const std::optional<QString>& stored)
{
    if (!stored)
        return QString();
    if (*stored == u"male")
        return strings.male();
    if (*stored == u"female")
        return strings.female();
    return *stored;
}

QString bookingStatusLabel(const AppStrings& strings, const QString& stored)
{
    if (stored == u"scheduled")
        return strings.bookingScheduled();
    if (stored == u"completed")
        return strings.completedStatus();
    if (stored == u"cancelled")
        return strings.treatmentCancelled();
    if (stored == u"no_show")
        return strings.noShow();
    return stored;
}

QString visitTypeLabel(const AppStrings& strings, const std::optional<QString>& kind)
{
    // An empty optional equals no text, so an absent kind fails both comparisons and needs no test
    // of its own.
    if (kind == u"followup")
        return strings.visitTypeFollowUp();
    if (kind == u"free")
        return strings.freeVisitType();
    return strings.visitTypeOrdinary();
}

QString backupPartLabel(const AppStrings& strings, const QString& stored)
{
    using Word = QString (AppStrings::*)() const;
    // Built once, on the first call. It holds pointers to member functions rather than words, so
    // the same rows serve every catalogue.
    static const QList<QPair<QString, Word>> words {
        { QStringLiteral("patients"), &AppStrings::backupPartPatients },
        { QStringLiteral("payments"), &AppStrings::backupPartPayments },
        { QStringLiteral("expenses"), &AppStrings::backupPartExpenses },
        { QStringLiteral("sales"), &AppStrings::backupPartSales },
        { QStringLiteral("queue"), &AppStrings::backupPartQueue },
        { QStringLiteral("bookings"), &AppStrings::backupPartBookings },
        { QStringLiteral("users"), &AppStrings::backupPartUsers },
        { QStringLiteral("clinic_settings"), &AppStrings::backupPartSettings },
        { QStringLiteral("public_schedule"), &AppStrings::backupPartPublicSchedule },
        { QStringLiteral("reservation_requests"), &AppStrings::backupPartReservationRequests },
        { QStringLiteral("visits"), &AppStrings::backupPartVisits },
        { QStringLiteral("items"), &AppStrings::backupPartItems },
        { QStringLiteral("treatments"), &AppStrings::backupPartTreatments },
        { QStringLiteral("lab_tests"), &AppStrings::backupPartLabTests },
        { QStringLiteral("care"), &AppStrings::backupPartCare },
        { QStringLiteral("dental"), &AppStrings::backupPartDental },
        { QStringLiteral("queue_day_guards"), &AppStrings::backupPartDayGuards },
        { QStringLiteral("attachments"), &AppStrings::backupPartAttachments },
        { QStringLiteral("settings"), &AppStrings::backupPartAccountSettings },
    };
    // The chosen function is called on the catalogue passed in: "care" gives
    // strings.backupPartCare(). No name occurs twice, so the order of the rows does not matter.
    for (const auto& [name, word] : words)
        if (name == stored)
            return (strings.*word)();
    return stored;
}

QString settingsDocumentLabel(const AppStrings& strings, const QString& path)
{
    // Section -1 is the text after the last slash: "clinic_settings/pricing" gives "pricing", and
    // a path without a slash is its own id.
    const QString id = path.section(QLatin1Char('/'), -1);
    if (id == u"config")
        return strings.restoreSettingClinicOptions();
    if (id == u"pricing")
        return strings.pricing();
    if (id == u"dental_procedures")
        return strings.queuePriceList();
    if (id == u"display")
        return strings.waitingRoomDisplay();
    if (id == u"patient_search_index")
        return strings.restoreSettingSearchIndex();
    return id;
}

} // namespace l10n::AppStringsLabels
