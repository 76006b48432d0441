/*
 * Reads, writes, searches and removes the patient documents of one clinic's cloud database. Writes
 * renew the derived search fields together with the name and phone they come from. A search uses
 * those fields once a marker document says that every patient has them, and until then, or when
 * such a query fails, it range-queries the lower-cased name and the phone as stored. A back-fill,
 * started by a search or by preparing one, rewrites stale documents slice by slice and sets the
 * marker last. What is known about each project lives in one process-wide map that all service
 * objects share, and it has no lock.
 */
#include "services/patients/patient_service.h"

#include "l10n/app_strings.h"
#include "models/booking.h"
#include "models/dental_account.h"
#include "models/queue_entry.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/field_path.h"
#include "platform/cloud/transaction.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/off_thread.h"
#include "services/patients/patient_search_fields.h"
#include "services/signed_in_staff.h"
#include "services/state_error.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/phone_format.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <algorithm>
#include <memory>
#include <stdexcept>

namespace services {

namespace {

namespace K = models::PatientKeys;
using models::Patient;

const QString kQueueCollection = QStringLiteral("queue");
const QString kBookingsCollection = QStringLiteral("bookings");
const QString kPatientIdKey = QStringLiteral("patientId");

// What one window knows about the search fields of one clinic project.
struct PatientSearchState {
    bool ready = false; // every document holds the search fields, folded letters too
    bool usable = false; // every document holds the search fields, perhaps only as typed
    // Set by the first prepareSearch before its reads, so the warm-up runs once per project even
    // when it fails.
    bool prepared = false;
    // Emptied before the future finishes, so a caller that comes after a failed run starts a new
    // one instead of getting the old answer.
    std::optional<QFuture<bool>> run; // the back-fill in flight
};

// Keyed by project id, so service objects for the same clinic share one back-fill and windows on
// different clinics stay apart.
QHash<QString, PatientSearchState>& patientSearchStates()
{
    static QHash<QString, PatientSearchState> states;
    return states;
}

// Creates an empty state for a project not seen before. That insertion can move the other entries,
// and resetProcessState drops them all, so a returned reference must not be used after a co_await;
// look the state up again.
PatientSearchState& patientSearchStateFor(const cloud::Database& database)
{
    return patientSearchStates()[database.projectId()];
}

cloud::DocumentRef patientSearchMarker(const cloud::Database& database)
{
    return database.collection(QStringLiteral("clinic_settings")).doc(QStringLiteral("patient_search_index"));
}

// A missing document, a missing field and a value of another type all count as no match. The
// comparison is exact: a marker that says 4 fails against an expected 3, just as a 2 does.
bool markerField(const cloud::DocumentSnapshot& marker, const QString& field, qint64 expected)
{
    const std::optional<cloud::Value> value = marker.exists() ? marker.get(field) : std::nullopt;
    return value && value->isInteger() && value->toInteger() == expected;
}

const QString kMarkerVersion = QStringLiteral("version");
// Programs before the folding read only `version`, and go on using the fields as they always did.
const QString kMarkerLetterForms = QStringLiteral("letterForms");

// Enough to make the fields usable: the prefixes may still hold only the words as typed, which
// _indexedSearch asks for too.
bool markerShowsFields(const cloud::DocumentSnapshot& marker)
{
    return markerField(marker, kMarkerVersion, PatientSearchFields::version);
}

// Both numbers must match before a back-fill can be skipped.
bool markerIsCurrent(const cloud::DocumentSnapshot& marker)
{
    return markerShowsFields(marker) && markerField(marker, kMarkerLetterForms, PatientSearchFields::letterForms);
}

// Whether a document's search fields are what this program writes for its name and phone.
bool searchFieldsCurrent(const cloud::DocumentSnapshot& doc, const cloud::ValueMap& fields)
{
    // Only the keys in the computed map are compared, and their values as well as the version
    // number, so a document with the right version but an outdated prefix list still counts as
    // stale.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        const std::optional<cloud::Value> stored = doc.get(it.key());
        // A field that is absent counts as stale, which is how documents without search fields get
        // theirs.
        if (!stored || !(*stored == it.value()))
            return false;
    }
    return true;
}

// The parameters are taken by value because the coroutine suspends at the read and may outlive the
// caller's arguments.
QCoro::Task<double> readAccountBalance(cloud::Database database, QString patientId)
{
    const cloud::DocumentRef account = database.doc(QStringLiteral("patients/%1/care/account").arg(patientId));
    const cloud::DocumentSnapshot doc = co_await account.get();
    co_return models::DentalAccount::fromDoc(doc).balance();
}

// Held in a function static so that setBalanceReaderForTesting can replace what removalBlockers
// calls.
PatientService::BalanceReader& patientBalanceReader()
{
    static PatientService::BalanceReader reader = readAccountBalance;
    return reader;
}


QList<Patient> patientsOf(const cloud::QuerySnapshot& snapshot)
{
    QList<Patient> patients;
    patients.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        patients.append(Patient::fromFirestore(doc.id(), doc.data()));
    return patients;
}

// Results gathered by document id, so a patient found by two queries counts once.
void addPatientsById(QHash<QString, Patient>& found, const cloud::QuerySnapshot& snapshot)
{
    for (const cloud::DocumentSnapshot& doc : snapshot.docs()) {
        // Checked before decoding, so a repeated document costs no second conversion and the first
        // one found stays.
        if (!found.contains(doc.id()))
            found.insert(doc.id(), Patient::fromFirestore(doc.id(), doc.data()));
    }
}

// The hash has no order of its own, so the sort must come before the cut. Each query carries the
// limit by itself: two queries of 20 may gather 40 patients, of which the first 20 by name remain.
// A negative limit gives an empty list.
QList<Patient> firstByName(const QHash<QString, Patient>& found, int limit)
{
    QList<Patient> patients = found.values();
    PatientService::sortByName(patients);
    if (patients.size() > limit)
        patients.resize(qMax(0, limit));
    return patients;
}

// A half-open range on one field: the prefix "ali" takes in "ali" and "ali hassan" but not "alj".
// An empty prefix would match practically every text, so callers with a derived prefix check for
// that first.
cloud::Query prefixRange(const cloud::Query& query, const QString& field, const QString& prefix, int limit)
{
    return query.where(field, cloud::Op::Ge, prefix)
        .where(field, cloud::Op::Lt, PatientService::prefixRangeEnd(prefix))
        .limit(limit);
}

std::pair<cloud::Timestamp, cloud::Timestamp> periodBounds(QDate from, QDate to)
{
    const QDateTime start(from, QTime(0, 0));
    // The end is exclusive and lies 86400 seconds past the start of the last day, so the last day
    // is included and from equal to to covers that one day. Both ends are in local time.
    const QDateTime end = QDateTime(to, QTime(0, 0)).addSecs(86400);
    return {cloud::Timestamp::fromDateTime(start), cloud::Timestamp::fromDateTime(end)};
}

// Shared by newPatientCount and registeredBetween, so the number and the list follow the same
// bounds. With >= and <, a patient created exactly on a boundary belongs to one of two adjoining
// periods, not to both.
cloud::Query registeredInPeriod(const cloud::Database& database, QDate from, QDate to)
{
    const auto [start, end] = periodBounds(from, to);
    return database.collection(K::collection)
        .where(K::createdAt, cloud::Op::Ge, start)
        .where(K::createdAt, cloud::Op::Lt, end);
}

} // namespace

