/*
 * Renders the procedure pages over one seeded patient and writes the pictures as PNG files; the
 * only things verified are that pages finish loading and that files are saved, so judging the look
 * is left to a person. The clinic, patient and treatments are set up once and shared by both
 * language rows. Within a row a screen is built, shown, waited for, then settled and grabbed. The
 * edition is a process-wide setting, so it has to be set before the screens that depend on it are
 * built.
 */
#include "branding/app_vertical.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "screens/procedures/checkout_success_dialog.h"
#include "screens/procedures/procedure_catalog_screen.h"
#include "screens/procedures/procedures_screen.h"
#include "screens/procedures/quick_procedure_screen.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "theme/app_theme.h"

#include <QDir>
#include <QTest>

using screens::ProceduresScreen;

// Screenshots of the procedure pages in English and Arabic for review (build/screenshots/procedures): the
// catalogue, the desk at 1280, 900 and 560 with its payment history, the quick procedure page wide and
// narrow in both editions, and the checkout's success dialog.
class ProceduresScreenshotsTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    models::AppUser m_admin;
    models::Patient m_patient;
    QDir m_folder;

    // Once the widget is laid out and nothing is left to run.
    void save(QWidget& widget, const QString& name)
    {
        testing_support::settle(&widget);
        // A failed check here returns from save only: the row is marked failed, but shots goes on
        // to its next picture.
        QVERIFY(widget.grab().save(m_folder.filePath(name + QStringLiteral(".png"))));
    }

private slots:
    void initTestCase()
    {
        cloud::CloudApp& app = moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_db = app.database();
        m_admin.id = app.directory().currentUser()->uid;
        m_admin.displayName = QStringLiteral("Staff admin");
        m_admin.role = QStringLiteral("admin");
        m_patient.id = moneytest::newPatientId();
        m_patient.fullName = QStringLiteral("Sara Ali");
        m_patient.phone = QStringLiteral("7501234567");
        m_patient.patientNumber = QStringLiteral("1042");
        // Awaited so that the patient is stored before the treatments that refer to it. The
        // patient number is not written; it exists only in m_patient.
        cloudtest::await(m_db.doc(QStringLiteral("patients/") + m_patient.id)
                             .set({{QStringLiteral("fullName"), m_patient.fullName},
                                   {QStringLiteral("phone"), m_patient.phone}}));
        moneytest::putTreatment(m_db, m_patient.id, QStringLiteral("Root_canal 150000 0 50000"));
        moneytest::putTreatment(m_db, m_patient.id, QStringLiteral("Crown 200000 20000 0 completed 1"));
        // Relative to the working directory of the run. The folder has to exist before the first
        // picture, because saving an image does not create directories.
        m_folder = QDir(QDir::current().filePath(QStringLiteral("screenshots/procedures")));
        QDir().mkpath(m_folder.path());
    }
    // shots ends in the dental edition, which would otherwise carry over to tests run later in the
    // same process.
    void cleanupTestCase() { Vertical::setCurrent(AppVertical::medical); }

    void shots_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void shots()
    {
        QFETCH(QString, code);
        l10n::LocaleProvider locale;
        locale.setLocale(code);
        theme::AppTheme::apply(theme::AppTheme::themeFor(code));
        for (const AppVertical vertical : {AppVertical::dental, AppVertical::medical}) {
            Vertical::setCurrent(vertical);
            // The edition has just changed, so a catalogue cached under the previous one must not
            // be reused.
            services::TreatmentService::clearCatalogCache();
            const QString edition = vertical == AppVertical::dental ? QStringLiteral("dental") : QStringLiteral("medical");
            for (const QSize size : {QSize(1280, 800), QSize(760, 700)}) {
                screens::QuickProcedureScreen quick(m_admin, locale, m_db);
                quick.resize(size);
                quick.show();
                // On a timeout this returns from shots, so the remaining pictures of that language
                // are not taken.
                QTRY_VERIFY_WITH_TIMEOUT(!quick.isLoading(), 10000);
                testing_support::waitFor(quick.selectPatient(m_patient));
                // first() needs a non-empty list; with an empty catalogue the picture simply shows
                // no added procedure.
                if (!quick.catalog().isEmpty())
                    quick.addProcedure(quick.catalog().first());
                save(quick, QStringLiteral("quick_%1_%2_%3").arg(edition).arg(size.width()).arg(code));
            }
        }
        // The loop above ends on medical, and the catalogue and the desk are taken in dental only.
        Vertical::setCurrent(AppVertical::dental);
        {
            screens::ProcedureCatalogScreen catalog(m_admin, locale, m_db);
            catalog.resize(900, 700);
            catalog.show();
            QTRY_VERIFY_WITH_TIMEOUT(catalog.state() != screens::ProcedureCatalogScreen::State::loading, 10000);
            save(catalog, QStringLiteral("catalog_") + code);
        }
        for (const int width : {1280, 900, 560}) {
            ProceduresScreen desk(m_admin, locale, m_db);
            desk.resize(width, 720);
            desk.show();
            desk.selectWorkspace(ProceduresScreen::allRemaining);
            QTRY_VERIFY_WITH_TIMEOUT(!desk.isWaiting() && !desk.patientsPending(), 10000);
            save(desk, QStringLiteral("desk_%1_%2").arg(width).arg(code));
            if (width == 1280) {
                desk.selectWorkspace(ProceduresScreen::paymentHistory);
                desk.setPeriod({QDateTime(QDate(2025, 12, 1), QTime(0, 0)), QDateTime(QDate::currentDate(), QTime(0, 0))});
                QTRY_VERIFY_WITH_TIMEOUT(!desk.paymentsLoading(), 10000);
                save(desk, QStringLiteral("payment_history_") + code);
            }
        }
        // Filled in by hand, no checkout runs: 330000 due and 200000 paid differ by 130000, so the
        // dialog is pictured after a part payment.
        services::QuickCheckoutResult result;
        result.totalDue = 330000;
        result.paid = 200000;
        screens::CheckoutSuccessDialog success(locale.strings(), QStringLiteral("IQD"), m_patient.fullName, result, {});
        // show() returns at once, whereas exec() would block before the picture could be taken.
        success.show();
        save(success, QStringLiteral("success_") + code);
    }
};

ORVANE_TEST(ProceduresScreenshotsTest)
#include "procedures_screenshots_test.moc"
