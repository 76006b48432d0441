#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/query_snapshot.h"
#include "screens/shell/shell_screen.h"
#include "services/queue/queue_service.h"
#include "services/queue_sound_player.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

using services::QueueSoundEvent;
using services::QueueSoundPlayer;

// The main window plays the waiting room's cues from the moment the shell opens until it closes.
class ShellSoundCuesTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    int m_project = 0;
    l10n::LocaleProvider* m_locale = nullptr;

    std::unique_ptr<screens::ShellScreen> openShell()
    {
        models::AppUser user;
        user.id = QStringLiteral("uid-reception");
        user.role = QStringLiteral("receptionist");
        return std::make_unique<screens::ShellScreen>(user, *m_locale, m_db, screens::ShellScreen::SignOut{},
                                                      std::function<void()>{});
    }
    // The same stream listened to after the shell's takes the same steps (the day's list read, then converted off
    // this thread), each asked after the shell's: once its first list is here, the shell's has come too.
    void shellHasItsFirstList()
    {
        bool listed = false;
        const services::QueueService queue(m_db);
        auto witness = queue.getTodayQueueStreamAcrossMidnight({ .syncPublicCounts = false })
                           .listen([&listed](const QList<models::QueueEntry>&) { listed = true; });
        QTRY_VERIFY(listed);
        testing_support::drainEvents();
    }
    void setStatus(const QString& id, const QString& status)
    {
        testing_support::waitFor(services::QueueService(m_db).updateStatus(id, status));
    }

private slots:
    void init()
    {
        cloud::CloudOptions options;
        // A project of its own per test: the embedded database lives on in this class's folder.
        options.projectId = QStringLiteral("shell-sound-test-") + QString::number(++m_project);
        options.apiKey = options.appId = QStringLiteral("x");
        m_db = cloud::CloudApp::initializeApp(options).database();
        m_locale = new l10n::LocaleProvider;
        ClinicFeatures::published();
        const QString today = services::QueueService::_todayStr();
        for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")})
            testing_support::waitFor(m_db.doc(QStringLiteral("queue/") + id)
                        .set({{QStringLiteral("date"), today},
                              {QStringLiteral("status"), QStringLiteral("waiting")},
                              {QStringLiteral("stage"), QStringLiteral("queue")},
                              {QStringLiteral("position"), id == QStringLiteral("a") ? 1 : 2}}));
    }
    void cleanup()
    {
        delete m_locale;
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void cuesSoundWhileTheShellIsOpen()
    {
        QSignalSpy played(&QueueSoundPlayer::instance(), &QueueSoundPlayer::cueStarted);
        auto shell = openShell();
        // The first list only records the statuses.
        shellHasItsFirstList();
        QCOMPARE(played.size(), 0);
        setStatus(QStringLiteral("a"), QStringLiteral("in_progress"));
        QTRY_COMPARE(played.size(), 1);
        QCOMPARE(played.at(0).at(0).value<QueueSoundEvent>(), QueueSoundEvent::enteredRoom);
        // Nobody recounts the public counters for the cues.
        QCOMPARE(testing_support::waitFor(m_db.doc(QStringLiteral("public_schedule/") + services::QueueService::_todayStr()).get())
                     .get(QStringLiteral("queueCount")),
                 std::nullopt);

        shell.reset();
        setStatus(QStringLiteral("a"), QStringLiteral("completed"));
        setStatus(QStringLiteral("b"), QStringLiteral("in_progress"));
        // A listener made afterwards hears of both changes; by then a cue left behind would have sounded.
        bool heard = false;
        auto witness = m_db.collection(QStringLiteral("queue")).listen([&heard](const cloud::QuerySnapshot& s) {
            for (const cloud::DocumentSnapshot& d : s.docs()) {
                if (d.id() == QLatin1String("b"))
                    heard = d.get(QStringLiteral("status")) == cloud::Value(QStringLiteral("in_progress"));
            }
        });
        QTRY_VERIFY(heard);
        testing_support::drainEvents();
        QCOMPARE(played.size(), 1);
    }

    void streamErrorIsLogged()
    {
        auto shell = openShell();
        shellHasItsFirstList();
        QTest::ignoreMessage(QtDebugMsg, "[queueSound] queue stream failed: [unavailable] Simulated failure.");
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        m_db.setSimulatedFailure(std::nullopt);
        QVERIFY(shell->isEnabled()); // the shell goes on without its cues
    }
};

ORVANE_TEST(ShellSoundCuesTest)
#include "shell_sound_cues_test.moc"