PatientService::PatientService()
    : PatientService(defaultClinicDatabase())
{
}

// The database is copied rather than moved, because the second initialiser still reads it.
PatientService::PatientService(cloud::Database database)
    : m_database(database)
    , m_directory(SignedInStaff::directoryFor(database))
{
}

PatientService::PatientService(cloud::Database database, cloud::UserDirectory directory)
    : m_database(std::move(database))
    , m_directory(std::move(directory))
{
}

// Also forgets a back-fill in flight. That run carries on, and its end creates the project's entry
// anew through the map's operator[]. The balance reader is left as it is.
void PatientService::resetProcessState()
{
    patientSearchStates().clear();
}

// An empty function puts the normal account reader back.
void PatientService::setBalanceReaderForTesting(BalanceReader reader)
{
    patientBalanceReader() = reader ? std::move(reader) : BalanceReader(readAccountBalance);
}

void PatientService::sortByName(QList<Patient>& patients)
{
    // Each name is lowered once, not at every comparison (a year's patients are thousands).
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(patients.size());
    for (qsizetype i = 0; i < patients.size(); ++i)
        keys.append({patients.at(i).fullName.toLower(), i});
    // Only the lowered names are compared, so patients whose names differ just in case keep their
    // earlier order, which the stable sort guarantees.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Patient> sorted;
    sorted.reserve(patients.size());
    // Each index occurs once among the keys, so no patient is moved from twice. The emptied source
    // list is then replaced as a whole.
    for (const auto& key : std::as_const(keys))
        sorted.append(std::move(patients[key.second]));
    patients = std::move(sorted);
}

QString PatientService::prefixRangeEnd(const QString& prefix)
{
    // The highest code point: every text that starts with the prefix sorts below it, whatever letter follows
    // (also letters outside the basic plane, which a bound in the basic plane would cut off).
    return prefix + QString::fromUcs4(U"\U0010FFFF");
}

// Lets a caller know the id before addPatient writes the document under it.
QString PatientService::newPatientId()
{
    return cloud::CollectionRef::autoId();
}

cloud::LiveStream<cloud::DocumentSnapshot> PatientService::patientChanges(const QString& id) const
{
    return cloud::snapshotStream(m_database.collection(K::collection).doc(id));
}

QCoro::Task<std::optional<Patient>> PatientService::getPatient(QString id) const
{
    // The local copy lives in the coroutine's frame, so nothing after the first wait depends on
    // this service object. The other coroutines here copy the database for the same reason.
    const cloud::Database database = m_database;
    const cloud::DocumentRef ref = database.collection(K::collection).doc(id);
    const cloud::DocumentSnapshot doc = co_await ref.get();
    if (!doc.exists())
        co_return std::nullopt;
    co_return Patient::fromFirestore(doc.id(), doc.data());
}

