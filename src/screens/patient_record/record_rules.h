#pragma once
// What the patient record decides without a screen: the history timeline, procedure lines, new lab orders,
// the coming follow-ups, the header's facts line and the values of a typed lab result.

#include "models/booking.h"
#include "models/lab_test.h"
#include "models/patient.h"
#include "models/treatment.h"
#include "models/visit.h"
#include "platform/cloud/value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace screens::record {

// One row of the history: a visit, or a day of completed procedures that belong to no visit.
struct TimelineEntry {
    QDateTime date;
    QList<models::Treatment> procedures;
    std::optional<models::Visit> visit;
};

// Completed procedures without a visit, in the given order.
QList<models::Treatment> looseCompletedProcedures(const QList<models::Treatment>& treatments);
// Visits and procedure days (grouped by the day of completion, else of planning), newest first.
QList<TimelineEntry> timelineEntries(const QList<models::Visit>& visits, const QList<models::Treatment>& loose);
// The procedures of one visit that are not cancelled, in the given order.
QList<models::Treatment> visitProcedures(const QList<models::Treatment>& treatments, const QString& visitId);
// "Filling  ·  Tooth 11, 12", or the name alone.
QString procedureLine(const models::Treatment& treatment, const l10n::AppStrings& strings);
// Trimmed, non-empty doctor names in first-met order.
QStringList distinctDoctorNames(const QList<models::Treatment>& procedures);
// The time of a visit on the twelve-hour clock with the language's marker and Western digits: "9:05 AM", "9:05 م".
QString visitTimeText(const l10n::AppStrings& strings, const QDateTime& date);
// The symbol of an item type at the head of its line.
QString itemTypeSymbol(models::VisitItemType type);
// The heading of an item in the interface language. Items are stored with the English word of their type
// ("Note", "Medicine"...) or the name of the clinic paper they were written on: the word is shown as the
// catalogue's label of the type, a paper's name (or any other stored title) as it is.
QString itemTitle(const models::VisitItem& item, const l10n::AppStrings& strings);

// One new order per non-blank line of the text; nothing for a blank text.
QList<models::LabTest> labTestOrders(const QString& text, const models::Patient& patient,
                                     const std::optional<QString>& labId, const std::optional<QString>& labName,
                                     const QDateTime& now);
// The partial update written by the result dialog; completedAt is cleared when the test is not completed.
cloud::ValueMap labResultUpdate(const QString& result, const QString& normalRange, bool abnormal, bool completed,
                                const QDateTime& now);
bool labTestHasImages(const models::LabTest& test);
QStringList labTestImages(const models::LabTest& test);

// Scheduled follow-ups dated today or later (day texts compared as texts), in the given order.
QList<models::Booking> comingFollowUps(const QList<models::Booking>& followUps, const QString& todayKey);
// "25/12/2026  ·  In 3 days", "…  ·  Today", or the stored text alone when it is not a day.
QString followUpLine(const models::Booking& booking, const QDate& today, const l10n::AppStrings& strings);

// The facts under the patient's name: number, birth date, gender, blood type (doctors), own visit price.
QString factsLine(const models::Patient& patient, const l10n::AppStrings& strings, bool isDoctor,
                  const QString& currency);

// The message that carries the portal link to the patient.
QString portalInfoMessage(const QString& link, const QString& phone);

} // namespace screens::record
