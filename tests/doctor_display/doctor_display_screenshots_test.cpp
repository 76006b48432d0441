/*
 * Renders the doctor's page and the waiting-room display from one seeded clinic and writes each as
 * a PNG. The clinic's patient, queue and display settings are filled once and shared by the rows,
 * so a row must not change them. Each row sets the language and theme, builds both screens afresh,
 * waits until each has its data and hands it to the saving helper. Apart from those waits and the
 * success of the write nothing is checked; the look is judged by eye.
 */
#include "doctor_display_clinic.h"
#include "l10n/locale_provider.h"
#include "screens/display/queue_display_app.h"
#include "screens/display/queue_display_screen.h"
#include "screens/queue/current_patient_screen.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

namespace dd = doctor_display_test;

// Pictures of the doctor's page and the waiting-room display in English and Arabic at the two window sizes
// a clinic uses, saved into the build folder's screenshots/doctor_display/ for a person to look at
// (large type, right to left, shaped Arabic and Kurdish, nothing clipped).
class DoctorDisplayScreenshotsTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider* m_locale = nullptr;
    cloud::Database m_db;
    QDir m_folder;

    void save(QWidget& widget, const QSize& size, const QString& name)
    {
        widget.resize(size);
        widget.show();
        testing_support::settle(&widget);
        const QString file = m_folder.filePath(name + QStringLiteral(".png"));
        // A failed write returns from this helper only: the row is marked as failed, but the
        // caller carries on, so the display is still tried after a failed picture of the doctor's
        // page.
        QVERIFY2(widget.grab().save(file), qPrintable(file));
        widget.hide();
    }

private slots:
    void initTestCase()
    {
        m_folder = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/doctor_display"));
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
        m_locale = new l10n::LocaleProvider;
        m_db = dd::openClinic(QStringLiteral("pictures"));
        dd::putPatient(m_db, QStringLiteral("p1"), QStringLiteral("ليلى أحمد كريم"),
            { { QStringLiteral("bloodType"), QStringLiteral("O+") },
                { QStringLiteral("allergies"), QStringLiteral("Penicillin • Latex") },
                { QStringLiteral("notes"), QStringLiteral("Diabetic, follow the sugar level at every visit") } });
        // putEntry splits its text on spaces, so underscores hold a full name together in one
        // field; with spaces, the second word would be read as the status. Of these patients only
        // p1 has a record in the patients collection.
        dd::putEntry(m_db, QStringLiteral("a ليلى_أحمد_كريم in_progress queue 1 p1"));
        dd::putEntry(m_db, QStringLiteral("b Zana_Hawre_Aziz waiting queue 2 p2"));
        dd::putEntry(m_db, QStringLiteral("c شیلان_عومەر waiting queue 3 p3"));
        dd::putEntry(m_db, QStringLiteral("d Sara_Omar waiting queue 4 p4"));
        dd::putEntry(m_db, QStringLiteral("e Karwan_Ali completed queue 5 p5"));
        // Names with spaces, as people have them.
        for (const QString& id : { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                 QStringLiteral("e") }) {
            const QString path = QStringLiteral("queue/") + id;
            const QString name
                = testing_support::waitFor(m_db.doc(path).get()).data().value(QStringLiteral("patientName")).toString();
            testing_support::waitFor(m_db.doc(path).update(cloud::ValueMap {
                { QStringLiteral("patientName"), QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')) } }));
        }
        // The enabled key is left out here, and the rows still expect the display to reach
        // Showing.
        testing_support::waitFor(
            m_db.doc(QStringLiteral("clinic_settings/display"))
                .set({ { QStringLiteral("nameMode"), QStringLiteral("full") },
                    { QStringLiteral("messages"),
                        cloud::ValueList {
                            cloud::ValueMap { { QStringLiteral("title"), QStringLiteral("بەخێربێن بۆ نۆڕینگەکەمان") },
                                { QStringLiteral("body"),
                                    QStringLiteral("تکایە چاوەڕێ بکەن تا ژمارەکەتان بانگ دەکرێت.") } } } } }));
    }
    void cleanupTestCase()
    {
        delete m_locale;
        // The database handle is let go before closeClinic deletes the app it came from.
        m_db = {};
        dd::closeClinic();
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Two languages by two sizes give four rows, and two pictures a row make eight files, such
        // as doctor-en-1920x1080.png and display-ar-1280x720.png.
        for (const QString& language : { QStringLiteral("en"), QStringLiteral("ar") }) {
            QTest::newRow(qPrintable(language + QStringLiteral("-1920"))) << language << QSize(1920, 1080);
            QTest::newRow(qPrintable(language + QStringLiteral("-1280"))) << language << QSize(1280, 720);
        }
    }
    void pictures()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        // The provider is shared between rows and keeps the language of the row before, so
        // language and theme are both set before the screens are built.
        m_locale->setLocale(language);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
        const QString suffix = language + QStringLiteral("-") + QString::number(size.width()) + QStringLiteral("x")
            + QString::number(size.height());
        models::AppUser doctor;
        doctor.id = QStringLiteral("dr-1");
        doctor.displayName = QStringLiteral("Dr Hana");
        doctor.role = QStringLiteral("doctor");
        {
            screens::CurrentPatientScreen screen(doctor, *m_locale, m_db, {});
            // The patient's details arrive some time after the screen is built. A picture taken at
            // once could lack the blood type, allergies and notes.
            QTRY_VERIFY(screen.detailsFor(QStringLiteral("a")).has_value());
            save(screen, size, QStringLiteral("doctor-") + suffix);
        }
        {
            screens::QueueDisplayApp display(m_db, *m_locale);
            display.resize(size);
            QTRY_COMPARE(display.screen()->state(), screens::QueueDisplayScreen::State::Showing);
            save(display, size, QStringLiteral("display-") + suffix);
        }
    }
};

ORVANE_TEST(DoctorDisplayScreenshotsTest)
#include "doctor_display_screenshots_test.moc"
