/*
 * Feeds the offline banner its events by calling its handlers directly, then reads its state, the
 * notice it opens or the message bar it raises. A small window struct builds and shows a page with
 * the banner on top in a chosen language, and each test slot creates its own, so no window is
 * shared between data rows. Two of the tests run in English and Arabic, compare labels with the
 * string catalogue of the same locale object the banner was given, and save a picture per
 * language.
 */
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "support/test_registry.h"
#include "widgets/message_bar.h"
#include "widgets/offline_banner.h"
#include "widgets/patients/portal_logins_notice.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

// What the window's offline banner tells: when the window is offline, and what became of the work it kept
// during a cut (logins made for patients registered meanwhile, writes the server refused).
namespace {

// Missing parent folders are created too, and a folder that is already there is fine. One that
// could not be made shows up as a failed save() in the calling test.
QString screenshotFolder()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/offline_banner");
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class OfflineBannerTest : public QObject {
    Q_OBJECT

    struct Window {
        QWidget root;
        l10n::LocaleProvider locale;
        widgets::OfflineBanner* banner = nullptr;
        explicit Window(const QString& language = QStringLiteral("en"))
        {
            // The language is set before the banner is built, so the banner is constructed with a
            // locale and a root direction that already match the row under test.
            locale.setLocale(language);
            root.setLayoutDirection(locale.strings().direction());
            auto* column = new QVBoxLayout(&root);
            banner = new widgets::OfflineBanner(cloud::Database(), locale, &root);
            column->addWidget(banner);
            column->addWidget(new QLabel(QStringLiteral("page"), &root), 1);
            root.resize(900, 600);
            root.show();
        }
    };

    // Numbers the logins from first, so that each can be told apart: registered(1, 5) gives p1 to
    // p5, the first with "Patient 1" and "pass-1".
    static QList<services::MadePortalLogin> registered(int first, int count)
    {
        QList<services::MadePortalLogin> logins;
        for (int i = first; i < first + count; ++i) {
            const QString n = QString::number(i);
            logins.append({QStringLiteral("p") + n, QStringLiteral("Patient ") + n,
                           QStringLiteral("075012345") + n, QStringLiteral("pass-") + n});
        }
        return logins;
    }

    // A row per language the screenshots are looked at in.
    static void inEnglishAndArabic()
    {
        // The tests fetch this column by name, so the name here and the one in their QFETCH must
        // stay the same.
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }

private slots:
    // Where the probe's snapshots came from, in order, and whether the banner shows at once or after its wait:
    // a window that never reached the server says so from its first snapshot.
    void showsAtOnceOnlyWhenTheServerWasNeverReached_data()
    {
        QTest::addColumn<QList<bool>>("fromCache");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("waiting");
        QTest::newRow("started during a cut") << QList<bool>{true} << true << false;
        // The first snapshot comes from the server and the second from the cache: the banner is
        // then waiting but not yet offline, and must still be hidden.
        QTest::newRow("a drop after the server answered") << QList<bool>{false, true} << false << true;
        QTest::newRow("back after an offline start") << QList<bool>{true, false} << false << false;
    }
    void showsAtOnceOnlyWhenTheServerWasNeverReached()
    {
        QFETCH(QList<bool>, fromCache);
        QFETCH(bool, offline);
        QFETCH(bool, waiting);
        Window window;
        for (bool cached : fromCache)
            window.banner->snapshotServed(cached);
        QCOMPARE(window.banner->isOffline(), offline);
        QCOMPARE(window.banner->isVisible(), offline);
        QCOMPARE(window.banner->isWaiting(), waiting);
    }

    // Logins made once the server is back come in one notice that waits for nobody; a later batch joins it.
    void portalLoginsComeInOneNoticeThatWaitsForNobody_data() { inEnglishAndArabic(); }
    void portalLoginsComeInOneNoticeThatWaitsForNobody()
    {
        QFETCH(QString, language);
        Window window(language);
        window.banner->pendingPortalLoginsMade(registered(1, 5));
        auto notices = window.root.findChildren<widgets::PortalLoginsNotice*>();
        QCOMPARE(notices.size(), 1);
        widgets::PortalLoginsNotice* notice = notices.first();
        QVERIFY(notice->isVisible());
        QVERIFY(!notice->isModal());
        QCOMPARE(notice->logins().size(), 5);
        QStringList shown;
        for (const QLabel* label : notice->findChildren<QLabel*>(QStringLiteral("portalLoginPassword")))
            shown << label->text();
        QCOMPARE(shown.size(), 5);
        // Only the end is compared, which leaves room for wording in front of the password.
        QVERIFY(shown.first().endsWith(QStringLiteral("pass-1")));

        // This login carries no password, so its line is expected to show the kept-password text
        // instead.
        services::MadePortalLogin existing{QStringLiteral("p9"), QStringLiteral("Rawa"), QStringLiteral("0750000009"),
                                           std::nullopt};
        window.banner->pendingPortalLoginsMade({existing});
        QCOMPARE(window.root.findChildren<widgets::PortalLoginsNotice*>().size(), 1);
        QCOMPARE(notice->logins().size(), 6);
        // The earlier lookup predates the second batch, so the labels are fetched again; the line
        // of the login just added is expected last.
        const QList<QLabel*> lines = notice->findChildren<QLabel*>(QStringLiteral("portalLoginPassword"));
        QCOMPARE(lines.last()->text(), window.locale.strings().portalLoginKeptPassword());
        QVERIFY(QTest::qWaitForWindowExposed(notice));
        QVERIFY(notice->grab().save(screenshotFolder() + QStringLiteral("/portal_logins_") + language + QStringLiteral(".png")));
    }

    // A kept write the server refused says what was not stored, not "Something went wrong".
    void aRefusedKeptWriteSaysWhatWasNotStored_data() { inEnglishAndArabic(); }
    void aRefusedKeptWriteSaysWhatWasNotStored()
    {
        QFETCH(QString, language);
        Window window(language);
        window.banner->snapshotServed(true);
        // Four refused paths of three kinds: p1 and p2 are both patients, while
        // patients/p1/visits/v1 must be reported as a visit although its path also starts with
        // patients.
        window.banner->keptWritesRefused(
            {QStringLiteral("patients/p1"), QStringLiteral("queue/q1"), QStringLiteral("patients/p1/visits/v1"),
             QStringLiteral("patients/p2")});
        const widgets::MessageBar* bar = widgets::MessageBar::current(&window.root);
        QVERIFY(bar);
        const l10n::AppStrings& s = window.locale.strings();
        QVERIFY(bar->text().contains(s.keptKindPatients()));
        QVERIFY(bar->text().contains(s.keptKindQueue()));
        QVERIFY(bar->text().contains(s.keptKindVisits()));
        // None of the four paths may be reported under the "other" kind.
        QVERIFY(!bar->text().contains(s.keptKindOther()));
        QVERIFY(bar->text() != s.somethingWentWrong());
        QVERIFY(QTest::qWaitForWindowExposed(&window.root));
        QVERIFY(window.root.grab().save(screenshotFolder() + QStringLiteral("/refused_") + language + QStringLiteral(".png")));
    }
};

ORVANE_TEST(OfflineBannerTest)
#include "offline_banner_test.moc"