// Reads the raw field instead of a decoded Patient, so a missing number or one stored as something
// other than text comes back as nullopt.
QCoro::Task<std::optional<QString>> PatientService::storedFileNumber(QString id) const
{
    const cloud::Database database = m_database;
    const cloud::DocumentRef ref = database.collection(K::collection).doc(id);
    const cloud::DocumentSnapshot doc = co_await ref.get();
    const std::optional<cloud::Value> number = doc.get(K::patientNumber);
    if (number && number->isString())
        co_return number->toString();
    co_return std::nullopt;
}

QCoro::Task<Patient> PatientService::addPatient(Patient patient, QString documentId) const
{
    const cloud::Database database = m_database;
    // A caller that supplies the id can repeat a failed call and write the same document again
    // instead of adding a second patient.
    const QString id = documentId.isEmpty() ? newPatientId() : documentId;
    cloud::ValueMap data = patient.toMap(models::WriteKind::Create);
    // The search fields go in with the first write, so the indexed search can find a new patient
    // without waiting for a back-fill.
    data.insert(PatientSearchFields::fieldsFor(patient.fullName, patient.phone));
    const cloud::DocumentRef ref = database.collection(K::collection).doc(id);
    co_await ref.set(data);

    std::optional<cloud::DocumentSnapshot> stored;
    try {
        // The write has already succeeded here, so a failed read is only logged; thrown on, it
        // would look like a failed registration.
        stored = co_await ref.get();
    } catch (...) {
        qDebug().noquote() << "[PatientService] could not read back the new patient " + id + ": "
                + failureText(std::current_exception());
    }
    if (stored && stored->exists())
        co_return Patient::fromFirestore(stored->id(), stored->data());
    // Written, but not read back: the caller still learns the id, so it never registers the patient twice.
    patient.id = id;
    // The local clock stands in for the creation time that could not be read back.
    patient.createdAt = utils::Clock::now();
    co_return patient;
}

// The presence of a key counts, not its value: clearing a field or writing the same text again
// needs the same permission as changing it. Allergies are held under two keys, and either one is
// enough.
bool PatientService::touchesMedicalFacts(const cloud::ValueMap& fields)
{
    for (const QString& key : {K::allergies, models::Patient::linesField(K::allergies), K::activeMedications,
                               K::chronicConditions, K::notes}) {
        if (fields.contains(key))
            return true;
    }
    return false;
}

QCoro::Task<void> PatientService::updatePatient(QString id, cloud::ValueMap fields) const
{
    const cloud::Database database = m_database;
    // Comes before any write, so a refused account changes nothing, not even the harmless fields
    // sent in the same map.
    if (touchesMedicalFacts(fields)) {
        const SignedInStaff staff(database, m_directory);
        co_await staff.requireDoctor(QStringLiteral("The signed-in account may not change medical information."));
    }
    const bool nameChanged = fields.contains(K::fullName);
    const bool phoneChanged = fields.contains(K::phone);
    // The lower-cased name and the prefixes are derived from the new name and go out in the same
    // update, so a search cannot see one without the other. A caller need only send the full name.
    if (nameChanged) {
        const QString name = fields.value(K::fullName).toString();
        fields.insert(K::fullNameLower, name.toLower());
        cloud::ValueList prefixes;
        for (const QString& prefix : PatientSearchFields::nameWordPrefixes(name))
            prefixes.append(prefix);
        fields.insert(PatientSearchKeys::nameWordPrefixes, prefixes);
    }
    if (phoneChanged)
        fields.insert(PatientSearchKeys::phoneBare, utils::phone::localDigits(fields.value(K::phone).toString()));
    if (nameChanged || phoneChanged) {
        // Stamped even when only the name or only the phone changed. That hides no stale partner
        // field from the back-fill, since searchFieldsCurrent compares every computed value and
        // not just this number.
        fields.insert(PatientSearchKeys::searchIndexVersion, qint64(PatientSearchFields::version));
        fields.insert(PatientSearchKeys::legacyNameTokens, cloud::FieldValue::deleteField());
        fields.insert(PatientSearchKeys::legacyPhoneTokens, cloud::FieldValue::deleteField());
    }
    // Keys are document keys, not dotted paths: a key with a dot stays one key.
    cloud::FieldUpdates updates;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        updates.append({cloud::FieldPath(QStringList{it.key()}), it.value()});
    const cloud::DocumentRef ref = database.collection(K::collection).doc(id);
    // An update leaves fields that are not listed as they are, where a plain set would replace the
    // document.
    co_await ref.update(updates);
}

