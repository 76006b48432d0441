/*
 * Checks the patient service against its own cloud project in each test: search by name and phone,
 * the back-fill of search fields, removal rules, writes, paging and reads by id or date. Helpers
 * build patients and seed a small mixed-script registry, either through the service or as bare
 * documents without search fields, which decides whether a search takes the indexed or the
 * fallback way. init() fixes the clock at 10 March 2026, on which the dates in the removal tests
 * depend. The service also keeps state for the whole process, so cleanup() resets that along with
 * the clock and the balance reader.
 */
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "services/patients/patient_search_fields.h"
#include "services/patients/patient_service.h"
#include "services/state_error.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "platform/storage/app_folders.h"
#include "utils/clock.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <sqlite3.h>

using models::Patient;
using services::PatientSearchFields;
using services::PatientService;
namespace ts = testing_support;

namespace {

// signInAs() both creates the staff account and signs in with this, so the two always agree.
const QString kPatientPassword = QStringLiteral("secret-123");

// The number is built from the start of the name and is not unique: "Alpha Bravo Charlie" and
// "Alpha  Bravo" both get "P-Alp". The id is left for the service or the database to assign.
Patient patientNamed(const QString& name, const QString& phone = QString())
{
    Patient patient;
    patient.fullName = name;
    patient.phone = phone;
    patient.patientNumber = QStringLiteral("P-") + name.left(3);
    return patient;
}

// Keeps the order of the patients, so comparing the result checks the sorting as well as the
// matches.
QStringList namesOf(const QList<Patient>& patients)
{
    QStringList names;
    for (const Patient& p : patients)
        names.append(p.fullName);
    return names;
}

// Old Italic letters lie outside the basic plane (two UTF-16 units each), and have no case and no other form.
QString outerLetters(int count)
{
    // The letters start at U+10300 every time, so a shorter run is a prefix of a longer one:
    // outerLetters(2) has size 4 and begins outerLetters(7), which has size 14.
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUcs4(std::u32string(1, char32_t(0x10300 + i)).c_str(), 1);
    return text;
}

// The fields entered in the embedded database's index of the project, each with whether it is filled;
// empty when the project is not in an embedded file.
QStringList embeddedIndexedFields(const QString& project)
{
    const QString file = QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("cloud/%1.sqlite").arg(project));
    QStringList fields;
    sqlite3* raw = nullptr;
    // SQLite can hand back a connection even when opening fails, so it is closed on this path too;
    // closing a null one does nothing.
    if (!QFile::exists(file) || sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return fields;
    }
    sqlite3_stmt* s = nullptr;
    // The last column is 1 when filled_to is NULL, which stands for a filled field, and 0
    // otherwise. The fixed order lets two readings be compared as lists.
    sqlite3_prepare_v2(raw, "SELECT name, field, order_field, filled_to IS NULL FROM indexed_fields ORDER BY 1, 2, 3", -1,
                       &s, nullptr);
    // If the statement could not be prepared, s stays null, the loop is skipped and the list comes
    // back empty, just as for a project without a file.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < 4; ++c)
            row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c))));
        fields.append(row.join(QLatin1Char('|')));
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(s);
    sqlite3_close(raw);
    return fields;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so every row starts with an empty
