/*
 * Checks how the clinic's day settings are read, cached, watched and written, each test on a fresh
 * database. Most tests put a whole settings document in place with storeConfig, past the services,
 * and then ask QueueService what it makes of it; others go through the setters of the queue,
 * treatments and display services and look at the outcome or the refusal. The clock is pinned in
 * init, so the cached copy ages when a test moves the clock and not by itself. That copy is shared
 * between services, so the order of stores, setters and reads within a test matters.
 */
#include "config/clinic_features.h"
#include "constants/config_keys.h"
#include "day_fixture.h"
#include "platform/cloud/live_stream.h"
#include "services/queue/display_service.h"
#include "services/queue/queue_service.h"
#include "services/treatment_service.h"
#include "support/test_registry.h"

#include <QTest>

using services::QueueService;
namespace ts = testing_support;
namespace df = day_fixture;

namespace {

const QString kConfigPath = QStringLiteral("clinic_settings/config");

} // namespace

class DaySettingsTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

    // Replaces the whole document, so a key left out of m is gone and reads as its default. The
    // write bypasses the services and leaves their cached copy as it was, which the cache test
    // depends on.
    void storeConfig(const cloud::ValueMap& m) { ts::waitFor(m_db.doc(kConfigPath).set(m)); }

private slots:
    void init()
    {
        m_db = df::freshClinic();
        df::setLocalNow(df::at(QStringLiteral("2026-03-10")));
    }
    // Qt runs this after a failed or skipped test too, so the reset does not depend on a test
    // reaching its last line.
    void cleanup()
    {
        df::resetProcessState();
        m_db = {};
    }

    void missingDocumentGivesTheDefaults()
    {
        const services::ClinicDaySettings s = ts::waitFor(QueueService(m_db).getClinicSettings());
        QVERIFY(s.dayOff.weeklyOffDays.isEmpty());
        QVERIFY(!s.registrationEnabled);
        // Of the switches checked here this one defaults to on, so a reader that took a missing
        // key as false would fail.
        QVERIFY(s.quickProcedureEnabled);
        QVERIFY(!s.proceduresEnabled && !s.receptionFullAccess && !s.requirePaymentBeforeClose);
        QVERIFY(!s.openingTime);
        QCOMPARE(s.followUp.dayPresets, models::FollowUpSettings::defaultDayPresets());
        QCOMPARE(ts::waitFor(QueueService(m_db).getDoctorTimeSettings()).value(QStringLiteral("avgDoctorMinutes")), 10.0);
    }

    // A value of the wrong kind must not stop the desk: it reads as the key's default.
    void wrongKindsReadAsDefaults()
    {
        storeConfig({{QStringLiteral("registrationEnabled"), QStringLiteral("yes")},
                     {QStringLiteral("openingTime"), 830},
                     {QStringLiteral("weeklyOffDays"), cloud::ValueList{QStringLiteral("Friday"), 5}},
                     {QStringLiteral("followUp"), QStringLiteral("on")},
                     {QStringLiteral("quickProcedureEnabled"), QStringLiteral("no")}});
        QVERIFY(!ts::waitFor(QueueService(m_db).isRegistrationEnabled()));
        const services::ClinicDaySettings s = ts::waitFor(QueueService(m_db).getClinicSettings());
        QVERIFY(!s.registrationEnabled);
        QVERIFY(!s.openingTime);
        // The list is judged item by item: the text is dropped and 5 stays, so one bad item does
        // not cost the clinic its other days off.
        QCOMPARE(s.dayOff.weeklyOffDays, QSet<int>{5});
        QVERIFY(!s.followUp.enabled);
        // The stored text "no" is not taken as false, just as "yes" above is not taken as true.
        // Each key falls back to its own default, on here and off for registration.
        QVERIFY(s.quickProcedureEnabled);
    }

    // The steps build on each other: each check depends on which value the copy holds at that
    // point, so they cannot be reordered.
    void cacheLastsFiveMinutesAndWritersClearIt()
    {
        df::signInAs(models::Roles::admin);
        const QueueService queue(m_db);
        storeConfig({{QStringLiteral("registrationEnabled"), true}});
        QVERIFY(ts::waitFor(queue.isRegistrationEnabled()));
        storeConfig({{QStringLiteral("registrationEnabled"), false}});
        QVERIFY(ts::waitFor(queue.isRegistrationEnabled())); // still this window's copy
        df::setLocalNow(df::at(QStringLiteral("2026-03-10")).addSecs(299));
        QVERIFY(ts::waitFor(queue.isRegistrationEnabled()));
        // At 299 seconds the copy is still served, at exactly 300 it is read anew. The clock then
        // stays here, so a newer value in the checks below must come from a cleared or refreshed
        // copy, not from age.
        df::setLocalNow(df::at(QStringLiteral("2026-03-10")).addSecs(300));
        QVERIFY(!ts::waitFor(queue.isRegistrationEnabled()));

        // A setter of this service clears the copy...
        storeConfig({{QStringLiteral("weeklyOffDays"), cloud::ValueList{}}});
        ts::waitFor(queue.setOpeningTime(QStringLiteral("08:30")));
        storeConfig({{QStringLiteral("registrationEnabled"), true}});
        // The days go in as 3, 1 and are stored sorted. The setter must also leave the document's
        // other keys alone: if it replaced the document, registration would read as false next.
        ts::waitFor(queue.setWeeklyOffDays({3, 1}));
        QVERIFY(ts::waitFor(queue.isRegistrationEnabled()));
        QCOMPARE(df::read(m_db, kConfigPath).value(QStringLiteral("weeklyOffDays")).toList(), (cloud::ValueList{1, 3}));
        // ...and so does a feature switch written by the treatments service.
        storeConfig({{QStringLiteral("registrationEnabled"), false}});
        ts::waitFor(services::TreatmentService(m_db).setReferralsEnabled(true));
        QVERIFY(!ts::waitFor(queue.isRegistrationEnabled()));
        // A forced read refreshes the copy for the others.
        storeConfig({{QStringLiteral("registrationEnabled"), true}});
        // The copy holds false from the check above while the document says true. This call reads
        // the document regardless and keeps what it found, so the cached read still answers true
        // after the document is back to false.
        QVERIFY(ts::waitFor(queue.getClinicSettings()).registrationEnabled);
        storeConfig({{QStringLiteral("registrationEnabled"), false}});
        QVERIFY(ts::waitFor(queue.isRegistrationEnabled()));
    }

    void watchRegistrationFollowsTheDocument()
    {
        // Declared before the subscription and so destroyed after it, because the callback appends
        // to this list by reference.
        QList<bool> seen;
        const std::unique_ptr<cloud::Subscription> sub
            = QueueService(m_db).watchRegistrationEnabled().listen([&seen](const bool& on) { seen.append(on); });
        QTRY_COMPARE(seen, QList<bool>{false});
        storeConfig({{QStringLiteral("registrationEnabled"), true}});
        QTRY_COMPARE(seen, (QList<bool>{false, true}));
        // This document lacks the registration key, so the watcher reports the default again
        // instead of holding on to the last true.
        storeConfig({{QStringLiteral("other"), 1}});
        QTRY_COMPARE(seen, (QList<bool>{false, true, false}));
    }

    void settersAndDisplayAreForAdministrators()
    {
        if (df::onPostgres())
            QSKIP("the server's tester is an administrator");
        const QueueService queue(m_db);
        QCOMPARE(df::failureOf(queue.setRegistrationEnabled(true)), QStringLiteral("permission-denied"));
        df::signInAs(models::Roles::receptionist);
        QCOMPARE(df::failureOf(queue.setRegistrationEnabled(true)), QStringLiteral("permission-denied"));
        // Both refusals must come without a trace: not even an empty document was created.
        QVERIFY(!df::exists(m_db, kConfigPath));
        df::signInAs(models::Roles::admin);
        ts::waitFor(queue.setRegistrationEnabled(true));
        ts::waitFor(queue.updateDoctorTimeSettings(12.5));
        QCOMPARE(ts::waitFor(queue.getDoctorTimeSettings()).value(QStringLiteral("avgDoctorMinutes")), 12.5);
        ts::waitFor(queue.resetDoctorTimeSettings());
        QCOMPARE(ts::waitFor(queue.getDoctorTimeSettings()).value(QStringLiteral("avgDoctorMinutes")), 10.0);
        QVERIFY(ts::waitFor(queue.isRegistrationEnabled()));
    }

    // Who may write which setting: the front desk keeps its own display and follow-ups, the clinic's
    // switches need an administrator, and who counts as one only the owner decides.
    void settingWritersByRole_data()
    {
        // The role and the clinic's full-access switch are the input; the last three columns say
        // whether a setting of each level may be written.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<bool>("frontDesk");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << models::Roles::admin << false << true << true << true;
        QTest::newRow("receptionist") << models::Roles::receptionist << false << true << false << false;
        // Full access lifts a receptionist to the administrator's settings but not to the switch
        // that grants it.
        QTest::newRow("receptionist with full access") << models::Roles::receptionist << true << true << true << false;
        QTest::newRow("doctor") << models::Roles::doctor << false << false << false << false;
    }
    void settingWritersByRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, fullAccess);
        QFETCH(bool, frontDesk);
        QFETCH(bool, admin);
        QFETCH(bool, owner);
        // On the database server its own rules judge the writes the services let through: the switch is
        // stored as the administrator leaves it.
        if (df::onPostgres())
            storeConfig({{ConfigKeys::receptionFullAccess, fullAccess}});
        df::signInAsNewStaff(role);
        // The services' own checks go by this process-wide value, so it has to be set before the
        // first write below.
        ClinicFeatures::receptionFullAccess = fullAccess;
        const auto outcome = [](bool allowed) { return allowed ? QString() : QStringLiteral("permission-denied"); };
        const QueueService queue(m_db);
        const services::TreatmentService treatments(m_db);
        QCOMPARE(df::failureOf(services::DisplayService(m_db).setEnabled(false)), outcome(frontDesk));
        QCOMPARE(df::failureOf(queue.setFollowUpSettings(models::FollowUpSettings())), outcome(frontDesk));
        QCOMPARE(df::failureOf(queue.setOpeningTime(QStringLiteral("08:00"))), outcome(admin));
        QCOMPARE(df::failureOf(treatments.setReferralsEnabled(true)), outcome(admin));
        // Asks for the opposite of the current value, so that the next check can tell an accepted
        // change from a refused one: the owner's row goes from false to true, the full-access
        // receptionist's stays true.
        QCOMPARE(df::failureOf(treatments.setReceptionFullAccess(!fullAccess)), outcome(owner));
        QCOMPARE(ClinicFeatures::receptionFullAccess, owner ? !fullAccess : fullAccess);
        ClinicFeatures::receptionFullAccess = false;
    }

    void displaySettingsReadWriteAndFollow()
    {
        df::signInAs(models::Roles::admin);
        const services::DisplayService display(m_db);
        QVERIFY(ts::waitFor(display.get()).enabled);
        QList<bool> seen;
        const std::unique_ptr<cloud::Subscription> sub
            = display.watch().listen([&seen](const models::DisplaySettings& s) { seen.append(s.enabled); });
        QTRY_COMPARE(seen, QList<bool>{true});
        models::DisplaySettings settings;
        settings.nameMode = QStringLiteral("short");
        ts::waitFor(display.save(settings));
        ts::waitFor(display.setEnabled(false));
        // Just the last report is compared, since the save before it may bring a report of its
        // own.
        QTRY_COMPARE(seen.last(), false);
        const models::DisplaySettings stored = ts::waitFor(display.get());
        // Switching the display off must keep the name mode saved just before it.
        QCOMPARE(stored.nameMode, QStringLiteral("short"));
        QVERIFY(!stored.enabled);
    }
};

ORVANE_TEST(DaySettingsTest)
#include "day_settings_test.moc"