// Runs three separate checks, each with its own try block, so one failure does not keep the others
// from reporting. A check that fails adds a reason of its own: an unanswered question blocks the
// removal. The strings are held by reference across the waits and must outlive the task.
QCoro::Task<QStringList> PatientService::removalBlockers(QString id, const l10n::AppStrings& strings) const
{
    const cloud::Database database = m_database;
    // Taken once, so the queue and booking checks compare with the same day even when midnight
    // passes between the reads.
    const QString today = utils::storedDay(utils::Clock::now());
    QStringList reasons;

    try {
        const cloud::Query query = database.collection(kQueueCollection).where(kPatientIdKey, cloud::Op::Eq, id);
        const cloud::QuerySnapshot entries = co_await query.get();
        bool inRegistration = false;
        bool inQueue = false;
        for (const cloud::DocumentSnapshot& doc : entries.docs()) {
            const models::QueueEntry entry = models::QueueEntry::fromFirestore(doc.id(), doc.data());
            // Waiting and in-progress entries block whatever their date. An entry in neither state
            // blocks only from today on: dated yesterday it is ignored, dated today it still
            // counts.
            const bool blocks = entry.isWaiting() || entry.isInProgress() || entry.date >= today;
            if (!blocks)
                continue;
            // Flags instead of direct appends, so several entries of one kind give one reason.
            inRegistration = inRegistration || entry.isRegistration();
            inQueue = inQueue || entry.isQueue();
        }
        if (inRegistration)
            reasons.append(strings.cannotRemoveInRegistration());
        if (inQueue)
            reasons.append(strings.cannotRemoveInQueue());
    } catch (...) {
        qDebug().noquote() << "[patients] queue check failed: " + failureText(std::current_exception());
        reasons.append(strings.cannotRemoveCheckFailed());
    }

    try {
        const cloud::Query query = database.collection(kBookingsCollection).where(kPatientIdKey, cloud::Op::Eq, id);
        const cloud::QuerySnapshot bookings = co_await query.get();
        for (const cloud::DocumentSnapshot& doc : bookings.docs()) {
            const models::Booking booking = models::Booking::fromFirestore(doc.id(), doc.data());
            // Only an open booking for today or later counts, and the first one found settles the
            // question.
            if (!booking.isCompleted() && !booking.isCancelled() && booking.date >= today) {
                reasons.append(strings.cannotRemoveHasFollowUp());
                break;
            }
        }
    } catch (...) {
        qDebug().noquote() << "[patients] booking check failed: " + failureText(std::current_exception());
        reasons.append(strings.cannotRemoveCheckFailed());
    }

    try {
        // A copy, so that replacing the shared reader during the wait does not pull it away from
        // under this call.
        const BalanceReader reader = patientBalanceReader();
        const double balance = co_await reader(database, id);
        // Zero or a negative balance does not block.
        if (balance > 0)
            reasons.append(strings.cannotRemoveOwesMoney());
    } catch (...) {
        qDebug().noquote() << "[patients] balance check failed: " + failureText(std::current_exception());
        reasons.append(strings.cannotRemoveCheckFailed());
    }

    // Up to three checks can add the same "check failed" text; the user sees it once.
    reasons.removeDuplicates();
    co_return reasons;
}

QCoro::Task<void> PatientService::deletePatient(QString id, const l10n::AppStrings& strings) const
{
    const cloud::Database database = m_database;
    const PatientService self = *this; // this instance may be gone after the first wait
    const SignedInStaff staff(database, m_directory);
    // The permission check comes first, so an account without it learns nothing about the
    // patient's queue, bookings or debt.
    co_await staff.requireClinicStaff(QStringLiteral("The signed-in account may not remove patients."));
    const QStringList reasons = co_await self.removalBlockers(id, strings);
    // The exception's text is the list of reasons, one to a line, already in the user's language.
    if (!reasons.isEmpty())
        throw StateError(reasons.join(QLatin1Char('\n')));
    const cloud::DocumentRef ref = database.collection(K::collection).doc(id);
    co_await ref.remove();
}

QCoro::Task<PatientPage> PatientService::getPatientsPage(std::optional<cloud::DocumentSnapshot> after,
                                                         int pageSize) const
{
    // In a coroutine this exception reaches the caller when the task is awaited, not at the call
    // itself.
    if (pageSize < 1)
        throw std::invalid_argument("pageSize must be at least 1");
    const cloud::Database database = m_database;
    cloud::Query query = database.collection(K::collection).orderBy(K::fullName).limit(pageSize);
    if (after)
        query = query.startAfter(*after);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    PatientPage page;
    page.patients = patientsOf(snapshot);
    // Only a full page can have a successor, so a short page leaves the cursor empty and ends the
    // paging. When the total is an exact multiple, the last full page still has a cursor: 50
    // patients in pages of 25 give a third page that is empty and has none.
    if (snapshot.size() == pageSize)
        page.cursor = snapshot.docs().last();
    co_return page;
}

// Uses the same order as getPatientsPage, so it watches the first count patients of that list. A
// count below 1 is raised to 1 to keep the limit valid.
cloud::LiveStream<cloud::ResultChanged> PatientService::patientPageChanges(int count) const
{
    return cloud::changeStream(m_database.collection(K::collection).orderBy(K::fullName).limit(std::max(count, 1)));
}

