/*
 * Reads, watches and writes lab orders in one clinic's database. Queries for one patient start
 * from _col, while day and range queries go through orderedBetween, which spans the lab_tests
 * collections of all patients. Snapshots become models through labTestsOf, whether they come from
 * a single read or a live stream. Writes first wait for a SignedInStaff check made with the same
 * database and directory, so an exception from the check ends the method before anything is
 * written.
 */
#include "services/lab/lab_test_service.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/read_off_thread.h"
#include "services/signed_in_staff.h"

#include <QDebug>

namespace services {

namespace {

const QString kLabTestsCollection = QStringLiteral("lab_tests");
const QString kOrderedAtKey = QStringLiteral("orderedAt");
// Written only by the doctor's own result editor.
const QStringList kDoctorOnlyLabKeys{QStringLiteral("isAbnormal"), QStringLiteral("normalRange")};


// Depends on nothing but its argument, so it can be handed over as a plain function to the live
// stream and to readOffThread. Keeps the order of the snapshot.
QList<models::LabTest> labTestsOf(const cloud::QuerySnapshot& snapshot)
{
    QList<models::LabTest> tests;
    tests.reserve(snapshot.size());
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        tests.append(models::LabTest::fromFirestore(doc.id(), doc.data()));
    return tests;
}

// Both days are included: the lower bound is the first day's start, and the upper bound, 86400
// seconds after the last day's start, is itself excluded. With the same day given twice, an order
// at 00:00 matches and one at the end instant does not. Sets no sort order; labDayQuery adds its
// own.
cloud::Query orderedBetween(const cloud::Database& database, QDate first, QDate last)
{
    const QDateTime start(first, QTime(0, 0));
    const QDateTime end = QDateTime(last, QTime(0, 0)).addSecs(86400);
    return database.collectionGroup(kLabTestsCollection)
        .where(kOrderedAtKey, cloud::Op::Ge, cloud::Timestamp::fromDateTime(start))
        .where(kOrderedAtKey, cloud::Op::Lt, cloud::Timestamp::fromDateTime(end));
}

// The day's orders, newest first; with a lab user id only those addressed to that lab or to no lab: a failed
// filtered read is the caller's failure, never a read of every lab's orders.
cloud::Query labDayQuery(const cloud::Database& database, QDate day, const std::optional<QString>& labUid)
{
    const cloud::Query base = orderedBetween(database, day, day);
    if (!labUid)
        return base.orderBy(kOrderedAtKey, true);
    const cloud::ValueList addressees{QString(), *labUid};
    return base.where(QStringLiteral("labId"), cloud::Op::In, addressees).orderBy(kOrderedAtKey, true);
}

} // namespace

LabTestService::LabTestService()
    : LabTestService(defaultClinicDatabase())
{
}

// The database is copied rather than moved because the directory is looked up from the same
// argument afterwards.
LabTestService::LabTestService(cloud::Database database)
    : m_database(database)
    , m_directory(SignedInStaff::directoryFor(database))
{
}

LabTestService::LabTestService(cloud::Database database, cloud::UserDirectory directory)
    : m_database(std::move(database))
    , m_directory(std::move(directory))
{
}

cloud::CollectionRef LabTestService::_col(const QString& patientId) const
{
    return m_database.collection(QStringLiteral("patients")).doc(patientId).collection(kLabTestsCollection);
}

QCoro::Task<models::LabTest> LabTestService::orderLabTest(models::LabTest test) const
{
    // Built before the first wait; after it the method uses only its own locals and parameters,
    // not this object.
    const cloud::CollectionRef collection = _col(test.patientId);
    const SignedInStaff staff(m_database, m_directory);
    co_await staff.requireDoctor(QStringLiteral("The signed-in account may not order lab tests."));
    // doc() without an id picks a new one on the client, so the id for the returned copy is known
    // without reading the document back.
    const cloud::DocumentRef ref = collection.doc();
    co_await ref.set(test.toMap());
    co_return test.copyWith(ref.id());
}

QCoro::Task<QList<models::LabTest>> LabTestService::getLabTests(QString patientId) const
{
    const cloud::Query query = _col(patientId).orderBy(kOrderedAtKey, true);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return labTestsOf(snapshot);
}

cloud::LiveStream<QList<models::LabTest>> LabTestService::streamLabTests(QString patientId) const
{
    const cloud::Query query = _col(patientId).orderBy(kOrderedAtKey, true);
    return cloud::snapshotStream(query).map<QList<models::LabTest>>(labTestsOf);
}

QCoro::Task<void> LabTestService::updateLabTest(QString patientId, QString testId, cloud::ValueMap fields) const
{
    const cloud::DocumentRef ref = _col(patientId).doc(testId);
    const SignedInStaff staff(m_database, m_directory);
    // One doctor-only key is enough to demand a doctor for the whole update: "result" with
    // "isAbnormal" needs one, while the fields LabResultService::updateFor builds need only staff.
    bool doctorOnly = false;
    for (const QString& key : kDoctorOnlyLabKeys)
        doctorOnly = doctorOnly || fields.contains(key);
    if (doctorOnly)
        co_await staff.requireDoctor(
            QStringLiteral("The signed-in account may not write a test's normal range or abnormal mark."));
    else
        co_await staff.requireStaff(QStringLiteral("The signed-in account may not write lab results."));
    cloud::FieldUpdates updates;
    // Each key becomes a path of one segment, so it names a top-level field of the document.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        updates.append({cloud::FieldPath(QStringList{it.key()}), it.value()});
    co_await ref.update(updates);
}

QCoro::Task<QList<models::LabTest>> LabTestService::_readLabTestsForRange(QDateTime firstDay, QDateTime lastDay) const
{
    // Only the dates of the two arguments count; their times of day are dropped.
    const cloud::Database database = m_database;
    // A year of lab tests (the clinical report).
    const cloud::Query query = orderedBetween(database, firstDay.date(), lastDay.date());
    co_return co_await readOffThread(query, &labTestsOf);
}

QCoro::Task<QList<models::LabTest>> LabTestService::getLabTestsForRange(QDateTime firstDay, QDateTime lastDay) const
{
    // The copy lives in the coroutine, so the inner read's object outlasts the wait even if the
    // caller's service is gone.
    const LabTestService self = *this;
    try {
        // The co_await has to stay inside the try: a failure of the read surfaces here, is logged,
        // and leads to the empty list below.
        co_return co_await self._readLabTestsForRange(firstDay, lastDay);
    } catch (...) {
        qDebug().noquote() << "[lab_test_service] range query failed: " + failureText(std::current_exception());
    }
    co_return QList<models::LabTest>();
}

QCoro::Task<QList<models::LabTest>> LabTestService::getLabTestsForDate(QDateTime day,
                                                                       std::optional<QString> labUid) const
{
    const cloud::Query query = labDayQuery(m_database, day.date(), labUid);
    const cloud::QuerySnapshot snapshot = co_await query.get();
    co_return labTestsOf(snapshot);
}

cloud::LiveStream<cloud::ResultChanged> LabTestService::labTestChangesForDate(const QDateTime& day,
                                                                             const std::optional<QString>& labUid) const
{
    // Uses the same query as getLabTestsForDate, so a change is reported for the very orders that
    // a reread with the same day and lab would return.
    return cloud::changeStream(labDayQuery(m_database, day.date(), labUid));
}

} // namespace services
