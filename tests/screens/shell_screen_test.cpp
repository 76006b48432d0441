/*
 * Drives a whole ShellScreen with clicks, keys, resizes, language changes and published switches,
 * then reads back the selection, the hosted page and the sidebar. Before each test or data row
 * init makes a cloud app, a locale and known switch values; a shell lives inside its test and is
 * gone before cleanup deletes what it was built on. Answers to dialogs are queued before the
 * action that opens them. A sidebar pointer holds only until something other than the selection
 * changes, so tests ask the shell for the sidebar again after such a change.
 */
#include "branding/app_colors.h"
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "screens/queue/current_patient_screen.h"
#include "screens/queue/queue_screen.h"
#include "screens/settings/leave_settings_dialog.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/shell_page_host.h"
#include "screens/shell/shell_screen.h"
#include "support/dialogs.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "support/wait_for.h"
#include "utils/readable_ink.h"
#include "widgets/back_bar.h"
#include "widgets/clinic_logo.h"
#include "widgets/confirm_dialog.h"
#include "widgets/offline_banner.h"
#include "widgets/queue_display_launcher.h"
#include "widgets/sidebar.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using screens::ShellPage;
using screens::ShellScreen;

namespace {

models::AppUser makeUser(const QString& role, const QString& name = QStringLiteral("Dana Aziz"))
{
    models::AppUser user;
    user.id = QStringLiteral("uid-") + role;
    user.role = role;
    user.displayName = name;
    user.email = role + QStringLiteral("@clinic.test");
    return user;
}

// Answers the next confirmation dialog with yes or no once it is shown.
void answerNextConfirm(bool yes)
{
    // The zero timer fires on the next pass of the event loop, a dialog's own loop included. With
    // no visible dialog yet it queues itself again, so a call has to be followed by something that
    // opens one; otherwise it stays pending and answers a later dialog.
    QTimer::singleShot(0, [yes] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<widgets::ConfirmDialog*>(w); dialog && dialog->isVisible()) {
                (yes ? dialog->confirmButton() : dialog->cancelButton())->click();
                // One call answers one dialog, and the polling ends here.
                return;
            }
        }
        answerNextConfirm(yes);
    });
}

} // namespace

class ShellScreenTest : public QObject {
    Q_OBJECT
private:
    // Made in init and deleted in cleanup. Shells are built on it and follow its changes, so it
    // has to outlive them.
    l10n::LocaleProvider* m_locale = nullptr;
    cloud::Database m_db;

    // The default size gives the wide layout with the sidebar; 700 by 900 gives the compact one.
    std::unique_ptr<ShellScreen> makeShell(const QString& role, QSize size = QSize(1280, 800),
                                           std::function<void()> onLogout = {},
                                           ShellScreen::SignOut signOut = {})
    {
        // The constructor takes the sign-out action before the logout callback, the other way
        // round from this helper.
        auto shell = std::make_unique<ShellScreen>(makeUser(role), *m_locale, m_db, std::move(signOut),
                                                   std::move(onLogout));
        // Resized before it is shown, so the first layout is already the one for this size.
        shell->resize(size);
        shell->show();
        return shell;
    }

private slots:
    void init()
    {
        cloud::CloudOptions options;
        options.projectId = QStringLiteral("shell-test");
        options.apiKey = QStringLiteral("k");
        options.appId = QStringLiteral("a");
        m_db = cloud::CloudApp::initializeApp(options).database();
        m_locale = new l10n::LocaleProvider;
        m_locale->setLocale(QStringLiteral("en"));
        // The flags are static and keep what an earlier test left in them. With procedures off the
        // quick switch has no effect, so an admin lands on the current patient.
        ClinicFeatures::proceduresEnabled = false;
        ClinicFeatures::quickProcedureEnabled = true;
        ClinicFeatures::receptionFullAccess = false;
        // Called once all the flags are set, as the tests below do when an open shell has to
        // follow a change.
        ClinicFeatures::published();
    }
    void cleanup()
    {
        delete m_locale;
        // Lets go of the database handle before the apps behind it are deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    // 767 and 768 at the same height pin the width limit to one pixel. The square row shows that a
    // window well over that width can still be compact because of its shape.
    void compactLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");
        QTest::newRow("square") << QSize(1000, 1000) << true;
        QTest::newRow("narrow") << QSize(767, 500) << true;
        QTest::newRow("wide enough") << QSize(768, 500) << false;
    }
    void compactLayout()
    {
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        QCOMPARE(ShellScreen::isCompact(size), compact);
    }