QCoro::Task<QList<Patient>> PatientService::searchPatients(QString query, int limit) const
{
    const cloud::Database database = m_database;
    SearchRequest request;
    request.trimmed = query.trimmed();
    request.limit = limit;
    // Fewer than two letters would match too much, so the first page is returned unfiltered, in
    // its default size and regardless of limit.
    if (PatientSearchFields::codePointCount(request.trimmed) < 2) {
        const PatientPage first = co_await getPatientsPage();
        co_return first.patients;
    }
    for (const QChar c : request.trimmed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            request.digits.append(c);
    }
    // Only text made up entirely of ASCII digits is a phone query. "0750123" is one; "0750 123"
    // has 7 digits in 8 characters, so it is searched as a name, and _legacySearch tries its
    // digits as well.
    request.isPhoneQuery = !request.digits.isEmpty() && request.digits.size() == request.trimmed.size();

    bool indexed = false;
    try {
        indexed = co_await _searchFieldsKnownCurrent(database);
    } catch (...) {
        indexed = false;
    }
    // There are three cases: unknown fields start the back-fill and use the older search, usable
    // but unfolded fields start it and still use the indexed search, and ready fields skip it. The
    // task is not awaited: a QCoro task starts when called and keeps running after its handle is
    // dropped.
    if (!indexed || !patientSearchStateFor(database).ready) {
        // The back-fill may take a while on a large clinic: it runs on, and the older search (or the fields
        // as typed) answers now.
        const QCoro::Task<bool> backfill = _ensureSearchIndex(database);
        if (!indexed)
            co_return co_await _legacySearch(database, request);
    }
    try {
        // Awaited inside the try block so that a failing query is caught here and the older search
        // answers. An error from that one reaches the caller.
        co_return co_await _indexedSearch(database, request);
    } catch (...) {
        qDebug().noquote() << "[PatientService] indexed search fallback: " + failureText(std::current_exception());
    }
    co_return co_await _legacySearch(database, request);
}

// The answer is in the snapshot's metadata, not in its content, so a read of at most one document
// is enough.
QCoro::Task<bool> PatientService::answersFromThisComputer() const
{
    const cloud::Database database = m_database;
    const cloud::QuerySnapshot probe = co_await database.collection(K::collection).limit(1).get();
    co_return probe.metadata().isFromCache;
}

QCoro::Task<bool> PatientService::_searchFieldsKnownCurrent(cloud::Database database)
{
    PatientSearchState& state = patientSearchStateFor(database);
    if (state.ready || state.usable)
        co_return true;
    // While this process is still filling the fields they are incomplete, so the marker need not
    // be read again.
    if (state.run)
        co_return false;
    const cloud::DocumentRef markerRef = patientSearchMarker(database);
    const cloud::DocumentSnapshot marker = co_await markerRef.get();
    if (!markerShowsFields(marker))
        co_return false;
    // Looked up again, because during the wait the map may have grown or been cleared, which would
    // leave the earlier reference dangling.
    PatientSearchState& known = patientSearchStateFor(database);
    known.usable = true;
    // A back-fill may have finished during the wait; the marker read before that must not set
    // ready back to false.
    known.ready = known.ready || markerIsCurrent(marker);
    co_return true;
}

QCoro::Task<QList<Patient>> PatientService::_indexedSearch(cloud::Database database, SearchRequest request)
{
    const cloud::CollectionRef patients = database.collection(K::collection);
    QHash<QString, Patient> found;
    if (request.isPhoneQuery) {
        const QString local = utils::phone::localDigits(request.trimmed);
        // Without this check, digits that reduce to nothing would ask for an empty prefix and
        // bring back arbitrary patients.
        if (!local.isEmpty()) {
            const cloud::Query query = prefixRange(patients, PatientSearchKeys::phoneBare, local, request.limit);
            const cloud::QuerySnapshot byPhone = co_await query.get();
            addPatientsById(found, byPhone);
        }
        co_return firstByName(found, request.limit);
    }

    const QString name = PatientSearchFields::normalizeName(request.trimmed);
    const QString key = PatientSearchFields::searchKey(request.trimmed);
    // Text made only of dropped characters, such as two tatweels, can leave an empty key. Every
    // name contains an empty key, so the check further down would let everyone through.
    if (name.isEmpty() || key.isEmpty())
        co_return firstByName(found, request.limit);
    // The words are asked for folded, and as typed for documents a program before the folding wrote.
    QStringList wordPrefixes { PatientSearchFields::wordQueryPrefix(request.trimmed),
        PatientSearchFields::leadingCodePoints(
            name.section(QLatin1Char(' '), 0, 0), PatientSearchFields::maxPrefixLength) };
    // For a word that folding leaves unchanged, such as "sara", both prefixes are the same and one
    // query is enough.
    wordPrefixes.removeDuplicates();
    // Every query starts before any is awaited.
    const cloud::Query nameQuery = prefixRange(patients, K::fullNameLower, name, request.limit);
    QCoro::Task<cloud::QuerySnapshot> byName = nameQuery.get();
    std::vector<QCoro::Task<cloud::QuerySnapshot>> byWord;
    for (const QString& prefix : std::as_const(wordPrefixes)) {
        // A one-letter first word would match far too many patients, so "a b" is answered by the
        // name range alone.
        if (PatientSearchFields::codePointCount(prefix) < 2)
            continue;
        const cloud::Query wordQuery
            = patients.where(PatientSearchKeys::nameWordPrefixes, cloud::Op::ArrayContains, prefix)
                  .limit(request.limit);
        byWord.push_back(wordQuery.get());
    }
    const cloud::QuerySnapshot nameMatches = co_await std::move(byName);
    addPatientsById(found, nameMatches);
    for (QCoro::Task<cloud::QuerySnapshot>& words : byWord) {
        const cloud::QuerySnapshot wordMatches = co_await std::move(words);
        for (const cloud::DocumentSnapshot& doc : wordMatches.docs()) {
            if (found.contains(doc.id()))
                continue;
            Patient patient = Patient::fromFirestore(doc.id(), doc.data());
            // The prefix query covers only the first six letters of the first word, so each hit is
            // checked against the whole folded query. "mohammed ali" asks for "mohamm", which also
            // brings "mohammad karim"; that name does not contain the key and is left out. The
            // limit applies before this check, so fewer patients than the limit may remain.
            if (PatientSearchFields::searchKey(patient.fullName).contains(key))
                found.insert(doc.id(), std::move(patient));
        }
    }
    co_return firstByName(found, request.limit);
}

