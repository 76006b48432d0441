// Search on a server clinic while the server is out of reach: the same table of names and typed words is
// answered from the computer's kept copy, each query first asked during the cut.

#include "cut_fixture.h"
#include "patient_search_table.h"
#include "support/test_registry.h"

#include <QTest>

namespace st = patient_search_table;
namespace ts = testing_support;

using services::PatientService;

class OfflinePatientSearchTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

private slots:
    void init()
    {
        if (!day_fixture::onPostgres())
            QSKIP("Only a server clinic can lose its server.");
        m_db = cut_fixture::openClinic(QStringLiteral("2026-03-11"));
    }
    void cleanup()
    {
        m_db = {};
        PatientService::resetProcessState();
        if (day_fixture::onPostgres())
            cut_fixture::closeClinic();
    }

    void everyWordInEveryFormDuringACut()
    {
        st::seed(m_db);
        const PatientService service(m_db);
        // What a desk does when it opens: the search readied and the list read.
        ts::waitFor(service.prepareSearch());
        ts::waitFor(service.getPatientsPage());

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        cut_fixture::waitUntilServed(m_db, true);
        QStringList wrong;
        for (const st::Row& row : st::rows()) {
            QStringList expected = row.found;
            expected.sort();
            const QStringList found = st::namesOf(ts::waitFor(service.searchPatients(row.query, 10)));
            if (found != expected)
                wrong.append(QString::fromLatin1(row.tag) + QStringLiteral(": ") + found.join(QLatin1Char(',')));
        }
        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
};

ORVANE_TEST(OfflinePatientSearchTest)
#include "offline_patient_search_test.moc"
