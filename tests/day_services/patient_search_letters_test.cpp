// Search finds a patient by any word of the name, whichever forms of the letters the name was registered
// with and the search is typed with; and clinics whose search fields an older program wrote keep finding.

#include "day_fixture.h"
#include "patient_search_table.h"
#include "services/patients/patient_search_fields.h"
#include "support/test_registry.h"

#include <QTest>

namespace df = day_fixture;
namespace st = patient_search_table;
namespace ts = testing_support;

using services::PatientSearchFields;
using services::PatientService;

class PatientSearchLettersTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

private slots:
    void initTestCase()
    {
        m_db = df::freshClinic();
        st::seed(m_db);
        QVERIFY(ts::waitFor(PatientService(m_db).ensurePatientSearchIndex()));
    }
    void cleanupTestCase()
    {
        df::resetProcessState();
        PatientService::resetProcessState();
        m_db = {};
    }

    void everyWordInEveryForm_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        for (const st::Row& row : st::rows())
            QTest::newRow(row.tag) << row.query << row.found;
    }
    void everyWordInEveryForm()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        found.sort();
        QCOMPARE(st::namesOf(ts::waitFor(PatientService(m_db).searchPatients(query, 10))), found);
    }

    // Documents and marker as a program before the folding wrote them: the words after the first, as
    // typed. Typed the same they are found at once; once the clinic's fields are brought up to date, in
    // every form, and what the older program asks for is still there.
    void fieldsOfAnOlderProgramStillFind()
    {
        const cloud::Database db = df::freshClinic();
        const QString older = st::hazhar;
        cloud::ValueList typedPrefixes;
        const QString second = older.section(QLatin1Char(' '), 1);
        for (int n = 1; n <= PatientSearchFields::codePointCount(second); ++n)
            typedPrefixes.append(PatientSearchFields::leadingCodePoints(second, n));
        ts::waitFor(
            db.doc(QStringLiteral("patients/old"))
                .set({ { QStringLiteral("fullName"), older }, { QStringLiteral("fullNameLower"), older.toLower() },
                    { QStringLiteral("phone"), QStringLiteral("7501234567") },
                    { QStringLiteral("phoneBare"), QStringLiteral("7501234567") },
                    { QStringLiteral("nameWordPrefixes"), typedPrefixes },
                    { QStringLiteral("searchIndexVersion"), qint64(3) } }));
        const cloud::DocumentRef marker = db.doc(QStringLiteral("clinic_settings/patient_search_index"));
        ts::waitFor(marker.set({ { QStringLiteral("version"), qint64(3) } }));

        const PatientService service(db);
        QCOMPARE(st::namesOf(ts::waitFor(service.searchPatients(second, 10))), QStringList { older });
        QVERIFY(ts::waitFor(service.ensurePatientSearchIndex()));
        QVERIFY(ts::waitFor(marker.get()).data().value(QStringLiteral("letterForms")) == cloud::Value(qint64(1)));
        const QString otherForms
            = st::arKaf + st::heh + st::zwnj + QStringLiteral("ر") + st::arYeh + QStringLiteral("م");
        QCOMPARE(st::namesOf(ts::waitFor(service.searchPatients(otherForms, 10))), QStringList { older });
        const QString firstWordOtherForms = st::hehDo + st::ae + QStringLiteral("ژار");
        QCOMPARE(st::namesOf(ts::waitFor(service.searchPatients(firstWordOtherForms, 10))), QStringList { older });
        const cloud::ValueList stored = ts::waitFor(db.doc(QStringLiteral("patients/old")).get())
                                            .data()
                                            .value(QStringLiteral("nameWordPrefixes"))
                                            .toList();
        QVERIFY(stored.contains(cloud::Value(second)));
    }
};

ORVANE_TEST(PatientSearchLettersTest)
#include "patient_search_letters_test.moc"