// Needs no search fields, only the lower-cased name and the phone as stored, so it works before
// and during a back-fill. It finds a name only by its beginning, not by a later word.
QCoro::Task<QList<Patient>> PatientService::_legacySearch(cloud::Database database, SearchRequest request)
{
    const cloud::CollectionRef patients = database.collection(K::collection);
    QHash<QString, Patient> found;
    if (!request.isPhoneQuery) {
        const QString lowered = request.trimmed.toLower();
        const cloud::Query query = prefixRange(patients, K::fullNameLower, lowered, request.limit);
        const cloud::QuerySnapshot byName = co_await query.get();
        addPatientsById(found, byName);
    }
    // Also reached by mixed text: "ali 0750" is tried as a name and then by its digits 0750.
    if (!request.digits.isEmpty()) {
        // The stored phone may be written with or without its leading zero, so each form gets its
        // own range. If the local digits are 7501234, both 7501234 and 07501234 are asked for,
        // besides the digits as typed.
        QStringList candidates{request.digits};
        const QString local = utils::phone::localDigits(request.trimmed);
        if (!local.isEmpty()) {
            candidates.append(local);
            candidates.append(QLatin1Char('0') + local);
        }
        candidates.removeDuplicates();
        for (const QString& candidate : std::as_const(candidates)) {
            const cloud::Query query = prefixRange(patients, K::phone, candidate, request.limit);
            const cloud::QuerySnapshot byPhone = co_await query.get();
            addPatientsById(found, byPhone);
        }
    }
    co_return firstByName(found, request.limit);
}

// Passes the database by value into the static coroutine, so the returned task does not depend on
// this object.
QCoro::Task<bool> PatientService::ensurePatientSearchIndex() const
{
    return _ensureSearchIndex(m_database);
}

QCoro::Task<void> PatientService::prepareSearch() const
{
    const cloud::Database database = m_database;
    PatientSearchState& state = patientSearchStateFor(database);
    if (state.prepared)
        co_return;
    // Set before the first wait, so a second call made meanwhile returns at once.
    state.prepared = true;
    try {
        const bool current = co_await _ensureSearchIndex(database);
        const cloud::CollectionRef patients = database.collection(K::collection);
        // One-document versions of the queries that search and paging use, run ahead of the first
        // real search. Their results are thrown away.
        QList<cloud::Query> reads{prefixRange(patients, K::fullNameLower, QStringLiteral("a"), 1),
                                  patients.orderBy(K::fullName).limit(1)};
        // Picks the queries the next search will use: prefixes and bare phone once the back-fill
        // has succeeded, otherwise the stored phone that _legacySearch asks for.
        if (current) {
            reads.append(patients.where(PatientSearchKeys::nameWordPrefixes, cloud::Op::ArrayContains,
                                        QStringLiteral("aa")).limit(1));
            reads.append(prefixRange(patients, PatientSearchKeys::phoneBare, QStringLiteral("7"), 1));
        } else {
            reads.append(prefixRange(patients, K::phone, QStringLiteral("07"), 1));
        }
        for (const cloud::Query& read : std::as_const(reads)) {
            const cloud::QuerySnapshot ignored = co_await read.get();
            Q_UNUSED(ignored);
        }
    } catch (...) {
        qDebug().noquote() << "[PatientService] preparing the search failed: " + failureText(std::current_exception());
    }
}

int PatientService::nextBackfillSliceSize(int size, qint64 elapsedMs)
{
    // Scales the size so that the next slice should take backfillSliceMs. At twice that time, 200
    // documents become 100; at half of it they would become 400, but the growth cap holds them to
    // 250. The size then stays between the minimum and the maximum. An elapsed time of 0 counts as
    // 1 to avoid dividing by zero.
    const qint64 scaled = size * backfillSliceMs / std::max<qint64>(elapsedMs, 1);
    // Grows by at most a quarter a step: one quick slice (a warm cache) does not make the next one long.
    return int(std::clamp<qint64>(std::min<qint64>(scaled, qint64(size) * 5 / 4), backfillSliceMinimum,
                                  backfillSliceMaximum));
}

