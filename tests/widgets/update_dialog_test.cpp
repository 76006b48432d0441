/*
 * Runs the update check against a local web host whose manifest the test sets, and looks at what
 * appears on a bare screen widget: a message bar, a dialog or nothing. A test publishes an answer
 * first, then starts a check and waits for its task to finish before looking. The manual check
 * reports its outcome in these cases, while the automatic one stays silent on failure and on a
 * version it has already announced.
 */
#include "l10n/locale_provider.h"
#include "services/clinic_directory_fixture.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/message_bar.h"
#include "widgets/update_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace testing_support;
using widgets::MessageBar;
using widgets::UpdateDialog;

class UpdateDialogTest : public QObject {
    Q_OBJECT
    ClinicDirectoryFixture m_fx; // web host on loopback, program version 1.2.0
    std::unique_ptr<QWidget> m_screen;
    std::unique_ptr<l10n::LocaleProvider> m_locale;

    void publish(int status, const QString& version)
    {
        const QJsonObject manifest{{QStringLiteral("windows"), QJsonObject{{QStringLiteral("version"), version},
                                                                           {QStringLiteral("url"), QStringLiteral("https://downloads.example/o.exe")}}}};
        m_fx.medical.setResponse(QStringLiteral("/update.json"), jsonAnswer(manifest, status));
    }
    // Searches afresh on each call, so it gives null once the dialog is deleted, where a kept
    // pointer would dangle.
    UpdateDialog* dialog() { return m_screen->findChild<UpdateDialog*>(); }

private slots:
    void init()
    {
        m_fx.reset();
        m_locale = std::make_unique<l10n::LocaleProvider>();
        m_locale->setLocale(QStringLiteral("en"));
        m_screen = std::make_unique<QWidget>();
        m_screen->resize(900, 600);
        m_screen->show();
    }
    void cleanup()
    {
        // The screen goes before the locale whose raw pointer the checks were handed. Left to
        // member destruction the order would be the reverse, as m_locale is declared last.
        m_screen.reset();
        m_locale.reset();
    }

    void manualCheckAnswersEachWay()
    {
        const auto& en = m_locale->strings();
        publish(200, QStringLiteral("1.2.0"));
        testing_support::waitFor(UpdateDialog::checkForUpdateManually(m_screen.get(), m_locale.get()));
        QVERIFY(MessageBar::current(m_screen.get()));
        QCOMPARE(MessageBar::current(m_screen.get())->text(), en.upToDate());
        QVERIFY(!dialog());

        // The body still names a version above 1.2.0, so the failure message must come from the
        // 404 status and not from comparing versions.
        publish(404, QStringLiteral("9"));
        testing_support::waitFor(UpdateDialog::checkForUpdateManually(m_screen.get(), m_locale.get()));
        QCOMPARE(MessageBar::current(m_screen.get())->text(), en.updateCheckFailed());
        QCOMPARE(MessageBar::current(m_screen.get())->kind(), MessageBar::Kind::Error);

        publish(200, QStringLiteral("1.3.0"));
        testing_support::waitFor(UpdateDialog::checkForUpdateManually(m_screen.get(), m_locale.get()));
        QVERIFY(dialog());
        QCOMPARE(dialog()->findChild<QLabel*>(QStringLiteral("updateBody"))->text(), en.updateAvailableBody(QStringLiteral("1.3.0"), QStringLiteral("1.2.0")));
        dialog()->laterButton()->click();
        // Accepts either way of closing: the dialog is gone, or it is merely hidden.
        QVERIFY(!dialog() || !dialog()->isVisible());
    }

    void automaticNoticeShowsOncePerVersion()
    {
        publish(200, QStringLiteral("1.3.0"));
        testing_support::waitFor(UpdateDialog::checkForUpdateAndNotify(m_screen.get(), m_locale.get()));
        QVERIFY(dialog());
        // Removes the first notice so that a dialog found after the second check could only be a
        // new one.
        delete dialog();
        testing_support::waitFor(UpdateDialog::checkForUpdateAndNotify(m_screen.get(), m_locale.get()));
        QVERIFY(!dialog());

        publish(404, QStringLiteral("9"));
        testing_support::waitFor(UpdateDialog::checkForUpdateAndNotify(m_screen.get(), m_locale.get()));
        QVERIFY(!dialog());
        QVERIFY(!MessageBar::current(m_screen.get()));
    }

    void closedWindowGetsNothing()
    {
        publish(200, QStringLiteral("1.3.0"));
        auto task = UpdateDialog::checkForUpdateAndNotify(m_screen.get(), m_locale.get());
        // Destroys the window while the check is still pending. The task must finish without it,
        // and the version must not be recorded as announced, since nobody saw the notice.
        m_screen.reset();
        testing_support::waitFor(std::move(task));
        QCOMPARE(platform::PreferenceStore::instance().getString(QStringLiteral("update_notice_announced_version")), std::nullopt);
    }
};

ORVANE_TEST(UpdateDialogTest)
#include "update_dialog_test.moc"
