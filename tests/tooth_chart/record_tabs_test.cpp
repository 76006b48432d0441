// The patient record's dental tabs hold the real chart and plan panels: editable for a doctor, read-only for
// reception. Pictures of both tabs go to the build folder's screenshots/tooth_chart/.
#include "patient_record/record_clinic.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "services/treatments/treatment_service.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "tooth_test_support.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

// Builds a whole patient detail screen on a test clinic and looks inside it for the chart panel
// and the plan panel. Both tests open the shared m_clinic, sign a user in and add a patient before
// they make the screen, which takes all three. One test follows role and language through to the
// panels' read-only state; the other follows when the panels come into being. The screen is local
// to its test, so it is gone before cleanup() closes the clinic under it.
class RecordTabsTest : public QObject {
    Q_OBJECT

    testing_support::RecordClinic m_clinic;

private slots:
    // Runs after every data row, also when a check failed and left the test early. The theme
    // belongs to the application, so the Arabic row would otherwise pass its own on to the next
    // test.
    void cleanup()
    {
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
        m_clinic.close();
    }

    void tabs_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("doctor_en") << "doctor"
                                   << "en" << false;
        QTest::newRow("doctor_ar") << "doctor"
                                   << "ar" << false;
        QTest::newRow("receptionist_en") << "receptionist"
                                         << "en" << true;
    }
    void tabs()
    {
        QFETCH(QString, role);
        QFETCH(QString, language);
        QFETCH(bool, readOnly);
        m_clinic.open(AppVertical::dental);
        const models::AppUser user = m_clinic.signIn(role, QStringLiteral("Sara Karim"));
        const models::Patient patient = m_clinic.addPatient();
        models::Treatment t;
        t.patientId = patient.id;
        t.procedureCode = QStringLiteral("composite_filling");
        t.procedureName = QStringLiteral("Composite filling");
        t.toothNumbers = { 36 };
        t.price = 75000;
        t.status = models::TreatmentStatus::completed;
        t.plannedAt = QDateTime::currentDateTime().addDays(-3);
        t.completedAt = t.plannedAt;
        // Stored before the screen exists, so the plan's first read already finds it; the count of
        // 1 further down rests on this.
        testing_support::waitFor(services::TreatmentService(m_clinic.db)._treatments(patient.id).add(t.toMap()));
        m_clinic.locale->setLocale(language);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
        screens::PatientDetailScreen screen(patient, user, *m_clinic.locale);
        screen.resize(1100, 1400);
        screen.show();
        // Both are made in the turns after the page.
        QTRY_VERIFY(screen.findChild<widgets::ToothChartPanel*>() && screen.findChild<widgets::TreatmentPlanPanel*>());
        auto* chart = screen.findChild<widgets::ToothChartPanel*>();
        auto* plan = screen.findChild<widgets::TreatmentPlanPanel*>();
        QTRY_VERIFY(!chart->loading() && !plan->loading());
        // A doctor's row expects readOnly false and tappable true, a receptionist's the reverse.
        // Both charts are checked because each panel has its own.
        QCOMPARE(plan->inputs().readOnly, readOnly);
        QCOMPARE(chart->charts()->permanentChart()->tappable(), !readOnly);
        QCOMPARE(plan->charts()->permanentChart()->tappable(), !readOnly);
        QCOMPARE(plan->treatments().size(), 1);
        // The path starts at the executable's folder, not the working directory, so the pictures
        // land in the same place wherever the run is started. The row's tag in the file name keeps
        // the three rows from overwriting one another.
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/tooth_chart"));
        folder.mkpath(QStringLiteral("."));
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Pictures of each tab once it is laid out and nothing is left to run.
        screen.setSelectedTab(2);
        testing_support::settle(&screen);
        screen.grab().save(folder.filePath(QStringLiteral("record_") + tag + QStringLiteral("_chart.png")));
        screen.setSelectedTab(3);
        testing_support::settle(&screen);
        screen.grab().save(folder.filePath(QStringLiteral("record_") + tag + QStringLiteral("_plan.png")));
    }

    // Opening the record is not one long turn: the chart and the plan are made after the page, each once, and a
    // tab asked for before its body is made shows it at once.
    void chartAndPlanComeAfterThePage()
    {
        m_clinic.open(AppVertical::dental);
        const models::AppUser user = m_clinic.signIn(QStringLiteral("doctor"), QStringLiteral("Sara Karim"));
        const models::Patient patient = m_clinic.addPatient();
        screens::PatientDetailScreen screen(patient, user, *m_clinic.locale);
        // No event has been handled since the constructor, so a panel found here would have been
        // made inside it.
        QVERIFY(!screen.findChild<widgets::ToothChartPanel*>());
        QVERIFY(!screen.findChild<widgets::TreatmentPlanPanel*>());
        // A plain QVERIFY follows, with no waiting: choosing the tab must make the plan before
        // setSelectedTab returns.
        screen.setSelectedTab(3);
        auto* plan = screen.findChild<widgets::TreatmentPlanPanel*>();
        QVERIFY(plan);
        QVERIFY(plan->isVisibleTo(&screen));
        QTRY_VERIFY(screen.findChild<widgets::ToothChartPanel*>());
        screen.setSelectedTab(2);
        QVERIFY(screen.findChild<widgets::ToothChartPanel*>()->isVisibleTo(&screen));
        QVERIFY(!plan->isVisibleTo(&screen));
        testing_support::settle(&screen);
        // Counted after settling, when a creation still queued would have run. The plan was made
        // early on request, and this catches a second one made by its later turn.
        QCOMPARE(screen.findChildren<widgets::ToothChartPanel*>().size(), 1);
        QCOMPARE(screen.findChildren<widgets::TreatmentPlanPanel*>().size(), 1);
    }
};

ORVANE_TEST(RecordTabsTest)
#include "record_tabs_test.moc"