// Lets at most one back-fill run per project in this process: the first caller starts it, later
// ones wait for the same future. The result is false when the run failed, and the next call then
// tries again.
QCoro::Task<bool> PatientService::_ensureSearchIndex(cloud::Database database)
{
    PatientSearchState& state = patientSearchStateFor(database);
    if (state.ready)
        co_return true;
    QFuture<bool> run;
    if (state.run) {
        run = *state.run;
    } else {
        // Shared with the runner, which goes on after this coroutine's frame may be gone.
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        run = promise->future();
        // Must be stored before the runner starts. The runner executes at once up to its first
        // real wait, and if it finished there, a later assignment would leave a finished run in
        // the state for good.
        state.run = run;
        const QString project = database.projectId();
        // Captures nothing and takes all it needs as parameters, because a coroutine's parameters
        // are copied into its frame while captures would vanish with the lambda object.
        auto runner = [](cloud::Database db, QString projectId, std::shared_ptr<QPromise<bool>> done) -> QCoro::Task<void> {
            const bool ok = co_await _migratePatientSearchIndex(db);
            // Cleared before the future finishes, so a caller that resumes can start a new run.
            // The entry is found by project id, since a reference from before the wait may no
            // longer hold. The migration catches its own exceptions, so this line and the finish
            // are reached after a failure too.
            patientSearchStates()[projectId].run.reset();
            done->addResult(ok);
            done->finish();
        };
        // Runs on by itself; every caller waits on the shared future.
        const QCoro::Task<void> started = runner(database, project, promise);
    }
    const bool ok = co_await run;
    co_return ok;
}

QCoro::Task<bool> PatientService::_migratePatientSearchIndex(cloud::Database database)
{
    try {
        const cloud::DocumentRef markerRef = patientSearchMarker(database);
        const cloud::DocumentSnapshot marker = co_await markerRef.get();
        // Another computer or an earlier session has done the work already, so one read settles
        // it.
        if (markerIsCurrent(marker)) {
            patientSearchStateFor(database).ready = true;
            co_return true;
        }
        // The collection is read once, in slices by document id, and each slice's stale documents are
        // written in one batch; between slices the window's event loop runs, so the interface keeps
        // answering however many patients the clinic has.
        const cloud::CollectionRef patients = database.collection(K::collection);
        std::optional<cloud::DocumentSnapshot> last;
        int sliceSize = backfillSliceSize;
        QElapsedTimer sliceClock;
        for (;;) {
            // Times the read and the batch write of one slice; the short sleep between slices is
            // left out of the measure.
            sliceClock.start();
            cloud::Query slice = patients.orderBy(cloud::FieldPath::documentId()).limit(sliceSize);
            if (last)
                slice = slice.startAfter(*last);
            const cloud::QuerySnapshot snapshot = co_await slice.get();
            cloud::WriteBatch batch = database.batch();
            for (const cloud::DocumentSnapshot& doc : snapshot.docs()) {
                const std::optional<cloud::Value> name = doc.get(K::fullName);
                const std::optional<cloud::Value> phone = doc.get(K::phone);
                // A missing or non-text name or phone is treated as empty, so such a document gets
                // its search fields too and the marker's claim about every document holds.
                const cloud::ValueMap fields = PatientSearchFields::fieldsFor(
                    name && name->isString() ? name->toString() : QString(),
                    phone && phone->isString() ? phone->toString() : QString());
                // Written by this program, or by one before the folding and without a letter to fold.
                if (searchFieldsCurrent(doc, fields))
                    continue;
                batch.update(doc.reference(), fields);
            }
            // A slice whose documents are all current costs only its read, which makes repeating
            // an interrupted back-fill cheap.
            if (batch.size() > 0)
                co_await batch.commit();
            // A short slice is the last one. The test has to use the size this slice was asked
            // with, so it comes before the size is adjusted, and it also keeps the line that takes
            // the last document from running on an empty result.
            if (snapshot.size() < sliceSize)
                break;
            last = snapshot.docs().last();
            sliceSize = nextBackfillSliceSize(sliceSize, sliceClock.elapsed());
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        }
        // Written only after the last slice has been committed. A run that stops halfway leaves
        // the old marker, and the next one starts from the beginning and skips the documents
        // already done.
        const cloud::ValueMap current { { kMarkerVersion, qint64(PatientSearchFields::version) },
            { kMarkerLetterForms, qint64(PatientSearchFields::letterForms) },
            { QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp() } };
        co_await markerRef.set(current);
        patientSearchStateFor(database).ready = true;
        patientSearchStateFor(database).usable = true;
        co_return true;
    } catch (...) {
        // Leaves usable alone: if the marker already vouched for the fields as typed, searches go
        // on using them despite the failure.
        patientSearchStateFor(database).ready = false;
        qDebug().noquote() << "[PatientService] search-index migration fallback: "
                + failureText(std::current_exception());
    }
    co_return false;
}

QCoro::Task<qint64> PatientService::newPatientCount(QDate from, QDate to) const
{
    const cloud::Database database = m_database;
    const cloud::Query query = registeredInPeriod(database, from, to);
    // Asks for the number alone, so no patient is loaded to be counted.
    const qint64 count = co_await query.count();
    co_return count;
}

