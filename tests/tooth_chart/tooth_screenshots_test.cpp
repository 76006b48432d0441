// Pictures of the tooth and plan views for a person to look at, in English and Arabic and both editions:
// the chart panel at ages 4, 8 and 30, the plan panel in the record and in a session, the tooth editor,
// the pickers and the procedure dialog. Saved into the build folder's screenshots/tooth_chart/.
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "services/treatments/tooth_chart_service.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "theme/app_theme.h"
#include "tooth_test_support.h"
#include "widgets/teeth/dental_patient_alerts.h"
#include "widgets/teeth/dental_tooth_picker.h"
#include "widgets/teeth/procedure_picker.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/teeth/tooth_editor_sheet.h"
#include "widgets/treatments/add_treatment_dialog.h"
#include "widgets/treatments/past_procedures_sheet.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

using namespace toothtest;

namespace {

// Once the widget is laid out and nothing is left to run: a picture of a window still changing is taken all the
// same (pictures only, nothing is measured in them).
void save(QWidget* widget, const QString& name)
{
    testing_support::settle(widget);
    // The path starts from the test program's own folder, so the pictures land in the same place
    // whatever the working directory is. mkpath makes the folder with its missing parents, because
    // QPixmap::save creates none.
    QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/tooth_chart"));
    folder.mkpath(QStringLiteral("."));
    widget->grab().save(folder.filePath(name + QStringLiteral(".png")));
}

} // namespace

// Nothing here compares pictures. The only checks are that the chart, plan and past-procedures
// views leave their loading state, so a changed drawing still passes and shows only to someone who
// opens the files.
class ToothScreenshotsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each data row, also when a failed check ended the row early. The
    // theme, the edition and the cloud apps are shared by the whole process and would otherwise
    // carry over into the next row or test.
    void cleanup()
    {
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
        Vertical::setCurrent(AppVertical::medical);
        cloud::CloudApp::deleteAllApps();
    }

    // The row names become the start of the file names: row medical_en with "_editor" gives
    // medical_en_editor.png. Two rows of the same name would overwrite each other's pictures.
    void views_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("language");
        QTest::newRow("medical_en") << false << QStringLiteral("en");
        QTest::newRow("medical_ar") << false << QStringLiteral("ar");
        QTest::newRow("dental_en") << true << QStringLiteral("en");
        QTest::newRow("dental_ar") << true << QStringLiteral("ar");
    }
    void views()
    {
        QFETCH(bool, dental);
        QFETCH(QString, language);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Edition and theme are set before the first widget is made, so each view below is built
        // under them from the start.
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(language);
        cloud::Database db
            = moneytest::clinicApp(cloud::CloudApp::defaultName(), {}, QStringLiteral("doctor")).database();
        const QString pid = moneytest::newPatientId();
        // Two completed treatments, one planned and one cancelled, so that the plan pictures have
        // more than one status to show.
        moneytest::putTreatment(db, pid, QStringLiteral("composite_filling 75000 0 30000 completed 0"));
        moneytest::putTreatment(db, pid, QStringLiteral("crown 250000 20000 0 planned 1"));
        moneytest::putTreatment(db, pid, QStringLiteral("consultation 15000 0 15000 completed 2"));
        moneytest::putTreatment(db, pid, QStringLiteral("scaling 40000 0 0 cancelled 3"));
        const services::ToothChartService charts(db);
        models::ToothRecord caries;
        caries.status = models::ToothStatus::caries;
        caries.surfaces = { models::ToothSurface::mesial, models::ToothSurface::occlusal };
        // Each save is waited for, so the three teeth are stored before the first panel starts to
        // load. The caries record is used again for the editor below.
        testing_support::waitFor(charts.saveTooth(pid, 36, caries));
        models::ToothRecord crown;
        crown.status = models::ToothStatus::crown;
        testing_support::waitFor(charts.saveTooth(pid, 16, crown));
        models::ToothRecord missing;
        missing.status = models::ToothStatus::missing;
        missing.note = QStringLiteral("lost 2019");
        testing_support::waitFor(charts.saveTooth(pid, 46, missing));

        // At these ages a mouth usually holds milk teeth only, a mix, and adult teeth only. Each
        // panel ends with its pass, so no two are open together.
        for (int age : { 4, 8, 30 }) {
            widgets::ToothChartPanel panel(db, s, pid, false, birthAged(age));
            panel.resize(1000, 700);
            panel.show();
            // Runs the event loop until the records are in. If they don't arrive in time, the
            // macro returns from views() and the row's remaining pictures are not made.
            QTRY_VERIFY(!panel.loading());
            save(&panel, tag + QStringLiteral("_chart_age%1").arg(age));
        }

        // The two passes differ only in sessionMode. The visit id is given in both, so a
        // difference between the two pictures comes from the mode alone.
        for (bool session : { false, true }) {
            widgets::TreatmentPlanInputs inputs;
            inputs.patientId = pid;
            inputs.patientName = QStringLiteral("Layla Hassan");
            inputs.sessionMode = session;
            inputs.visitId = QStringLiteral("v1");
            inputs.dateOfBirth = birthAged(30);
            widgets::TreatmentPlanPanel panel(db, s, inputs);
            panel.resize(1000, 1100);
            panel.show();
            QTRY_VERIFY(!panel.loading());
            save(&panel, tag + (session ? QStringLiteral("_plan_session") : QStringLiteral("_plan_record")));
        }

        // The editor gets its record directly, so there is no loading to wait for.
        widgets::ToothEditorSheet editor(s, 36, caries);
        editor.resize(620, editor.sizeHint().height());
        editor.show();
        save(&editor, tag + QStringLiteral("_editor"));

        // 65 is a milk tooth in the two-digit FDI numbering.
        widgets::DentalToothPicker picker(s, 65, std::nullopt);
        picker.show();
        save(&picker, tag + QStringLiteral("_tooth_picker"));

        const QList<models::DentalProcedure> catalog
            = testing_support::waitFor(services::TreatmentService(db).getCatalog());
        widgets::QuickProcedurePicker procedures(s, { catalog, QStringLiteral("IQD"), 36, true });
        procedures.resize(520, 490);
        procedures.show();
        save(&procedures, tag + QStringLiteral("_procedure_picker"));

        const QList<models::Treatment> stored
            = testing_support::waitFor(services::TreatmentService(db).getTreatments(pid));
        // last() needs a list that isn't empty, which the four treatments stored above provide.
        // The patient is 8 here, not 30 as in the plan panel.
        widgets::AddTreatmentDialog dialog(s, { catalog, {}, QStringLiteral("IQD"), birthAged(8), pid, stored.last() });
        dialog.show();
        save(&dialog, tag + QStringLiteral("_procedure_dialog"));

        // The callback finishes at once and changes nothing; the sheet is only drawn here.
        widgets::PastProceduresSheet past(
            db, s, { pid, std::nullopt, [](models::Treatment) -> QCoro::Task<void> { co_return; }, {} });
        past.resize(800, 500);
        past.show();
        QTRY_VERIFY(!past.loading());
        save(&past, tag + QStringLiteral("_past"));

        // This patient is never stored: the alerts are drawn from the object passed in.
        models::Patient patient;
        patient.allergies = { QStringLiteral("Penicillin"), QStringLiteral("Latex") };
        patient.chronicConditions = { QStringLiteral("Diabetes") };
        widgets::DentalPatientAlerts alerts(patient, s, 120);
        alerts.resize(500, 80);
        alerts.show();
        save(&alerts, tag + QStringLiteral("_alerts"));
    }
};

ORVANE_TEST(ToothScreenshotsTest)
#include "tooth_screenshots_test.moc"