// project. The _data functions run before init() and therefore must not use m_db or m_app.
class PatientServiceTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;
    cloud::Database m_db;
    // The English texts; removalBlockers_data() spells out the same sentences, so a change of
    // wording has to be made there too.
    const l10n::AppStringsEn m_strings;

    // One "name|phone" per row. The search rows count on the doubled blank in "Alpha  Bravo" and
    // on numbers stored both with and without their leading 0, so changing a row here changes the
    // expected results there.
    QStringList registry() const
    {
        return {QStringLiteral("Alpha Bravo Charlie|07501234567"),
                QStringLiteral("Alpha  Bravo|7701112222"),
                QStringLiteral("محمد علي|07709998888"),
                QStringLiteral("ئاراس کەریم|07801234000"),
                outerLetters(3) + QStringLiteral(" Test|7511111111"),
                QStringLiteral("Ali ") + outerLetters(7) + QStringLiteral("|7522222222")};
    }
    // Through the service (search fields and marker), or as an older program wrote them (no search fields).
    void seedRegistry(bool withSearchFields)
    {
        const PatientService service(m_db);
        for (const QString& row : registry()) {
            // The first section is the name, and everything after the first bar is the phone.
            const Patient p = patientNamed(row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1));
            if (withSearchFields)
                ts::waitFor(service.addPatient(p));
            else
                ts::waitFor(m_db.collection(QStringLiteral("patients")).add(p.toMap()));
        }
        // Adding patients fills their search fields, but the search also needs the marker that
        // this call writes before it relies on them.
        if (withSearchFields)
            QVERIFY(ts::waitFor(service.ensurePatientSearchIndex()));
    }
    qint64 patientCount() { return ts::waitFor(m_db.collection(QStringLiteral("patients")).count()); }
    void signInAs(const QString& role)
    {
        const QString email = role + QStringLiteral("@clinic.test");
        ts::addStaff(*m_app, email, kPatientPassword, role);
        ts::waitFor(m_app->directory().signInWithEmailAndPassword(email, kPatientPassword));
    }

