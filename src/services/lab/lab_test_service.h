#pragma once

#include "models/lab_test.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"
#include "platform/cloud/user_directory.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace services {

// The lab orders of a clinic, one document per order under its patient (patients/{patientId}/lab_tests).
// Bound to one clinic's database: the default app's, or a connected clinic's named app for the lab board.
// Holds only its clients. Ordering tests and writing the doctor's own result fields (normal range, abnormal
// mark) need a doctor signed in on that app; other result writes need any staff account of that clinic.
class LabTestService {
public:
    LabTestService();
    explicit LabTestService(cloud::Database database);
    LabTestService(cloud::Database database, cloud::UserDirectory directory);

    // Answers a copy carrying the new document's id; the given record is not changed.
    QCoro::Task<models::LabTest> orderLabTest(models::LabTest test) const;
    QCoro::Task<QList<models::LabTest>> getLabTests(QString patientId) const;
    cloud::LiveStream<QList<models::LabTest>> streamLabTests(QString patientId) const;
    // Exactly the given keys; the document must exist ("not-found").
    QCoro::Task<void> updateLabTest(QString patientId, QString testId, cloud::ValueMap fields) const;
    // Every patient's orders of the calendar days first .. last (local midnights); never fails (logged, empty).
    QCoro::Task<QList<models::LabTest>> getLabTestsForRange(QDateTime firstDay, QDateTime lastDay) const;
    // The same read, but a failure reaches the caller (reports, which must not show a failure as no tests).
    QCoro::Task<QList<models::LabTest>> _readLabTestsForRange(QDateTime firstDay, QDateTime lastDay) const;
    // The day's orders, newest first; with a lab user id only those addressed to that lab or to no lab (a
    // failed read fails, it never falls back to every lab's orders).
    QCoro::Task<QList<models::LabTest>> getLabTestsForDate(QDateTime day,
                                                           std::optional<QString> labUid = std::nullopt) const;
    // That the same orders changed, on any window or computer: for a screen that reads them again.
    cloud::LiveStream<cloud::ResultChanged> labTestChangesForDate(const QDateTime& day,
                                                                  const std::optional<QString>& labUid) const;

private:
    cloud::CollectionRef _col(const QString& patientId) const;

    cloud::Database m_database;
    cloud::UserDirectory m_directory;
};

} // namespace services