QCoro::Task<QList<Patient>> PatientService::registeredBetween(QDate from, QDate to) const
{
    const cloud::Database database = m_database;
    const cloud::Query query = registeredInPeriod(database, from, to);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return patientsOf(snapshot);
}

// Returns the patients sorted by name, not in the order of the ids, so callers must match them by
// id. Empty and repeated ids are dropped first, and without any left nothing is read.
QCoro::Task<QList<Patient>> PatientService::getPatientsByIds(QStringList ids, QStringList fields) const
{
    const cloud::Database database = m_database;
    QStringList wanted;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        wanted.append(id);
    }
    if (wanted.isEmpty())
        co_return QList<Patient>();
    const cloud::CollectionRef collection = database.collection(K::collection);
    QList<cloud::DocumentSnapshot> docs;
    docs.reserve(wanted.size());
    // Reads the ids in parts of at most idsPerRead, one part after the other; the last part may be
    // shorter.
    for (qsizetype start = 0; start < wanted.size(); start += idsPerRead) {
        const QStringList part = wanted.mid(start, idsPerRead);
        auto partRead = collection.getAll(part, fields);
        const QList<cloud::DocumentSnapshot> partDocs = co_await std::move(partRead);
        docs += partDocs;
    }
    // A year's patients (a report) are read into records and ordered, and the documents let go, away from
    // the window's thread.
    auto decode = [docs = std::move(docs)] {
        QList<Patient> patients;
        patients.reserve(docs.size());
        for (const cloud::DocumentSnapshot& doc : docs)
            patients.append(Patient::fromFirestore(doc.id(), doc.data()));
        sortByName(patients);
        return patients;
    };
    co_return co_await offThread(std::move(decode));
}

// Any other key falls through to the chronic conditions, the same default mergePatientList applies
// to its key. The two must stay alike, or a merge would read one list and write another.
QStringList PatientService::recordList(const models::Patient& patient, const QString& key)
{
    if (key == K::activeMedications)
        return patient.activeMedications;
    if (key == K::allergies)
        return patient.allergies;
    if (key == K::referral)
        return patient.referral;
    return patient.chronicConditions;
}

// Merges an edit into what is stored now, not into what the editor loaded, so lines added
// elsewhere in the meantime survive. before is the list as the editor opened it, after the list as
// it was saved.
QCoro::Task<QStringList> PatientService::mergePatientList(QString id, QString key, QStringList before,
                                                          QStringList after) const
{
    const cloud::Database database = m_database;
    if (key != K::activeMedications && key != K::allergies && key != K::referral)
        key = K::chronicConditions;
    const bool listedForRecord = key == K::allergies || key == K::referral;
    // Builds the fields a write would touch, only to see whether a doctor is needed. Just the keys
    // matter here, so a null value will do.
    const cloud::ValueMap probe = listedForRecord ? models::Patient::namesToRecord(key, after)
                                                  : cloud::ValueMap{{key, cloud::Value()}};
    if (touchesMedicalFacts(probe)) {
        const SignedInStaff staff(database, m_directory);
        co_await staff.requireDoctor(QStringLiteral("The signed-in account may not change medical information."));
    }
    const cloud::DocumentRef ref = database.collection(K::collection).doc(id);
    // Captures copies, because the body runs after suspensions and a transaction may run it more
    // than once when the document changes underneath. It therefore builds its result afresh each
    // time and changes nothing outside.
    const std::function<QCoro::Task<QStringList>(cloud::Transaction&)> body
        = [ref, id, key, before, after, listedForRecord](cloud::Transaction& t) -> QCoro::Task<QStringList> {
        const cloud::DocumentSnapshot snapshot = co_await t.get(ref);
        // Throwing abandons the transaction, so no record is created for a patient who has been
        // removed.
        if (!snapshot.exists())
            throw cloud::CloudError(QStringLiteral("not-found"), QStringLiteral("No such patient: ") + id);
        const QStringList stored = recordList(models::Patient::fromFirestore(id, snapshot.data()), key);
        QStringList merged;
        for (const QString& line : stored) {
            // A line goes only if the editor saw it and left it out. With before A, B, after A, C
            // and stored A, B, D, this loop keeps A and D, and the next one adds C, giving A, D,
            // C. Lines are compared as exact text, so a reworded line counts as one removed and
            // one added.
            if (before.contains(line) && !after.contains(line))
                continue; // removed in the editor
            merged << line;
        }
        for (const QString& line : after) {
            if (!merged.contains(line))
                merged << line;
        }
        cloud::ValueMap fields;
        // Allergies and referrals go through the same conversion as the probe above, so the keys
        // written are the kind that were checked; the other lists are stored as plain arrays.
        if (listedForRecord) {
            fields = models::Patient::namesToRecord(key, merged);
        } else {
            cloud::ValueList values;
            for (const QString& line : merged)
                values.append(line);
            fields.insert(key, values);
        }
        t.update(ref, fields);
        // The caller gets the list as stored, which may hold lines the editor never showed.
        co_return merged;
    };
    co_return co_await database.runTransaction<QStringList>(body);
}

} // namespace services