private slots:
    void init()
    {
        m_app = &cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()));
        m_db = m_app->database();
        // "Today" is 2026-03-10 for the service, so the queue and booking dates in the removal
        // tests mean the same on whatever day they run.
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 10), QTime(10, 0)); });
    }
    void cleanup()
    {
        // The clock, the balance reader and the service's process state are static and would carry
        // over into the next test.
        utils::Clock::setForTesting({});
        PatientService::setBalanceReaderForTesting({});
        PatientService::resetProcessState();
        // The database handle is dropped before the apps it came from are deleted.
        m_db = {};
        m_app = nullptr;
        cloud::CloudApp::deleteAllApps();
    }

    void nameWordPrefixesCountLetters_data()
    {
        QTest::addColumn<QString>("name");
        // A prefix has at most six letters, so "Charlie" ends at "charli". The folded pass goes
        // over all three words, but for "Bravo" and "Charlie" it yields the same prefixes again,
        // so just those of "Alpha" are added.
        QTest::addColumn<QStringList>("prefixes");
        // The words after the first as typed (what older programs ask for), then every word folded.
        QTest::newRow("latin") << "Alpha Bravo Charlie"
                               << QStringList { "b", "br", "bra", "brav", "bravo", "c", "ch", "cha", "char", "charl",
                                      "charli", "a", "al", "alp", "alph", "alpha" };
        QTest::newRow("one word") << "Alpha" << QStringList { "a", "al", "alp", "alph", "alpha" };
        // "Ali" and "Al" after the first word already give a, al and ali; the folded pass adds
        // nothing new.
        QTest::newRow("blanks folded, repeats once") << "  Ali   Ali  Al " << QStringList{"a", "al", "ali"};
        QTest::newRow("arabic") << "محمد علي" << QStringList { "ع", "عل", "علي", "م", "مح", "محم", "محمد" };
        // Here folding changes the letters, so the second word is listed twice: first as typed,
        // then in its folded form after the folded first word.
        QTest::newRow("kurdish letter forms folded") << QStringLiteral("ئاراس کەریم")
                                                     << QStringList { "ک", "کە", "کەر", "کەری", "کەریم", "ي", "يا",
                                                            "يار", "يارا", "ياراس", "ك", "كه", "كهر", "كهري", "كهريم" };
        const QString outer = outerLetters(7);
        // The word has seven letters and the prefixes stop at six, so the longest is 12 UTF-16
        // units.
        QStringList outerPrefixes;
        for (int n = 1; n <= 6; ++n)
            outerPrefixes.append(outer.left(2 * n)); // whole letters only, never half of one
        QTest::newRow("letters outside the basic plane")
            << (QStringLiteral("Ali ") + outer) << (outerPrefixes + QStringList { "a", "al", "ali" });
    }
    void nameWordPrefixesCountLetters()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, prefixes);
        // The order is compared too; the words after the first have to come before the first one.
        QCOMPARE(PatientSearchFields::nameWordPrefixes(name), prefixes);
    }

    // Each row says whether the search fields exist, what is typed and which names come back, in
    // order. "Alpha  Bravo" stands before "Alpha Bravo Charlie" because its second blank sorts
    // before the B.
    void searchFindsByNameAndPhone_data()
    {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList abc{"Alpha Bravo Charlie"};
        QTest::newRow("word prefix") << true << "bravo" << QStringList{"Alpha  Bravo", "Alpha Bravo Charlie"};
        // The stored prefixes end at "charli", so a query of seven letters can only ask for that
        // much; the hits are then checked against the whole word.
        QTest::newRow("long word asks six letters, keeps whole matches") << true << "charlie" << abc;
        // No single word starts with "alpha br", so the start of the whole name has to match, with
        // the doubled blank counted as one.
        QTest::newRow("name start across words") << true << "alpha br" << QStringList{"Alpha  Bravo", "Alpha Bravo Charlie"};
        QTest::newRow("doubled blank found by the folded name")
            << true << "alpha bravo" << QStringList { "Alpha  Bravo", "Alpha Bravo Charlie" };
        // The leading 0 is dropped and 750 is looked up, which begins just one of the six numbers.
        QTest::newRow("local phone") << true << "0750" << abc;
        // Both 00 and 964 are taken off, leaving the same 750 as in the row above.
        QTest::newRow("00 and country code") << true << "00964750" << abc;
        QTest::newRow("whole number as written, stored without its 0") << true << "07701112222"
                                                                       << QStringList{"Alpha  Bravo"};
        QTest::newRow("whole number as stored") << true << "7701112222" << QStringList{"Alpha  Bravo"};
        // Nothing is left of the number once 00 is taken off, and an empty prefix would match
        // every patient.
        QTest::newRow("prefix alone reads nothing") << true << "00" << QStringList{};
        // With the index a blank makes the query a name, so nobody is found; the fallback row with
        // the same text takes it as a phone and finds one.
        QTest::newRow("phone with blank is a name") << true << "07 50" << QStringList{};
        QTest::newRow("arabic word") << true << "علي" << QStringList{"محمد علي"};
        QTest::newRow("arabic start") << true << "مح" << QStringList{"محمد علي"};
        QTest::newRow("kurdish word") << true << "کەری" << QStringList{"ئاراس کەریم"};
        // The second patient has no word starting so: only the name range finds it, past the basic plane.
        QTest::newRow("start before an outer letter") << true << outerLetters(2)
                                                      << QStringList{QStringLiteral("Ali ") + outerLetters(7),
                                                                     outerLetters(3) + QStringLiteral(" Test")};
        // Asks for the first six letters, then keeps the name holding all seven. The other outer
        // name has a word of three letters and does not match.
        QTest::newRow("outer word of seven letters") << true << outerLetters(7)
                                                     << QStringList{QStringLiteral("Ali ") + outerLetters(7)};

        // From here the documents have no search fields, so the stored name and phone are matched
        // as they were written.
        QTest::newRow("fallback name start") << false << "alpha" << QStringList{"Alpha  Bravo", "Alpha Bravo Charlie"};
        // "bravo" starts a word but no full name, and without stored word prefixes that is not
        // found.
        QTest::newRow("fallback has no word search") << false << "bravo" << QStringList{};
        QTest::newRow("fallback phone with blank") << false << "07 50" << abc;
        QTest::newRow("fallback plus form") << false << "+964 750" << abc;
        // One of these numbers is stored as 7701112222 and the other as 07709998888, so both ways
        // of writing have to be tried.
        QTest::newRow("fallback local phone") << false << "0770" << QStringList{"Alpha  Bravo", "محمد علي"};
        QTest::newRow("fallback whole number as written") << false << "07701112222" << QStringList{"Alpha  Bravo"};
        QTest::newRow("fallback whole number as stored") << false << "7701112222" << QStringList{"Alpha  Bravo"};
    }
    void searchFindsByNameAndPhone()
    {
        QFETCH(bool, indexed);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        seedRegistry(indexed);
        // The limit of 10 is above the six patients in the registry, so it cuts nothing off.
        const QList<Patient> found = ts::waitFor(PatientService(m_db).searchPatients(query, 10));
        QCOMPARE(namesOf(found), expected);
        if (!indexed) // the background back-fill ends before the clinic goes away
            QVERIFY(ts::waitFor(PatientService(m_db).ensurePatientSearchIndex()));
    }

    // " N " is a single letter once trimmed, too short to search for, so the first page of the
    // list comes back. Its 50 entries out of 55 show that the limit of 10 is not used on this
    // path.
    void shortQueryBrowsesTheFirstPage()
    {
        const PatientService service(m_db);
        for (int i = 0; i < 55; ++i)
            ts::waitFor(service.addPatient(patientNamed(QStringLiteral("Name %1").arg(i, 2, 10, QLatin1Char('0')))));
        QCOMPARE(ts::waitFor(service.searchPatients(QStringLiteral(" N "), 10)).size(), 50);
    }

    // Puts 1000 documents without current search fields in place, in two batches of 500, then
    // checks the first run, the marker and a second run.
    void backfillWritesOldDocumentsOnceAndAgainTheSame()
    {
        cloud::CollectionRef patients = m_db.collection(QStringLiteral("patients"));
        for (int chunk = 0; chunk < 2; ++chunk) {
            cloud::WriteBatch batch = m_db.batch();
            for (int i = 0; i < 500; ++i) {
                // The numbers run from 07500000000 to 07500000999, so each patient has a phone of
                // their own and all of them start with 750 once the 0 is gone.
                cloud::ValueMap doc = patientNamed(QStringLiteral("Old Patient%1").arg(chunk * 500 + i),
                                                   QStringLiteral("0750%1").arg(chunk * 500 + i, 7, 10, QLatin1Char('0')))
                                          .toMap();
                // A field from an older program, planted to see that the back-fill leaves it in
                // place.
                doc.insert(QStringLiteral("searchNameTokens"), cloud::ValueList{QStringLiteral("old")});
                batch.set(patients.doc(), doc);
            }
            ts::waitFor(batch.commit());
        }
        const PatientService service(m_db);
        // Callers at the same time share the one run.
        QCoro::Task<bool> first = service.ensurePatientSearchIndex();
        QCoro::Task<bool> second = service.ensurePatientSearchIndex();
        QVERIFY(ts::waitFor(std::move(first)));
        QVERIFY(ts::waitFor(std::move(second)));

        // Keyed by id, so two readings compare equal whatever order the query returns the
        // documents in.
        const auto readAll = [&] {
            QMap<QString, cloud::ValueMap> docs;
            const cloud::QuerySnapshot all = ts::waitFor(patients.get());
            for (const cloud::DocumentSnapshot& d : all.docs())
                docs.insert(d.id(), d.data());
            return docs;
        };
        const QMap<QString, cloud::ValueMap> after = readAll();
        QCOMPARE(after.size(), 1000);
        for (const cloud::ValueMap& doc : after) {
            QVERIFY(doc.value(QStringLiteral("searchIndexVersion")) == cloud::Value(qint64(3)));
            QVERIFY(doc.value(QStringLiteral("phoneBare")).toString().startsWith(QStringLiteral("750")));
            // The list begins with the words after the first, so "Old Patient12" starts with "p"
            // and not with "o".
            QVERIFY(doc.value(QStringLiteral("nameWordPrefixes")).toList().first() == cloud::Value("p"));
            QVERIFY(doc.contains(QStringLiteral("searchNameTokens"))); // the back-fill touches nothing else
        }
        const cloud::DocumentSnapshot marker = ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/patient_search_index")).get());
        QVERIFY(marker.get(QStringLiteral("version")) == std::optional<cloud::Value>(qint64(3)));
        // Finds one of the 1000 by phone, showing that the written fields serve the search and are
        // not merely present.
        QCOMPARE(namesOf(ts::waitFor(service.searchPatients(QStringLiteral("07500000999"), 5))), QStringList{"Old Patient999"});

        // Another window without the marker runs it again: nothing changes.
        PatientService::resetProcessState();
        // Both have to go, the remembered state above and the stored marker here; either could let
        // the next call answer without a run.
        ts::waitFor(m_db.doc(QStringLiteral("clinic_settings/patient_search_index")).remove());
        QVERIFY(ts::waitFor(service.ensurePatientSearchIndex()));
        // Whole documents are compared, so a second run may neither add a field nor alter a value.
        QVERIFY(readAll() == after);
    }

    // Opening the clinic readies every field the search and the list read: searching afterwards enters no
    // new field in the embedded index (which a person at the desk would wait for), and all are filled.
    void preparedSearchReadsOnlyReadyFields()
    {
        seedRegistry(true);
        const PatientService service(m_db);
        ts::waitFor(service.prepareSearch());
        const QStringList prepared = embeddedIndexedFields(m_db.projectId());
        // An empty list would let the comparisons below pass without checking anything, so the
        // test is skipped instead.
        if (prepared.isEmpty())
            QSKIP("The clinic is not in an embedded database file.");
        // The part after the last bar is the "filled" column from embeddedIndexedFields().
        for (const QString& field : prepared)
            QVERIFY2(field.endsWith(QStringLiteral("|1")), qPrintable(field));
        // Goes through the different kinds of query: name start, later word, Arabic script, phone
        // with and without its 0, and a single letter, which browses the list.
        for (const QString& query : {QStringLiteral("alp"), QStringLiteral("bravo"), QStringLiteral("محمد"),
                                     QStringLiteral("0750"), QStringLiteral("7701"), QStringLiteral("a")})
            ts::waitFor(service.searchPatients(query, 20));
        ts::waitFor(service.getPatientsPage());
        // A field entered by one of these reads would make this list longer than the prepared one.
        QCOMPARE(embeddedIndexedFields(m_db.projectId()), prepared);
    }

    void failedBackfillIsRetriedByTheNextCall()
    {
        // One document without search fields gives the back-fill something to write, so that the
        // simulated failure is met.
        ts::waitFor(m_db.collection(QStringLiteral("patients")).add(patientNamed(QStringLiteral("Old One")).toMap()));
        const PatientService service(m_db);
        ts::LogCapture log;
        m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        // The failure comes back as false and a log line, not as an exception, so a caller has to
        // look at the result.
        QVERIFY(!ts::waitFor(service.ensurePatientSearchIndex()));
        QVERIFY(log.contains(QStringLiteral("[PatientService] search-index migration fallback: ")));
        m_db.setSimulatedWriteFailure(std::nullopt);
        // The process state is not reset in between, so this passes only if a failed run is not
        // remembered as the shared one.
        QVERIFY(ts::waitFor(service.ensurePatientSearchIndex()));
    }

    void removalBlockers_data()
    {
        // A record is one text split at blanks: "queue status stage date", "booking status date"
        // or "account completedTotal paid".
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("reasons");
        const QString inQueue = QStringLiteral("They are in today's queue.");
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        // A finished visit still blocks removal on the same day, but no longer on the next, as the
        // row below shows.
        QTest::newRow("completed today") << QStringList{"queue completed queue 2026-03-10"} << QStringList{inQueue};
        QTest::newRow("completed yesterday") << QStringList{"queue completed queue 2026-03-09"} << QStringList{};
        // Entries that are still open block whatever their date, and two of them give the reason
        // once.
        QTest::newRow("waiting last week, twice")
            << QStringList{"queue waiting queue 2026-03-03", "queue in_progress queue 2026-03-04"} << QStringList{inQueue};
        QTest::newRow("registration list")
            << QStringList{"queue waiting registration 2026-03-10"} << QStringList{"They are on the registration list."};
        QTest::newRow("cancelled booking next week") << QStringList{"booking cancelled 2026-03-17"} << QStringList{};
        // A booking dated today still counts as upcoming.
        QTest::newRow("scheduled booking today")
            << QStringList{"booking scheduled 2026-03-10"} << QStringList{"They have an upcoming appointment."};
        // 100 completed less 40 paid leaves 60 owing. In the next row 100 less 140 is -40, a
        // credit, which blocks nothing.
        QTest::newRow("owes money") << QStringList{"account 100 40"} << QStringList{"They still owe money."};
        QTest::newRow("paid ahead") << QStringList{"account 100 140"} << QStringList{};
    }
    void removalBlockers()
    {
        QFETCH(QStringList, records);
        QFETCH(QStringList, reasons);
        const Patient patient = ts::waitFor(PatientService(m_db).addPatient(patientNamed(QStringLiteral("Bea"))));
        for (const QString& record : records) {
            const QStringList f = record.split(QLatin1Char(' '));
            // Anything other than "queue" or "booking" is taken as an account record, so a new
            // kind of record needs its own branch before the last one.
            if (f[0] == QLatin1String("queue"))
                ts::waitFor(m_db.collection(QStringLiteral("queue")).add(
                    {{"patientId", patient.id}, {"status", f[1]}, {"stage", f[2]}, {"date", f[3]}}));
            else if (f[0] == QLatin1String("booking"))
                ts::waitFor(m_db.collection(QStringLiteral("bookings")).add({{"patientId", patient.id}, {"status", f[1]}, {"date", f[2]}}));
            else
                ts::waitFor(m_db.doc(QStringLiteral("patients/%1/care/account").arg(patient.id))
                                .set({{"completedTotal", f[1].toDouble()}, {"paid", f[2].toDouble()}}));
        }
        QCOMPARE(ts::waitFor(PatientService(m_db).removalBlockers(patient.id, m_strings)), reasons);
    }

    // A check that cannot be made has to count as a reason, since an empty list means the patient
    // may be removed.
    void failedChecksNeverAllowRemoval()
    {
        // The replaced reader answers 50 without touching the database, so the money check still
        // works while the other reads fail.
        PatientService::setBalanceReaderForTesting([](cloud::Database, QString) -> QCoro::Task<double> { co_return 50.0; });
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        ts::LogCapture log;
        // The queue and the booking check both fail, yet the sentence about it appears once,
        // followed by the debt.
        QCOMPARE(ts::waitFor(PatientService(m_db).removalBlockers(QStringLiteral("p1"), m_strings)),
                 (QStringList{m_strings.cannotRemoveCheckFailed(), m_strings.cannotRemoveOwesMoney()}));
        QVERIFY(log.contains(QStringLiteral("[patients] queue check failed: ")));
        QVERIFY(log.contains(QStringLiteral("[patients] booking check failed: ")));
    }

    void deleteChecksTheRoleAndTheReasons()
    {
        const PatientService service(m_db);
        const Patient busy = ts::waitFor(service.addPatient(patientNamed(QStringLiteral("Busy"))));
        const Patient free = ts::waitFor(service.addPatient(patientNamed(QStringLiteral("Free"))));
        ts::waitFor(m_db.collection(QStringLiteral("queue")).add({{"patientId", busy.id}, {"status", "waiting"}, {"stage", "queue"}, {"date", "2026-03-10"}}));

        // Gives the error code when the cloud refuses, the message when the service names a
        // reason, and an empty string when the patient was deleted.
        const auto refusal = [&](const QString& id) -> QString {
            try {
                ts::waitFor(service.deletePatient(id, m_strings));
            } catch (const cloud::CloudError& error) {
                return error.code();
            } catch (const services::StateError& error) {
                return error.message();
            }
            return QString();
        };
        // This patient has nothing that blocks removal, so the refusal can only come from the
        // missing role.
        QCOMPARE(refusal(free.id), QStringLiteral("permission-denied")); // nobody signed in
        signInAs(QStringLiteral("lab"));
        QCOMPARE(refusal(free.id), QStringLiteral("permission-denied"));
        ts::waitFor(m_app->directory().signOut());
        signInAs(QStringLiteral("receptionist"));
        // The role is right now, so the waiting queue entry is what stops this one.
        QCOMPARE(refusal(busy.id), m_strings.cannotRemoveInQueue());
        QCOMPARE(refusal(free.id), QString());
        // A refused removal leaves the document there; the allowed one takes it away.
        QVERIFY(ts::waitFor(service.getPatient(busy.id)));
        QVERIFY(!ts::waitFor(service.getPatient(free.id)));
    }

    void addAnswersTheIdAndARetryWritesNoSecondPatient()
    {
        const PatientService service(m_db);
        // The id is made before the write, so a caller who repeats the call can name the same
        // document again.
        const QString id = PatientService::newPatientId();
        const Patient added = ts::waitFor(service.addPatient(patientNamed(QStringLiteral("Dana Rose"), QStringLiteral("0750 123 4567")), id));
        QCOMPARE(added.id, id);
        QVERIFY(added.createdAt.isValid());
        // The same id writes to the same document; without it a retry would leave two patients
        // with one name and phone.
        ts::waitFor(service.addPatient(patientNamed(QStringLiteral("Dana Rose"), QStringLiteral("0750 123 4567")), id));
        QCOMPARE(patientCount(), 1);
        const cloud::ValueMap stored = ts::waitFor(m_db.doc(QStringLiteral("patients/") + id).get()).data();
        QCOMPARE(stored.value(QStringLiteral("phoneBare")).toString(), QStringLiteral("7501234567"));
        QCOMPARE(stored.value(QStringLiteral("fullNameLower")).toString(), QStringLiteral("dana rose"));
        QVERIFY(stored.value(QStringLiteral("searchIndexVersion")) == cloud::Value(qint64(3)));
    }

    void updateKeepsTheSearchFieldsInStep()
    {
        const PatientService service(m_db);
        const Patient p = ts::waitFor(service.addPatient(patientNamed(QStringLiteral("Dana Rose"), QStringLiteral("7501234567"))));
        const QString path = QStringLiteral("patients/") + p.id;
        // Plants a phone search field of an older program, which the phone update below has to
        // remove.
        ts::waitFor(m_db.doc(path).update(cloud::ValueMap{{"searchPhoneTokens", cloud::ValueList{"750"}}}));

        // Giving just the phone has to renew phoneBare and leave the fields derived from the name
        // as they are.
        ts::waitFor(service.updatePatient(p.id, {{"phone", "07709998888"}}));
        cloud::ValueMap stored = ts::waitFor(m_db.doc(path).get()).data();
        QCOMPARE(stored.value(QStringLiteral("phoneBare")).toString(), QStringLiteral("7709998888"));
        // r ro ros rose, then d da dan dana: unchanged
        QCOMPARE(stored.value(QStringLiteral("nameWordPrefixes")).toList().size(), 8);
        QVERIFY(!stored.contains(QStringLiteral("searchPhoneTokens")));

        // Now the other way round: a new name rebuilds the name fields, and the bare phone from
        // the step before stays.
        ts::waitFor(service.updatePatient(p.id, {{"fullName", "Dana Lee"}, {"location", "x"}}));
        stored = ts::waitFor(m_db.doc(path).get()).data();
        QCOMPARE(stored.value(QStringLiteral("fullNameLower")).toString(), QStringLiteral("dana lee"));
        QVERIFY(stored.value(QStringLiteral("nameWordPrefixes"))
                == cloud::Value(cloud::ValueList{"l", "le", "lee", "d", "da", "dan", "dana"}));
        QCOMPARE(stored.value(QStringLiteral("phoneBare")).toString(), QStringLiteral("7709998888"));

        // Updating an unknown id has to throw; it must not create a patient holding nothing but a
        // location.
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, ts::waitFor(service.updatePatient(QStringLiteral("missing"), {{"location", "x"}})));
    }

    void pagesEndWithAnEmptyPageAfterAFullOne()
    {
        const PatientService service(m_db);
        // Added out of order, so the pages below show sorting by name.
        for (const char* name : {"Dan", "Abe", "Cat", "Bea"})
            ts::waitFor(service.addPatient(patientNamed(QString::fromLatin1(name))));
        const services::PatientPage first = ts::waitFor(service.getPatientsPage(std::nullopt, 2));
        QCOMPARE(namesOf(first.patients), (QStringList{"Abe", "Bea"}));
        // A full page always carries a cursor, even if nobody follows it, so with four patients in
        // pages of two the end shows only on the third, empty page.
        QVERIFY(first.cursor);
        const services::PatientPage second = ts::waitFor(service.getPatientsPage(first.cursor, 2));
        QCOMPARE(namesOf(second.patients), (QStringList{"Cat", "Dan"}));
        const services::PatientPage third = ts::waitFor(service.getPatientsPage(second.cursor, 2));
        QVERIFY(third.patients.isEmpty());
        QVERIFY(!third.cursor);
        // A page size of 0 is refused, as it could never move the cursor on.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ts::waitFor(service.getPatientsPage(std::nullopt, 0)));
    }

    void byIdsDropsBlanksRepeatsAndMissing()
    {
        const PatientService service(m_db);
        QStringList ids;
        cloud::WriteBatch batch = m_db.batch();
        for (int i = 0; i < 61; ++i) {
            const QString id = QStringLiteral("id%1").arg(i, 2, 10, QLatin1Char('0'));
            // Names run against the ids: id00 is P60 and id60 is P00. Finding P00 first therefore
            // shows that the result is sorted by name and not by the order asked for.
            batch.set(m_db.doc(QStringLiteral("patients/") + id), patientNamed(QStringLiteral("P%1").arg(60 - i, 2, 10, QLatin1Char('0'))).toMap());
            // Each id is asked for twice. With the blank and the missing one that makes 124
            // entries for 61 patients.
            ids << id << id;
        }
        ts::waitFor(batch.commit());
        ids << QString() << QStringLiteral("missing");
        const QList<Patient> found = ts::waitFor(service.getPatientsByIds(ids));
        QCOMPARE(found.size(), 61);
        QCOMPARE(found.first().fullName, QStringLiteral("P00"));
        QCOMPARE(found.last().fullName, QStringLiteral("P60"));
        // When dropping blanks leaves no id at all, the answer is an empty list and not an error.
        QVERIFY(ts::waitFor(service.getPatientsByIds({QString()})).isEmpty());
    }

    void periodReadsCountLocalDays()
    {
        // Without a time zone QDateTime means local time, so these instants lie on either side of
        // local midnight.
        const auto at = [](int day, int h, int m, int s) {
            return cloud::Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(h, m, s)));
        };
        for (const auto& [name, time] : {std::pair{"Last", at(9, 23, 59, 59)}, std::pair{"First", at(10, 0, 0, 0)},
                                         std::pair{"Next", at(11, 0, 0, 0)}}) {
            cloud::ValueMap doc = patientNamed(QString::fromLatin1(name)).toMap();
            // Written straight to the collection so that createdAt is the chosen moment.
            doc.insert(QStringLiteral("createdAt"), time);
            ts::waitFor(m_db.collection(QStringLiteral("patients")).add(doc));
        }
        const PatientService service(m_db);
        // Both days are part of the period: the 9th alone holds the patient of 23:59:59 and not
        // the one a second later, at midnight.
        QCOMPARE(ts::waitFor(service.newPatientCount(QDate(2026, 3, 9), QDate(2026, 3, 9))), 1);
        QCOMPARE(ts::waitFor(service.newPatientCount(QDate(2026, 3, 9), QDate(2026, 3, 10))), 2);
        // The patient at 00:00 on the 11th is included, so the period runs to the end of its last
        // day and not to its start.
        QCOMPARE(namesOf(ts::waitFor(service.registeredBetween(QDate(2026, 3, 10), QDate(2026, 3, 11)))),
                 (QStringList{"First", "Next"}));
    }
};

// As the Q_OBJECT class is declared here and not in a header, the moc include has to follow it.
ORVANE_TEST(PatientServiceTest)
#include "patient_service_test.moc"