    void wideShellShowsSidebarWithMenuAndLanding()
    {
        auto shell = makeShell(QStringLiteral("admin"));
        QCOMPARE(shell->landingPage(), ShellPage::currentPatient);
        QVERIFY(!shell->compact());
        QCOMPARE(shell->sidebar()->objectName(), QStringLiteral("sidebar-expanded"));
        QVERIFY(shell->sidebar()->clinicLogo());
        QCOMPARE(shell->sidebar()->clinicLogo()->logoSize(), 40);
        // Seven entries, as procedures are switched off in init and both procedure entries are
        // left out.
        const auto items = shell->sidebar()->itemButtons();
        QCOMPARE(items.size(), 7); // currentPatient queue patients purchases reports settings staff
        QCOMPARE(items.at(0)->property("selected").toBool(), true);
        QVERIFY(shell->sidebar()->openWorkspaceButton());
        QVERIFY(shell->sidebar()->collapseButton());
        QVERIFY(qobject_cast<screens::CurrentPatientScreen*>(shell->pageHost()->page()));
        // The key is "shell-page", the page's name and a number, which is 0 in a new shell.
        QCOMPARE(shell->pageHost()->key(), QStringLiteral("shell-page-currentPatient-0"));
    }

    // The clinic's name keeps to one line while a size of the sidebar's two allows it; a name too long for
    // one line at the smaller size takes two, the second ending in an ellipsis.
    void clinicNameKeepsToOneLineWhenItCan_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("lines");
        // 22 and 15 are the large and the small pixel size of the name at text size 1.
        QTest::newRow("short, large") << "Nova" << 22 << 1;
        QTest::newRow("wraps large, fits smaller") << "MWM Dental Hub" << 15 << 1;
        QTest::newRow("too long for one line") << "Al-Rahma Specialist Dental and Orthodontic Centre" << 15 << 2;
    }
    void clinicNameKeepsToOneLineWhenItCan()
    {
        QFETCH(QString, name);
        QFETCH(int, pixelSize);
        QFETCH(int, lines);
        auto shell = makeShell(QStringLiteral("admin"));
        shell->setClinicName(name);
        QLabel* label = shell->sidebar()->clinicNameLabel();
        // Polled, as the size may be fitted to the label's width only after the layout has run.
        QTRY_COMPARE(label->font().pixelSize(), pixelSize);
        const int lineHeight = label->fontMetrics().lineSpacing();
        // Adding half a line rounds to the nearest whole count: with lines of 18 px, a height of
        // 20 gives 29 / 18 = 1 and a height of 36 gives 45 / 18 = 2.
        QCOMPARE((label->heightForWidth(label->width()) + lineHeight / 2) / lineHeight, lines);
        // U+2026 is the ellipsis; it has to be there with two lines and missing with one.
        QCOMPARE(label->text().contains(QChar(0x2026)), lines == 2);
    }

    // A larger text size never shows the clinic's name smaller than text size 1 does.
    void clinicNameGrowsWithTheTextSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("short") << "Nova";
        QTest::newRow("one line large at text size 1 only") << "Shifa Clinic";
        QTest::newRow("wraps large, fits smaller") << "MWM Dental Hub";
        QTest::newRow("long") << "Al-Rahma Specialist Dental and Orthodontic Centre";
    }
    void clinicNameGrowsWithTheTextSize()
    {
        QFETCH(QString, name);
        const testing_support::TextScaleScope theme;
        // Index 0 is text size 1 and index 1 is 1.35; the shell is built anew for each, after the
        // scale is applied.
        QList<int> sizes;
        for (const double scale : { 1.0, 1.35 }) {
            testing_support::TextScaleScope::apply(scale);
            auto shell = makeShell(QStringLiteral("admin"));
            shell->setClinicName(name);
            QLabel* label = shell->sidebar()->clinicNameLabel();
            QTRY_VERIFY(label->width() > 0);
            // Lets work queued by the layout finish before the font is read.
            QCoreApplication::processEvents();
            sizes << label->font().pixelSize();
        }
        // A name shown at 22 px that fits no more at 1.35 must not drop to the small size, 15 x
        // 1.35 or about 20 px. Equal sizes pass.
        QVERIFY2(sizes.at(1) >= sizes.at(0), qPrintable(QStringLiteral("%1 px at 1.35, %2 px at 1").arg(sizes.at(1)).arg(sizes.at(0))));
    }

    void compactShellHasBarAndDrawerWithoutCollapse()
    {
        auto shell = makeShell(QStringLiteral("receptionist"), QSize(700, 900));
        QVERIFY(shell->compact());
        QVERIFY(!shell->isDrawerOpen());
        QVERIFY(!shell->sidebar()->collapseButton());
        shell->openDrawer();
        QVERIFY(shell->isDrawerOpen());
        // Choosing an item closes the drawer.
        shell->sidebar()->itemButtons().at(1)->click();
        QVERIFY(!shell->isDrawerOpen());
        // With procedures off, reception's menu is queue, patients, purchases, settings, so entry
        // 1 is patients.
        QCOMPARE(shell->selected(), ShellPage::patients);
    }

    // A change of selection alone moves it in the kept sidebar: the rows fade over, the list keeps its scroll
    // position and the display launcher its settings stream. A sidebar built anew shows the end state at once.
    void choosingAnItemKeepsTheSidebarAndFadesOver()
    {
        auto shell = makeShell(QStringLiteral("admin"));
        widgets::Sidebar* sidebar = shell->sidebar();
        widgets::QueueDisplayLauncher* launcher = sidebar->displayLauncher();
        QVERIFY(launcher);
        // Entry 2 of the admin's menu is patients; entry 0, the landing page, is the one it fades
        // from.
        sidebar->itemButtons().at(2)->click();
        QCOMPARE(shell->selected(), shell->menu().at(2));
        QCOMPARE(shell->sidebar(), sidebar);
        QCOMPARE(shell->sidebar()->displayLauncher(), launcher);
        // Read straight after the click, before the animation has had time to run. The selected
        // flag has already moved, while selectedness, which goes from 0 to 1, still favours the
        // old row.
        const auto rows = sidebar->itemButtons();
        QVERIFY(rows.at(2)->isSelected());
        QVERIFY(!rows.at(0)->isSelected());
        QVERIFY(rows.at(0)->selectedness() > 0.5);
        QVERIFY(rows.at(2)->selectedness() < 0.5);
        // One value per entry, with the 1 at patients.
        const QList<qreal> end{0, 0, 1, 0, 0, 0, 0};
        QTRY_COMPARE(sidebar->selectedness(), end);
        // Opening a page from code, with a page to go back to, has to keep the sidebar just as a
        // click does.
        shell->_open(ShellPage::queue, ShellPage::patients);
        QCOMPARE(shell->sidebar(), sidebar);
        QVERIFY(sidebar->itemButtons().at(int(shell->menu().indexOf(ShellPage::queue)))->isSelected());

        shell->sidebar()->collapseButton()->click();
        // From here the old pointer is only compared, not used.
        QVERIFY(shell->sidebar() != sidebar);
        QCOMPARE(shell->sidebar()->objectName(), QStringLiteral("sidebar-collapsed"));
        // Compared without waiting: the new sidebar starts with the queue, entry 1, fully selected
        // and no fade.
        QCOMPARE(shell->sidebar()->selectedness(), QList<qreal>({0, 1, 0, 0, 0, 0, 0}));
    }

    // Whatever else the sidebar shows builds a new one, what follows the reception full-access switch too.
    void otherChangesBuildANewSidebar_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("change");
        QTest::newRow("language") << QStringLiteral("admin") << QStringLiteral("language");
        QTest::newRow("collapse") << QStringLiteral("admin") << QStringLiteral("collapse");
        QTest::newRow("reception full access") << QStringLiteral("receptionist") << QStringLiteral("full access");
    }
    void otherChangesBuildANewSidebar()
    {
        QFETCH(QString, role);
        QFETCH(QString, change);
        auto shell = makeShell(role);
        widgets::Sidebar* sidebar = shell->sidebar();
        // Switches published unchanged keep it.
        ClinicFeatures::published();
        QCOMPARE(shell->sidebar(), sidebar);
        if (change == QStringLiteral("language")) {
            m_locale->setLocale(QStringLiteral("ar"));
        } else if (change == QStringLiteral("collapse")) {
            sidebar->collapseButton()->click();
        } else {
            ClinicFeatures::receptionFullAccess = true;
            ClinicFeatures::published();
        }
        QVERIFY(shell->sidebar() != sidebar);
        // A receptionist with full access carries the admin's label, which the kept sidebar would
        // not show.
        if (change == QStringLiteral("full access"))
            QCOMPARE(shell->sidebar()->roleBadgeLabel()->text(), m_locale->strings().admin());
    }

    void collapseToggleSwitchesForm()
    {
        auto shell = makeShell(QStringLiteral("doctor"));
        shell->sidebar()->collapseButton()->click();
        // The sidebar is fetched again for each check, as every collapse or expand replaces it.
        QTRY_COMPARE(shell->sidebar()->objectName(), QStringLiteral("sidebar-collapsed"));
        QCOMPARE(shell->sidebar()->width(), widgets::Sidebar::kCollapsedWidth);
        shell->sidebar()->collapseButton()->click();
        QTRY_COMPARE(shell->sidebar()->objectName(), QStringLiteral("sidebar-expanded"));
    }

    // The sidebar's own buttons reached with Tab show a light mark on the dark sidebar (the theme's mark is
    // dark); the light open-workspace button's ring stands apart from its fill with the sidebar between.
    void sidebarButtonsShowTheFocus()
    {
        auto shell = makeShell(QStringLiteral("admin"));
        // Keyboard focus is given only inside an active window, so without this the focus checks
        // below could not pass.
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
        widgets::Sidebar* sidebar = shell->sidebar();
        // Whether the pixels across a button's start edge (outermost first) read against the sidebar.
        const auto edge = [sidebar](QToolButton* button) {
            // Draws the sidebar as it is now, so each call sees the current focus. Widget
            // positions are used as image pixels, which fits a device pixel ratio of 1.
            const QImage image = sidebar->grab().toImage();
            const QPoint at = button->mapTo(sidebar, QPoint(0, button->height() / 2));
            QList<bool> light;
            // Four samples, at 1, 3, 5 and 7 pixels in from the left edge at mid height; a
            // contrast of 3.0 or more with the sidebar counts as light.
            for (int x = 1; x <= 7; x += 2)
                light << (utils::contrastRatio(image.pixelColor(at.x() + x, at.y()), AppColors::sidebarBackground)
                    >= 3.0);
            return light;
        };
        for (QToolButton* button : { sidebar->collapseButton(), sidebar->logoutButton() }) {
            // Focus goes to a menu entry first, so the button is seen without its mark before it
            // is seen with it. A mark drawn all the time would fail here.
            sidebar->itemButtons().at(0)->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(!button->hasFocus());
            QVERIFY2(!edge(button).at(0), qPrintable(button->objectName()));
            button->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(button->hasFocus());
            QVERIFY2(edge(button).at(0), qPrintable(button->objectName()));
        }
        QToolButton* workspace = sidebar->openWorkspaceButton();
        workspace->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(workspace->hasFocus());
        const QList<bool> ring = edge(workspace);
        // Light at 1 pixel and dark at 3: the ring, then the gap. A light fill reaching the edge
        // would make both light.
        QVERIFY(ring.at(0) && !ring.at(1));
    }

    // At the largest text size the clinic's name, the role, the user's name and e-mail grow with the rest; in
    // the sidebar's fixed width a name too long for it ends in an ellipsis and reads whole in its tooltip, and a
    // clinic's name too long for one line keeps its second.
    void sidebarTextsGrowWithTheTextSize()
    {
        const testing_support::TextScaleScope theme;
        const QString longName = QStringLiteral("Shilan Abdulrahman Mohammed Barzani");
        QList<QList<int>> sizes;
        for (const double scale : { 1.0, 1.35 }) {
            theme.apply(scale);
            models::AppUser user = makeUser(QStringLiteral("admin"), longName);
            user.email = QStringLiteral("shilan.abdulrahman.barzani@clinic.test");
            // Built here and not with makeShell, which has no way to pass a name and e-mail of its
            // own.
            ShellScreen shell(user, *m_locale, m_db, {}, {});
            // An Arabic name in the English sidebar: its script draws taller lines than the interface font's.
            const QString clinic = QStringLiteral("عيادة الدكتور عبد الله التخصصية");
            shell.setClinicName(clinic);
            shell.resize(1280, 800);
            shell.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shell));
            widgets::Sidebar* sidebar = shell.sidebar();
            QTRY_VERIFY(sidebar->userNameLabel()->isVisible());
            // The width is the same at both scales, which is why longer texts have to be cut and
            // not the sidebar widened.
            QCOMPARE(sidebar->width(), int(widgets::Sidebar::kExpandedWidth));
            // The order is the same in both passes, so equal indexes below are the same label at
            // the two scales.
            sizes << QList<int> { sidebar->clinicNameLabel()->font().pixelSize(),
                sidebar->roleBadgeLabel()->font().pixelSize(), sidebar->userNameLabel()->font().pixelSize(),
                sidebar->emailLabel()->font().pixelSize() };
            // The clinic's name in two lines, the second not lost.
            QLabel* name = sidebar->clinicNameLabel();
            // The height the text needs must fit in the height the label was given, or the second
            // line would be clipped.
            QTRY_VERIFY(name->heightForWidth(name->width()) <= name->height());
            const QStringList lines = name->text().split(QLatin1Char('\n'));
            // The name is either shown unchanged or split by a line break into exactly two parts,
            // the second not empty.
            QVERIFY2(name->text() == clinic || (lines.size() == 2 && !lines.at(1).isEmpty()), qPrintable(name->text()));
            for (QLabel* label : { sidebar->userNameLabel(), sidebar->emailLabel() }) {
                const QString whole = label == sidebar->emailLabel() ? user.email : longName;
                // Worked out from the label's own font and width, so the expected result follows
                // the fonts of the machine the test runs on.
                const bool cut = label->fontMetrics().horizontalAdvance(whole) > label->contentsRect().width();
                // Shortened exactly when it does not fit: a cut that was not needed fails as well
                // as a missing one.
                QCOMPARE(label->text() == whole, !cut);
                if (cut)
                    QCOMPARE(label->toolTip(), whole);
            }
        }
        // 1.3 and not 1.35 leaves room for whole pixels: 22 px grows to 29.7, which may end as 29
        // or 30, and the limit is 28.6 rounded to 29.
        for (qsizetype i = 0; i < sizes.at(0).size(); ++i)
            QVERIFY2(sizes.at(1).at(i) >= qRound(sizes.at(0).at(i) * 1.3), qPrintable(QString::number(i)));
    }

    // A page chosen from the keys in the sidebar: the focus stays on its entry, and Tab goes on from there.
    void sidebarEntryKeepsTheFocus()
    {
        auto shell = makeShell(QStringLiteral("admin"));
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
        // These pointers stay good after the key press because a change of selection keeps the
        // sidebar.
        const auto items = shell->sidebar()->itemButtons();
        items.at(1)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(items.at(1)->hasFocus());
        // Space presses the focused button, the same as a click.
        QTest::keyClick(items.at(1), Qt::Key_Space);
        QCOMPARE(shell->selected(), shell->menu().at(1));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(items.at(1)));
        QTest::keyClick(items.at(1), Qt::Key_Tab);
        // Focus lost in the page change would make Tab start somewhere else.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(items.at(2)));
    }

    // Choosing reports again reloads it; choosing the queue again leaves it.
    void choosingAgainReloadsOnlyMoneyProceduresReports()
    {
        auto shell = makeShell(QStringLiteral("admin"));
        // Looked up by page, since the position in the menu depends on the role and the switches.
        const int queue = int(shell->menu().indexOf(ShellPage::queue));
        const int reports = int(shell->menu().indexOf(ShellPage::reports));
        shell->selectMenuIndex(queue);
        QWidget* queuePage = shell->pageHost()->page();
        shell->selectMenuIndex(queue);
        QCOMPARE(shell->pageHost()->page(), queuePage);
        shell->selectMenuIndex(reports);
        const QString key = shell->pageHost()->key();
        shell->selectMenuIndex(reports);
        // Compared by key and not by widget address, because a new page could be given the address
        // of the old one.
        QVERIFY(shell->pageHost()->key() != key);
    }

    // Leaving the settings page with a change not saved asks first; staying keeps the page and the change.
    void leavingSettingsWithChangesAsks()
    {
        using Leave = screens::LeaveSettingsDialog;
        auto shell = makeShell(QStringLiteral("admin"));
        shell->selectMenuIndex(int(shell->menu().indexOf(ShellPage::settings)));
        auto* settings = qobject_cast<screens::SettingsScreen*>(shell->pageHost()->page());
        QVERIFY(settings);
        // The price is typed only after loading has ended, so that it stands as a change over the
        // loaded settings.
        QTRY_VERIFY(!settings->isLoading());
        auto* price = settings->findChild<QLineEdit*>(QStringLiteral("settings-visit-price"));
        QVERIFY(price);
        price->setText(QStringLiteral("15000"));
        const int queue = int(shell->menu().indexOf(ShellPage::queue));
        // Queued before the menu choice that opens the dialog; the second choice needs an answer
        // of its own.
        testing_support::onNextDialog<Leave>([](Leave* d) { d->stayButton()->click(); });
        shell->selectMenuIndex(queue);
        QCOMPARE(shell->shownPage(), ShellPage::settings);
        // The same widget, not a new settings page, which would have lost the typed price.
        QCOMPARE(shell->pageHost()->page(), static_cast<QWidget*>(settings));
        QCOMPARE(price->text(), QStringLiteral("15000"));
        testing_support::onNextDialog<Leave>([](Leave* d) { d->discardButton()->click(); });
        shell->selectMenuIndex(queue);
        QCOMPARE(shell->shownPage(), ShellPage::queue);
    }

    void closingTheWindowWithSettingsChangesAsks_data()
    {
        QTest::addColumn<QString>("answer"); // empty: nothing is changed, nothing asked
        // How the window ends up, not what close() returns: leaving without saving is first
        // refused too and closes later.
        QTest::addColumn<bool>("closes");
        QTest::newRow("no change") << QString() << true;
        QTest::newRow("stay") << QStringLiteral("stay") << false;
        QTest::newRow("leave without saving") << QStringLiteral("discard") << true;
    }

    void closingTheWindowWithSettingsChangesAsks()
    {
        using Leave = screens::LeaveSettingsDialog;
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        auto shell = makeShell(QStringLiteral("admin"));
        shell->selectMenuIndex(int(shell->menu().indexOf(ShellPage::settings)));
        auto* settings = qobject_cast<screens::SettingsScreen*>(shell->pageHost()->page());
        QVERIFY(settings);
        QTRY_VERIFY(!settings->isLoading());
        auto* price = settings->findChild<QLineEdit*>(QStringLiteral("settings-visit-price"));
        QVERIFY(price);
        if (answer.isEmpty()) {
            // With nothing changed, close() goes through at once and no dialog is left open.
            QVERIFY(shell->close());
            QVERIFY(!QApplication::activeModalWidget());
            return;
        }
        price->setText(QStringLiteral("15000"));
        // Set by reference from the dialog's answer, so the test waits for it below while the
        // variable is still alive.
        bool asked = false;
        testing_support::onNextDialog<Leave>([&asked, answer](Leave* d) {
            asked = true;
            if (answer == QLatin1String("stay"))
                d->stayButton()->click();
            else
                d->discardButton()->click();
        });
        // With a change pending the close is refused at first, whichever answer follows; the
        // window closes by itself once discarding is chosen.
        QVERIFY(!shell->close());
        QVERIFY(shell->isVisible());
        QTRY_VERIFY(asked);
        if (closes) {
            QTRY_VERIFY(!shell->isVisible());
        } else {
            // Waits for the dialog to go, so the checks below see the state after the answer.
            QTRY_VERIFY(!QApplication::activeModalWidget());
            QVERIFY(shell->isVisible());
            QCOMPARE(shell->pageHost()->page(), static_cast<QWidget*>(settings));
            QCOMPARE(price->text(), QStringLiteral("15000"));
        }
    }

    void backBarReturnsToQueueOnFirstTab()
    {
        auto shell = makeShell(QStringLiteral("receptionist"));
        // The second argument is the page the back bar returns to, here the queue.
        shell->_open(ShellPage::patients, ShellPage::queue);
        QVERIFY(shell->backBar());
        QCOMPARE(shell->backBar()->button()->toolTip(), m_locale->strings().backTo(m_locale->strings().queue()));
        shell->backBar()->button()->click();
        QCOMPARE(shell->selected(), ShellPage::queue);
        QCOMPARE(shell->queueTab(), 0);
        // Polled, as the bar may be taken away a little after the page has changed.
        QTRY_VERIFY(!shell->backBar());
    }

    void switchOffShowsLandingAndKeepsSelection()
    {
        // Switched on before the shell is built, so that procedures can be opened at all.
        ClinicFeatures::proceduresEnabled = true;
        ClinicFeatures::published();
        auto shell = makeShell(QStringLiteral("doctor"));
        shell->_open(ShellPage::procedures);
        QCOMPARE(shell->shownPage(), ShellPage::procedures);
        ClinicFeatures::proceduresEnabled = false;
        ClinicFeatures::published();
        QCOMPARE(shell->selected(), ShellPage::procedures);
        // Splits the key at the dashes: in "shell-page-procedures-0" part 2, counted from 0, is
        // the page's name.
        QCOMPARE(shell->pageHost()->key().section('-', 2, 2), screens::shellPageName(shell->landingPage()));
        ClinicFeatures::proceduresEnabled = true;
        ClinicFeatures::published();
        // The page comes back without being chosen again, because the selection was kept.
        QCOMPARE(shell->pageHost()->key().section('-', 2, 2), QStringLiteral("procedures"));
    }

    // A page hidden from the menu shows nothing when reached by another route.
    void hiddenPageShowsNothing()
    {
        auto shell = makeShell(QStringLiteral("receptionist"));
        shell->_open(ShellPage::staff);
        // The host still holds a page widget, but an empty one: the refusal is a blank page and
        // not a missing one.
        QVERIFY(shell->pageHost()->page()->children().isEmpty());
    }

    void workspaceRouteOrCurrentPatient()
    {
        auto shell = makeShell(QStringLiteral("doctor"));
        shell->_open(ShellPage::queue);
        // At this size the workspace does not open as a route of its own and the current patient
        // page is selected instead.
        shell->window()->resize(1000, 450);
        shell->_openWorkspace();
        QVERIFY(!shell->workspaceRoute());
        QCOMPARE(shell->selected(), ShellPage::currentPatient);
        shell->window()->resize(1280, 800);
        // Taken before the workspace opens, so opening and closing it together may raise the
        // number by one only.
        const int generation = shell->generation();
        shell->_openWorkspace();
        QVERIFY(shell->workspaceRoute());
        shell->closeWorkspace();
        QCOMPARE(shell->generation(), generation + 1);
    }

    void logoutAsksFirst()
    {
        // Declared before the shell, which holds callbacks that refer to both counters.
        int loggedOut = 0;
        int signOuts = 0;
        auto shell = makeShell(QStringLiteral("admin"), QSize(1280, 800), [&] { ++loggedOut; },
                               [&]() -> QCoro::Task<void> {
                                   ++signOuts;
                                   co_return;
                               });
        answerNextConfirm(false);
        shell->sidebar()->logoutButton()->click();
        // Answering no runs neither the sign-out nor the logout callback.
        QCOMPARE(signOuts, 0);
        QCOMPARE(loggedOut, 0);
        answerNextConfirm(true);
        shell->sidebar()->logoutButton()->click();
        // The sign-out is a coroutine, so the logout callback may run only after the click has
        // returned.
        QTRY_COMPARE(loggedOut, 1);
        QCOMPARE(signOuts, 1);
    }

    void failedSignOutStaysInShell()
    {
        int loggedOut = 0;
        auto shell = makeShell(QStringLiteral("admin"), QSize(1280, 800), [&] { ++loggedOut; },
                               []() -> QCoro::Task<void> {
                                   // The co_return after the throw is never reached, but it makes
                                   // the lambda a coroutine. The error then ends the awaited task,
                                   // where a plain function would throw at the call itself.
                                   throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("down"));
                                   co_return;
                               });
        answerNextConfirm(true);
        shell->sidebar()->logoutButton()->click();
        // Lets the failed sign-out run to its end; checked any earlier, a count of 0 would prove
        // nothing.
        QVERIFY(testing_support::settle(shell.get()));
        QCOMPARE(loggedOut, 0);
    }

    void languageChangeMirrorsAndRetranslates()
    {
        auto shell = makeShell(QStringLiteral("receptionist"));
        m_locale->setLocale(QStringLiteral("ar"));
        // The direction is checked at once, while the texts below are polled.
        QCOMPARE(shell->layoutDirection(), Qt::RightToLeft);
        QTRY_COMPARE(shell->sidebar()->itemButtons().at(0)->text(), m_locale->strings().queue());
        // Fetched after the language change, so the check holds whether the page was kept or built
        // anew.
        auto* page = qobject_cast<screens::QueueScreen*>(shell->pageHost()->page());
        QVERIFY(page);
        QTRY_COMPARE(page->layoutDirection(), Qt::RightToLeft);
    }
};

// The moc include below has to come after the class, as Q_OBJECT is used in a source file and not
// in a header.
ORVANE_TEST(ShellScreenTest)
#include "shell_screen_test.moc"
