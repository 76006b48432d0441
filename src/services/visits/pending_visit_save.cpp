/*
 * Turns a visit save into the JSON bytes of its journal entry and back, and supplies two rules for
 * handling saves: when two item lists count as the same, and which steps of an earlier save pass
 * to a later one. Writing and reading share one set of key names, so a key changed here no longer
 * matches entries already on disk. Optional values are left out when unset and come back unset.
 * Content that cannot be understood as a save surfaces as PendingSaveUnreadable, while a missing
 * or unparsable time is replaced by the current one.
 */
#include "services/visits/pending_visit_save.h"

#include "models/record_mapping.h"
#include "utils/date_helpers.h"

namespace services {

namespace pending_visit_save_detail {

const QString kKey = QStringLiteral("key");
const QString kProjectId = QStringLiteral("projectId");
const QString kPatientId = QStringLiteral("patientId");
const QString kDoctorId = QStringLiteral("doctorId");
const QString kDoctorName = QStringLiteral("doctorName");
const QString kCollectorId = QStringLiteral("collectorId");
const QString kCollectorName = QStringLiteral("collectorName");
const QString kVisitId = QStringLiteral("visitId");
const QString kQueueEntryId = QStringLiteral("queueEntryId");
const QString kCompleteSession = QStringLiteral("completeSession");
const QString kRecordFee = QStringLiteral("recordFee");
const QString kVitals = QStringLiteral("vitals");
const QString kClearVitals = QStringLiteral("clearVitals");
const QString kItems = QStringLiteral("items");
const QString kFollowUp = QStringLiteral("followUp");
const QString kStartedAt = QStringLiteral("startedAt");
const QString kDate = QStringLiteral("date");
const QString kTitle = QStringLiteral("title");
const QString kPatientName = QStringLiteral("patientName");
const QString kPatientPhone = QStringLiteral("patientPhone");

// Local wall-clock time with milliseconds and no zone offset, so the text means the same instant
// only to a reader in the same time zone.
QString localIso(const QDateTime& t)
{
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Never fails: absent or unparsable text gives the moment of reading, so one bad time does not
// make the whole entry unreadable.
QDateTime parsedOrNow(const std::optional<QString>& text)
{
    if (text) {
        if (const auto parsed = utils::parseIsoDateTime(*text))
            return *parsed;
    }
    return QDateTime::currentDateTime();
}

// Sets createdAt as local text over whatever the embedded map holds; fromJson takes it out again
// and parses it separately.
cloud::ValueMap journalItemMap(const models::VisitItem& item)
{
    cloud::ValueMap m = item.toEmbeddedMap();
    m.insert(models::VisitKeys::createdAt, localIso(item.createdAt));
    return m;
}

// Leaves out createdAt, so two items that differ only in when they were created give the same
// text.
QString comparableItemText(const models::VisitItem& item)
{
    cloud::ValueMap m = item.toEmbeddedMap();
    m.remove(models::VisitKeys::createdAt);
    return models::toJsonText(m, {}, 0);
}

} // namespace pending_visit_save_detail

cloud::ValueMap PendingFollowUp::toMap() const
{
    namespace d = pending_visit_save_detail;
    cloud::ValueMap m{{d::kDate, date}, {d::kTitle, title}};
    if (patientName)
        m.insert(d::kPatientName, *patientName);
    if (patientPhone)
        m.insert(d::kPatientPhone, *patientPhone);
    return m;
}

// A value that is not a map, or one with an empty date, yields no follow-up at all; the save
// around it still loads. An empty title is accepted.
std::optional<PendingFollowUp> PendingFollowUp::fromValue(const cloud::Value& value)
{
    namespace d = pending_visit_save_detail;
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap m = value.toMap();
    PendingFollowUp f;
    f.date = models::readText(m, d::kDate);
    f.title = models::readText(m, d::kTitle);
    f.patientName = models::readOptionalText(m, d::kPatientName);
    f.patientPhone = models::readOptionalText(m, d::kPatientPhone);
    if (f.date.isEmpty())
        return std::nullopt;
    return f;
}

QByteArray PendingVisitSave::toJson() const
{
    namespace d = pending_visit_save_detail;
    cloud::ValueMap m{
        {d::kKey, key},
        {d::kProjectId, projectId},
        {d::kPatientId, patientId},
        {d::kDoctorId, doctorId},
        {d::kCompleteSession, completeSession},
        {d::kRecordFee, recordFee},
        {d::kClearVitals, clearVitals},
        {d::kStartedAt, d::localIso(startedAt)},
    };
    if (doctorName)
        m.insert(d::kDoctorName, *doctorName);
    if (collectorId)
        m.insert(d::kCollectorId, *collectorId);
    if (collectorName)
        m.insert(d::kCollectorName, *collectorName);
    if (visitId)
        m.insert(d::kVisitId, *visitId);
    if (queueEntryId)
        m.insert(d::kQueueEntryId, *queueEntryId);
    if (vitals)
        m.insert(d::kVitals, *vitals);
    // The list is written even when it is empty, unlike the optional fields above.
    cloud::ValueList list;
    list.reserve(items.size());
    for (const models::VisitItem& item : items)
        list << d::journalItemMap(item);
    m.insert(d::kItems, list);
    if (followUp)
        m.insert(d::kFollowUp, followUp->toMap());
    // The list also names the keys inside the follow-up map (date, title, patientName,
    // patientPhone), as this one order is handed over for the whole text.
    static const QStringList order{d::kKey,       d::kProjectId,    d::kPatientId,      d::kDoctorId,
                                   d::kDoctorName, d::kCollectorId, d::kCollectorName, d::kVisitId,     d::kQueueEntryId,   d::kCompleteSession,
                                   d::kRecordFee, d::kVitals,       d::kClearVitals,    d::kItems,
                                   d::kFollowUp,  d::kStartedAt,    d::kDate,           d::kTitle,
                                   d::kPatientName, d::kPatientPhone};
    return models::toJsonText(m, order, 0).toUtf8();
}

PendingVisitSave PendingVisitSave::fromJson(const QByteArray& json)
{
    namespace d = pending_visit_save_detail;
    const std::optional<cloud::Value> decoded = models::fromJsonText(QString::fromUtf8(json));
    if (!decoded)
        throw PendingSaveUnreadable(QStringLiteral("not JSON"));
    if (!decoded->isMap())
        throw PendingSaveUnreadable(QStringLiteral("not a JSON object"));
    const cloud::ValueMap m = decoded->toMap();
    // A field of the wrong type raises RecordTypeError in the readers; it is rethrown below so
    // that callers have one exception type to handle for a bad entry.
    try {
        PendingVisitSave save;
        save.key = models::readText(m, d::kKey);
        save.projectId = models::readText(m, d::kProjectId);
        save.patientId = models::readText(m, d::kPatientId);
        save.doctorId = models::readText(m, d::kDoctorId);
        save.doctorName = models::readOptionalText(m, d::kDoctorName);
        save.collectorId = models::readOptionalText(m, d::kCollectorId);
        save.collectorName = models::readOptionalText(m, d::kCollectorName);
        save.visitId = models::readOptionalText(m, d::kVisitId);
        save.queueEntryId = models::readOptionalText(m, d::kQueueEntryId);
        save.completeSession = models::readTrueFlag(m, d::kCompleteSession);
        save.recordFee = models::readTrueFlag(m, d::kRecordFee);
        save.clearVitals = models::readTrueFlag(m, d::kClearVitals);
        save.vitals = models::readOptionalMap(m, d::kVitals);
        // Elements that are not maps are skipped, so the loaded list can be shorter than the
        // stored one.
        for (const cloud::Value& element : models::readList(m, d::kItems)) {
            if (!element.isMap())
                continue;
            cloud::ValueMap itemMap = element.toMap();
            const std::optional<QString> created = models::readOptionalText(itemMap, models::VisitKeys::createdAt);
            // Removed before fromMap, which therefore never sees the journal's own text form of
            // the time; the parsed value is set on the item afterwards.
            itemMap.remove(models::VisitKeys::createdAt);
            models::VisitItem item = models::VisitItem::fromMap(itemMap);
            item.createdAt = d::parsedOrNow(created);
            save.items << item;
        }
        if (m.contains(d::kFollowUp))
            save.followUp = PendingFollowUp::fromValue(m.value(d::kFollowUp));
        // An entry without a usable start time counts as started now, which also makes it a save
        // of today in keepOwedSteps.
        save.startedAt = d::parsedOrNow(models::readOptionalText(m, d::kStartedAt));
        return save;
    } catch (const models::RecordTypeError& e) {
        throw PendingSaveUnreadable(QString::fromUtf8(e.what()));
    }
}

// Compares position by position, so the same items in another order are not the same. Two empty
// lists are.
bool sameVisitItems(const QList<models::VisitItem>& a, const QList<models::VisitItem>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (pending_visit_save_detail::comparableItemText(a.at(i)) != pending_visit_save_detail::comparableItemText(b.at(i)))
            return false;
    }
    return true;
}

// Changes only the later save, and only for the same patient, clinic and day. Values the later
// save already has win, apart from the step flags, which are merged or taken over with the queue
// entry.
void keepOwedSteps(PendingVisitSave& later, const PendingVisitSave& earlier)
{
    if (earlier.patientId != later.patientId)
        return;
    // Clinics are compared only when both saves name one; an empty projectId on either side does
    // not stop the merge.
    if (!earlier.projectId.isEmpty() && !later.projectId.isEmpty() && earlier.projectId != later.projectId)
        return;
    // The local calendar day decides, not the time elapsed: saves started at 23:50 and 00:10 share
    // nothing, while 08:00 and 20:00 of one day do.
    if (earlier.startedAt.toLocalTime().date() != later.startedAt.toLocalTime().date())
        return;
    // The flags belong to the queue entry, so all three move together and replace the later save's
    // flags. If both saves name different entries, neither branch runs and the later save keeps
    // its own.
    if (earlier.queueEntryId && !later.queueEntryId) {
        later.queueEntryId = earlier.queueEntryId;
        later.completeSession = earlier.completeSession;
        later.recordFee = earlier.recordFee;
    } else if (earlier.queueEntryId && earlier.queueEntryId == later.queueEntryId) {
        // For the same entry a step owed by either save stays owed: an earlier save with only
        // completeSession and a later one with only recordFee leave both set.
        later.completeSession = later.completeSession || earlier.completeSession;
        later.recordFee = later.recordFee || earlier.recordFee;
    }
    if (!later.followUp && earlier.followUp)
        later.followUp = earlier.followUp;
    if (!later.doctorName && earlier.doctorName)
        later.doctorName = earlier.doctorName;
    // Id and name are taken as a pair, even when the earlier name is unset, so that the name of
    // one collector is not left beside the id of another.
    if (!later.collectorId && earlier.collectorId) {
        later.collectorId = earlier.collectorId;
        later.collectorName = earlier.collectorName;
    }
}

} // namespace services
