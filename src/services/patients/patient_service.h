#pragma once

#include "models/patient.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/live_stream.h"
#include "platform/cloud/user_directory.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace services {

// One page of the patients list and where the next one starts (the last document, only when the page came
// back full).
struct PatientPage {
    QList<models::Patient> patients;
    std::optional<cloud::DocumentSnapshot> cursor;
};

// The patient registry (collection `patients`): registration, reads, the search fields and their one-time
// back-fill, name and phone search, pages, period reads and the removal rules. Instances are cheap and hold
// only their clients; every operation keeps its own copies, so an instance may go while one still runs.
// Process-wide (per window and clinic project): whether the search fields are known to be current, and the
// back-fill run in flight.
class PatientService {
public:
    static constexpr int defaultPageSize = 50;
    // Each slice of the back-fill is read, encoded and written on the window's thread (the embedded
    // database): its size follows how long the last one took, so one slice holds the window for about
    // backfillSliceMs and typing in a search field stays smooth while it runs.
    static constexpr int backfillSliceSize = 100;
    static constexpr int backfillSliceMinimum = 10;
    static constexpr int backfillSliceMaximum = 250;
    static constexpr qint64 backfillSliceMs = 10;
    // Patients read by id in one request (one round trip to a server).
    static constexpr int idsPerRead = 2000;

    // The default app's database and directory; fails with cloud::CloudError "no-app" without one.
    PatientService();
    explicit PatientService(cloud::Database database);
    PatientService(cloud::Database database, cloud::UserDirectory directory);

    QCoro::Task<std::optional<models::Patient>> getPatient(QString id) const;
    // The patient's document as any window writes it, unconverted: for a screen that reads it again.
    cloud::LiveStream<cloud::DocumentSnapshot> patientChanges(const QString& id) const;
    // The file number as the patient's document stores it (none when it holds no text there), for callers
    // that must not take the number getPatient makes up for a document without one.
    QCoro::Task<std::optional<QString>> storedFileNumber(QString id) const;

    // Writes a new patient document (the record's keys and the search fields) and answers it with its id.
    // The id is chosen before the write: a caller that lost the answer retries with the same documentId and
    // writes the same document again, never a second patient. Once the write went through, the answer
    // carries the id even when reading the document back failed.
    QCoro::Task<models::Patient> addPatient(models::Patient patient, QString documentId = QString()) const;
    static QString newPatientId();

    // A partial update; the search fields follow a changed name or phone. "not-found" for a missing patient.
    // Allergies, medications, chronic conditions and notes are changed only by a doctor or an administrator
    // ("permission-denied" for anyone else), as only they see them.
    QCoro::Task<void> updatePatient(QString id, cloud::ValueMap fields) const;
    static bool touchesMedicalFacts(const cloud::ValueMap& fields);
    // Changes one record list ("chronicConditions", "activeMedications", "allergies", "referral") from before
    // to after, as one edit over what is stored now: lines the editor removed go, lines it added are
    // appended, and lines someone else added meanwhile stay. Answers the stored list. Checked as updatePatient.
    QCoro::Task<QStringList> mergePatientList(QString id, QString key, QStringList before, QStringList after) const;
    // The stored list of a record list key, as mergePatientList names them.
    static QStringList recordList(const models::Patient& patient, const QString& key);

    // Refuses (StateError with the reasons joined by "\n") while removalBlockers finds any; else deletes the
    // patient document alone. Only the clinic's own staff (not lab accounts) may remove patients.
    // The catalogue is one of the process-wide ones and outlives the call.
    QCoro::Task<void> deletePatient(QString id, const l10n::AppStrings& strings) const;
    // Localised reasons against removal; a check that could not run gives the check-failed text. Never fails.
    QCoro::Task<QStringList> removalBlockers(QString id, const l10n::AppStrings& strings) const;

    // std::invalid_argument naming "pageSize" below 1, before any read.
    QCoro::Task<PatientPage> getPatientsPage(std::optional<cloud::DocumentSnapshot> after = std::nullopt,
                                             int pageSize = defaultPageSize) const;
    // That the first `count` patients by name changed, in any window: a list of that many follows
    // them (a patient added or renamed into it, or one leaving it).
    cloud::LiveStream<cloud::ResultChanged> patientPageChanges(int count) const;

    // Patients by name or phone prefix, sorted by lower-cased name, at most limit long; a query shorter than
    // two letters answers the first page by name. While the search fields are not known to be current the
    // older prefix search answers at once and the back-fill runs in the background.
    QCoro::Task<QList<models::Patient>> searchPatients(QString query, int limit) const;
    // Whether the patient list is answered from this computer's copy (the clinic's server is out of reach):
    // patients it never read are missing, so an empty answer says nothing about the clinic.
    QCoro::Task<bool> answersFromThisComputer() const;

    // True once the search fields are current (back-filling them in slices when needed), false when the
    // back-fill failed. Concurrent callers share one run; it never holds the window for more than one slice.
    QCoro::Task<bool> ensurePatientSearchIndex() const;
    // When a clinic opens: the back-fill above, then one read of each query the search and the patients list
    // make, so what they read is ready before the first keystroke (the embedded database fills the indexes
    // of new fields in slices). Once per window and clinic; never fails.
    QCoro::Task<void> prepareSearch() const;
    // The size of the back-fill's next slice after one of size took elapsedMs.
    static int nextBackfillSliceSize(int size, qint64 elapsedMs);

    QCoro::Task<qint64> newPatientCount(QDate from, QDate to) const;
    QCoro::Task<QList<models::Patient>> registeredBetween(QDate from, QDate to) const;
    // With fields, only those are read and the others keep their defaults.
    QCoro::Task<QList<models::Patient>> getPatientsByIds(QStringList ids, QStringList fields = {}) const;

    // Reads the money a patient owes; the default reads the account summary (patients/{id}/care/account).
    // A failing read must fail here: a patient is never removable while a check could not run.
    using BalanceReader = std::function<QCoro::Task<double>(cloud::Database, QString)>;
    static void setBalanceReaderForTesting(BalanceReader reader);

    // Forgets the process-wide search state, as a new window starts.
    static void resetProcessState();

    // Sorted by lower-cased full name (plain code-unit order), equal names in any order.
    static void sortByName(QList<models::Patient>& patients);
    // Upper bound of a prefix range: above every text that starts with the prefix.
    static QString prefixRangeEnd(const QString& prefix);

private:
    struct SearchRequest {
        QString trimmed;
        QString digits;
        bool isPhoneQuery = false;
        int limit = 0;
    };
    static QCoro::Task<QList<models::Patient>> _indexedSearch(cloud::Database database, SearchRequest request);
    static QCoro::Task<QList<models::Patient>> _legacySearch(cloud::Database database, SearchRequest request);
    static QCoro::Task<bool> _ensureSearchIndex(cloud::Database database);
    static QCoro::Task<bool> _migratePatientSearchIndex(cloud::Database database);
    static QCoro::Task<bool> _searchFieldsKnownCurrent(cloud::Database database);

    cloud::Database m_database;
    cloud::UserDirectory m_directory;
};

} // namespace services
