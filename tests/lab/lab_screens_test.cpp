/*
 * Drives the lab board, the clinics list and the add-clinic, order and result dialogs as real
 * widgets, with two cloud apps holding the orders. initTestCase writes five orders once and the
 * later slots only read them, so the expected counts and name lists all go back to those five. The
 * board gets its clinic list, and in one slot its result action, from injected callables, while
 * the orders come through each clinic's own app. The slots share one locale provider, so a slot
 * that switches language must set it back to English before it ends.
 */
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/storage/memory_secret_store.h"
#include "screens/lab/add_lab_clinic_dialog.h"
#include "screens/lab/lab_board_model.h"
#include "screens/lab/lab_card_delegate.h"
#include "screens/lab/lab_clinics_screen.h"
#include "screens/lab/lab_dashboard_screen.h"
#include "services/lab/lab_clinic_service.h"
#include "services/tenant_exception.h"
#include "support/settle.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/lab/lab_test_upload_dialog.h"
#include "widgets/lab/order_lab_test_dialog.h"
#include "widgets/pull_to_load.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScroller>
#include <QStackedWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

namespace ts = testing_support;
using screens::LabDashboardScreen;

namespace {

const QString kScreensLabPassword = QStringLiteral("secret-123");

// Fills a user in memory only and creates no account, which is enough where a screen or dialog
// just needs an id and a name.
models::AppUser staff(const QString& id, const QString& name, const QString& role = QStringLiteral("lab"))
{
    models::AppUser user;
    user.id = id;
    user.displayName = name;
    user.role = role;
    return user;
}

// Takes the list by value so that it lives in the coroutine frame; a reference could dangle if the
// task outlived the caller's list.
QCoro::Task<QList<models::LabClinic>> readyClinics(QList<models::LabClinic> clinics)
{
    co_return clinics;
}

QCoro::Task<void> nothingToWait()
{
    co_return;
}

} // namespace

class LabScreensTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Index 0 is the home clinic and index 1 is TWO; the slots pick clinics by these positions.
    QList<models::LabClinic> m_clinics;
    models::AppUser m_lab;
    // Today at 08:00, the base of the order times. The board opens on the current day, so the
    // orders have to be dated today to show up.
    QDateTime m_morning;

    // Creates a lab account in the given app, signs in with it and returns a clinic that points
    // back to the app by name. Each app has its own account, so the same lab has one uid per
    // clinic.
    models::LabClinic clinicOn(cloud::CloudApp& app, const QString& code, const QString& name, bool home)
    {
        const QString uid = ts::addStaff(app, QStringLiteral("lab@") + code + QStringLiteral(".test"), kScreensLabPassword,
                                         QStringLiteral("lab"), QStringLiteral("The lab"));
        // The sign-in is left in place, so later reads and writes through this app run as this lab
        // account.
        ts::waitFor(app.directory().signInWithEmailAndPassword(QStringLiteral("lab@") + code + QStringLiteral(".test"), kScreensLabPassword));
        models::LabClinic clinic;
        clinic.code = code;
        clinic.name = name;
        clinic.appName = app.name();
        clinic.uid = uid;
        clinic.isHome = home;
        return clinic;
    }
    // Writes one order straight into the clinic's database and waits for it. The patient id comes
    // from the clinic code, so TWO's orders are stored under patients/p-TWO/lab_tests.
    void order(const models::LabClinic& clinic, const QString& name, int minutes, const QString& status,
               std::optional<QString> labId = std::nullopt)
    {
        models::LabTest test;
        test.patientId = QStringLiteral("p-") + clinic.code;
        test.patientName = QStringLiteral("Patient of ") + clinic.code;
        test.testName = name;
        test.status = status;
        test.orderedAt = m_morning.addSecs(minutes * 60);
        // No argument means the clinic's own lab. An empty QString is still a value, so it stays
        // empty and makes an order addressed to no lab.
        test.labId = labId.value_or(clinic.uid);
        ts::waitFor(clinic.app()->database().collection(QStringLiteral("patients/%1/lab_tests").arg(test.patientId)).add(test.toMap()));
    }
    // Builds a dashboard for the given clinics and returns it once its first load has ended,
    // whether in a grid, an empty view or an error. Any loadClinics in sources is replaced; the
    // other callables pass through.
    std::unique_ptr<LabDashboardScreen> board(QList<models::LabClinic> clinics, LabDashboardScreen::Sources sources = {})
    {
        sources.loadClinics = [clinics](models::AppUser) { return readyClinics(clinics); };
        auto screen = std::make_unique<LabDashboardScreen>(m_lab, m_locale, std::move(sources));
        screen->resize(1280, 800);
        QElapsedTimer waited;
        waited.start();
        // The load needs a running event loop, which qWait provides. After 10 seconds the result
        // is null, so the caller's QVERIFY(screen) reports the failure in the test itself.
        while (screen->body() == LabDashboardScreen::Body::loading && waited.elapsed() < 10000)
            QTest::qWait(10);
        if (screen->body() == LabDashboardScreen::Body::loading)
            return nullptr;
        return screen;
    }
    // Keeps the model's row order, so comparing the list checks the sorting as well as the
    // filtering.
    QStringList shownNames(const LabDashboardScreen& screen) const
    {
        QStringList names;
        for (const screens::LabBoardEntry& e : screen.model()->entries())
            names.append(e.test.testName);
        return names;
    }
    // Puts the images beside the program's own folder, not under the working directory. The folder
    // is created first because saving a pixmap does not create missing directories.
    static QString shotPath(const QString& name)
    {
        QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/lab"));
        folder.mkpath(QStringLiteral("."));
        return folder.filePath(name + QStringLiteral(".png"));
    }

private slots:
    void initTestCase()
    {
        // Installed before the first app starts, so that whatever goes through the secret store
        // during the run stays in memory.
        platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
        m_morning = QDateTime(QDate::currentDate(), QTime(8, 0));
        // Each app gets its own fresh project id, so the two clinics share no data. The second app
        // is named by the service's own rule for the code TWO.
        cloud::CloudApp& home = cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()));
        cloud::CloudApp& two = cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()),
                                                              services::LabClinicService::appName(QStringLiteral("TWO")));
        m_clinics = {clinicOn(home, QStringLiteral("HOME"), QStringLiteral("Home clinic"), true),
                     clinicOn(two, QStringLiteral("TWO"), QStringLiteral("Second clinic"), false)};
        m_lab = staff(m_clinics[0].uid, QStringLiteral("The lab"));
        // The five orders fall between 08:10 and 08:50. Lipids is completed and the last belongs
        // to another lab, which leaves three pending: Crown at 08:40, Urea at 08:20 and CBC at
        // 08:10, newest first.
        order(m_clinics[0], QStringLiteral("CBC"), 10, QStringLiteral("pending"));
        // Addressed to no lab, yet expected on the board: such an order is open to the signed-in
        // lab too.
        order(m_clinics[1], QStringLiteral("Urea"), 20, QStringLiteral("pending"), QString());
        order(m_clinics[0], QStringLiteral("Lipids"), 30, QStringLiteral("completed"));
        order(m_clinics[1], QStringLiteral("Crown"), 40, QStringLiteral("pending"));
        // The newest order of all, but its lab id matches neither account, so it must appear in no
        // list and no count.
        order(m_clinics[1], QStringLiteral("Another lab's"), 50, QStringLiteral("pending"), QStringLiteral("other-lab"));
        m_locale.setLocale(QStringLiteral("en"));
    }
    void cleanupTestCase() { cloud::CloudApp::deleteAllApps(); }

    void boardReadsEveryClinicNewestFirst()
    {
        auto screen = board(m_clinics);
        QVERIFY(screen);
        QCOMPARE(screen->body(), LabDashboardScreen::Body::grid);
        // One chip more than there are clinics. Index 2 is the second clinic, as the counts after
        // the click below show.
        QCOMPARE(screen->clinicChips().size(), 3);
        // Tiles are taller when several clinics are on the board; with a single clinic the height
        // is 130.
        QCOMPARE(screen->tileHeight(), 152);
        QCOMPARE(screen->pendingButton()->text(), QStringLiteral("Pending (3)"));
        QCOMPARE(screen->completedButton()->text(), QStringLiteral("Completed (1)"));
        QCOMPARE(shownNames(*screen), (QStringList{"Crown", "Urea", "CBC"}));
        QVERIFY(screen->warning()->isHidden());
        QVERIFY(screen->todayButton()->isHidden());
        QVERIFY(screen->grab().save(shotPath(QStringLiteral("board_en_wide"))));
        screen->resize(600, 800);
        QVERIFY(screen->grab().save(shotPath(QStringLiteral("board_en_600"))));

        // One clinic's chip reads only that clinic; the completed choice lasts across loads.
        screen->setShowCompleted(true);
        // The spy is made before the click, so the signal of the load that the click starts cannot
        // be missed.
        QSignalSpy loaded(screen.get(), &LabDashboardScreen::loaded);
        screen->clinicChips()[2]->click();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        loaded.clear();
        // TWO holds Urea and Crown, both pending, while Lipids belongs to the home clinic. With
        // completed orders still chosen, the board therefore has nothing to show.
        QCOMPARE(screen->pendingButton()->text(), QStringLiteral("Pending (2)"));
        QCOMPARE(screen->completedButton()->text(), QStringLiteral("Completed (0)"));
        QCOMPARE(screen->body(), LabDashboardScreen::Body::empty);
        QCOMPARE(screen->emptyText()->text(), m_locale.strings().noCompletedYet());
        QVERIFY(screen->clinicChips()[2]->isChecked());
    }

    // Pulling the grid down past its top and letting go loads the day again, as the refresh button does; a
    // short drag (a slip of the hand on a tile) does not.
    void pullingTheGridDownLoadsIt()
    {
        auto screen = board(m_clinics);
        QVERIFY(screen);
        // The mouse events below need a window that is on screen, so the test waits until it is
        // exposed.
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        QWidget* viewport = screen->grid()->viewport();
        // Starts 20 pixels below the top and moves in ten steps, 16 ms apart: a distance of 20
        // passes through 2, 4, 6 and so on up to 20. The pauses give the scroller a timed gesture
        // to follow instead of one jump.
        const auto drag = [viewport](int distance) {
            const QPoint from(viewport->width() / 2, 20);
            QTest::mousePress(viewport, Qt::LeftButton, {}, from);
            for (int step = 1; step <= 10; ++step) {
                QTest::qWait(16);
                QTest::mouseMove(viewport, from + QPoint(0, distance * step / 10));
            }
            QTest::qWait(16);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, from + QPoint(0, distance));
        };
        // A pulled load shows the loading body; the board's own quiet re-reads (its change streams' first
        // answers may come at any time here) never leave the grid.
        auto* stack = screen->findChild<QStackedWidget*>();
        QVERIFY(stack);
        // Counts changes of the visible page. The short drag must cause none, while the long one
        // must bring up the loading page and then the grid.
        QSignalSpy bodies(stack, &QStackedWidget::currentChanged);
        drag(20);
        // The grid springs back and the scroll ends (when a pull would load); the load would answer at once.
        QTRY_COMPARE(QScroller::scroller(viewport)->state(), QScroller::Inactive);
        testing_support::drainEvents();
        QCOMPARE(bodies.size(), 0);
        // Created only after the short drag has settled, so no signal from before the long drag is
        // counted.
        QSignalSpy loaded(screen.get(), &LabDashboardScreen::loaded);
        // QScroller by default moves its content less than the pointer while overshooting, so the
        // drag covers three times the threshold to be sure of passing it.
        drag(widgets::kPullToLoadDistance * 3);
        QTRY_VERIFY_WITH_TIMEOUT(!bodies.isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty() && screen->body() == LabDashboardScreen::Body::grid, 10000);
        QCOMPARE(shownNames(*screen), (QStringList { "Crown", "Urea", "CBC" }));
    }

    void aFailingClinicIsNamed()
    {
        // Works on a copy, since the other slots rely on m_clinics staying as it was set up.
        QList<models::LabClinic> clinics = m_clinics;
        // No app of this name was ever initialized, so loading this clinic fails while the home
        // clinic still loads.
        clinics[1].appName = QStringLiteral("lab_clinic_CLOSED");
        // With the name empty, the warning and the error view have only the code to name the
        // clinic by.
        clinics[1].name.clear();
        clinics[1].code = QStringLiteral("CLOSED");
        auto screen = board(clinics);
        QVERIFY(screen);
        // One failing clinic does not empty the board: the home clinic's order is still listed,
        // with the warning beside it.
        QCOMPARE(shownNames(*screen), (QStringList{"CBC"}));
        QVERIFY(!screen->warning()->isHidden());
        QVERIFY(screen->warning()->text().contains(QStringLiteral("CLOSED")));

        // Only the failing clinic: the error view names it and offers a retry.
        QSignalSpy loaded(screen.get(), &LabDashboardScreen::loaded);
        screen->selectClinic(QStringLiteral("CLOSED"));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        loaded.clear();
        QCOMPARE(screen->body(), LabDashboardScreen::Body::failed);
        QCOMPARE(screen->errorText()->text(), QStringLiteral("CLOSED"));
    }

    void aSavedResultReloadsAndADayCanBeChosen()
    {
        int opened = 0;
        std::optional<models::LabClinic> given;
        LabDashboardScreen::Sources sources;
        // Replaces the result dialog and returns true, which the board takes as a saved result and
        // answers with a new load. The captured locals are declared before the screen, so they
        // outlive it.
        sources.openResult = [&](QWidget*, const l10n::AppStrings&, models::LabTest, std::optional<models::LabClinic> c) {
            ++opened;
            given = c;
            return true;
        };
        auto screen = board(m_clinics, sources);
        QVERIFY(screen);
        QSignalSpy loaded(screen.get(), &LabDashboardScreen::loaded);
        screen->openEntry(0);
        QCOMPARE(opened, 1);
        // Row 0 is the newest pending order, Crown, which belongs to TWO. The action must receive
        // the clinic the order came from, not the home clinic.
        QVERIFY(given && given->code == QStringLiteral("TWO"));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        loaded.clear();

        screen->selectDay(QDate(2024, 12, 31)); // before the first day: refused
        QCOMPARE(screen->day(), QDate::currentDate());
        screen->selectDay(QDate::currentDate().addDays(-1));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        loaded.clear();
        QVERIFY(!screen->todayButton()->isHidden());
        // No order is dated yesterday, so the view is empty and uses the text for a chosen date,
        // not the one for missing completed orders.
        QCOMPARE(screen->emptyText()->text(), m_locale.strings().noTestsForDate());
        screen->resetToToday();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        loaded.clear();
        QCOMPARE(screen->model()->rowCount(), 3);
    }

    void aLabOfOneClinicHasNoClinicBar()
    {
        auto screen = board({m_clinics[0]});
        QVERIFY(screen);
        QVERIFY(screen->clinicBar()->isHidden());
        QCOMPARE(screen->tileHeight(), 130);
        QCOMPARE(shownNames(*screen), (QStringList{"CBC"}));
    }

    // Runs the clinics screen with every action injected, once in Arabic and once in English, each
    // time on a new screen. The stored clinics are never changed, so both rounds start with two
    // cards.
    void clinicsScreenAddsAndRemoves()
    {
        QStringList removed;
        screens::LabClinicsScreen::Actions actions;
        actions.loadClinics = [this](models::AppUser) { return readyClinics(m_clinics); };
        actions.addClinic = [](QWidget*, const l10n::AppStrings&) {
            models::LabClinic third;
            third.code = QStringLiteral("THREE");
            return std::optional<models::LabClinic>(third);
        };
        // Answers yes at once; a modal question would hold up the test until somebody closed it.
        actions.confirmRemove = [](QWidget*, const l10n::AppStrings&, const models::LabClinic&) { return true; };
        actions.removeClinic = [&removed](QString code) {
            removed.append(code);
            return nothingToWait();
        };
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            m_locale.setLocale(language);
            screens::LabClinicsScreen screen(m_lab, m_locale, actions);
            screen.resize(900, 600);
            QTRY_VERIFY(!screen.isLoading());
            QCOMPARE(screen.cards().size(), 2);
            // The home clinic comes first, carries a badge and has no remove button, so it cannot
            // be unlinked from here.
            QVERIFY(screen.cards()[0]->findChild<QLabel*>(QStringLiteral("labClinicHomeBadge")));
            QVERIFY(!screen.cards()[0]->findChild<QWidget*>(QStringLiteral("labClinicRemove")));
            screen.addButton()->click();
            // Checked without waiting, because the injected addClinic answers synchronously and
            // the new card is there when the click returns.
            QCOMPARE(screen.cards().size(), 3);
            QCOMPARE(screen.shownClinics().last().code, QStringLiteral("THREE"));
            QVERIFY(screen.grab().save(shotPath(QStringLiteral("clinics_") + language)));
            auto* unlink = screen.cards()[1]->findChild<QAbstractButton*>(QStringLiteral("labClinicRemove"));
            QVERIFY(unlink);
            unlink->click();
            // Removal goes through a task, so the card count is polled. The removed list grows
            // over both rounds, which is why only its last entry is compared.
            QTRY_COMPARE(screen.cards().size(), 2);
            QCOMPARE(removed.last(), QStringLiteral("TWO"));
        }
        m_locale.setLocale(QStringLiteral("en"));
    }

    // The prefix of a failure picks the exception type and the rest becomes its message; a row
    // without a prefix raises a std::runtime_error. The second column is the text the dialog must
    // show for it.
    void addDialogFieldsAndFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        QTest::newRow("not a lab") << "lab:NOT_A_LAB" << s.notALabAccount();
        QTest::newRow("bad login") << "lab:BAD_LOGIN" << s.badLabLogin();
        QTest::newRow("already added") << "lab:ALREADY_ADDED" << s.clinicAlreadyAdded();
        // A code the dialog has no text for falls back to the connection error.
        QTest::newRow("other lab code") << "lab:ODD" << s.connectionError();
        QTest::newRow("unknown code") << "tenant:NOT_FOUND" << s.codeNotFound();
        QTest::newRow("invalid code") << "tenant:INVALID" << s.invalidCode();
        // Here the message carries detail after the code, and it still has to end as the
        // connection error.
        QTest::newRow("directory down") << "tenant:NETWORK: refused" << s.connectionError();
        QTest::newRow("anything else") << "other" << s.connectionError();
    }
    void addDialogFieldsAndFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        QStringList calls;
        // Records what the dialog hands over and then fails as the row asks, so one test covers
        // both the passed values and the shown message.
        screens::AddLabClinicDialog dialog(m_locale.strings(), nullptr,
                                           [&](QString code, QString email, QString password) -> QCoro::Task<models::LabClinic> {
                                               calls.append(code + QLatin1Char('|') + email + QLatin1Char('|') + password);
                                               if (failure.startsWith(QLatin1String("lab:")))
                                                   throw services::LabClinicException(failure.mid(4));
                                               if (failure.startsWith(QLatin1String("tenant:")))
                                                   throw services::TenantException(failure.mid(7));
                                               throw std::runtime_error("disk full");
                                               // Never reached, as each path above throws. It makes
                                               // the lambda a coroutine, so the exception travels
                                               // inside the task to whoever awaits it instead of
                                               // leaving the call directly.
                                               co_return models::LabClinic();
                                           });
        // Spaces and dots never reach the field, pasted or typed.
        QApplication::clipboard()->setText(QStringLiteral(" TW O.1\t"));
        dialog.codeField()->setFocus();
        dialog.codeField()->paste();
        QCOMPARE(dialog.codeField()->text(), QStringLiteral("TWO1"));
        // Typing follows the same rule as pasting: the dot is dropped, the x is kept, and its case
        // is left as typed.
        QTest::keyClicks(dialog.codeField(), QStringLiteral(".x"));
        QCOMPARE(dialog.codeField()->text(), QStringLiteral("TWO1x"));
        dialog.emailField()->setText(QStringLiteral(" lab@two.test "));
        // The connect step is awaited directly instead of through a button click, so the checks
        // run when it has really ended.
        ts::waitFor(dialog.connectClinic()); // no password: nothing happens
        QVERIFY(calls.isEmpty());
        QVERIFY(dialog.errorLabel()->isHidden());
        dialog.passwordField()->setText(QStringLiteral(" pw "));
        ts::waitFor(dialog.connectClinic());
        // Email and password arrive with their outer spaces; the dialog does not trim them before
        // the call.
        QCOMPARE(calls, QStringList{QStringLiteral("TWO1x| lab@two.test | pw ")});
        QCOMPARE(dialog.errorLabel()->text(), shown);
        // After a failure the dialog is ready for another try, with the password still in its
        // field.
        QVERIFY(!dialog.isConnecting());
        QCOMPARE(dialog.passwordField()->text(), QStringLiteral(" pw "));
    }

    void orderDialogChoosesTheLab()
    {
        const QList<models::AppUser> two = {staff(QStringLiteral("a"), QStringLiteral("Alpha lab")),
                                            staff(QStringLiteral("b"), QStringLiteral("Beta lab"))};
        {
            // With no labs to choose from, saving still works and the answer simply carries no lab
            // id.
            widgets::OrderLabTestDialog none({}, QString(), std::nullopt, m_locale.strings());
            none.textEdit()->setPlainText(QStringLiteral("\n  CBC\n Urea \n\n"));
            none.handleSave();
            QVERIFY(none.answer());
            // Only the outer white space of the whole text is cut. The space before Urea is inside
            // the text, so it stays.
            QCOMPARE(none.answer()->text, QStringLiteral("CBC\n Urea"));
            QVERIFY(!none.answer()->labId);
            QVERIFY(!none.cancelOrderButton());
        }
        {
            // A single lab is taken without asking, and both its id and its name reach the answer.
            widgets::OrderLabTestDialog one({two[1]}, QString(), std::nullopt, m_locale.strings());
            one.textEdit()->setPlainText(QStringLiteral("CBC"));
            one.handleSave();
            QCOMPARE(one.answer()->labId, std::optional<QString>(QStringLiteral("b")));
            QCOMPARE(one.answer()->labName, std::optional<QString>(QStringLiteral("Beta lab")));
        }
        {
            widgets::OrderLabTestDialog choose(two, QString(), std::nullopt, m_locale.strings());
            choose.textEdit()->setPlainText(QStringLiteral("CBC"));
            // With two labs nothing is preselected, so saving is refused: the error appears and no
            // answer is set.
            choose.handleSave();
            QVERIFY(!choose.answer());
            QCOMPARE(choose.labError()->text(), m_locale.strings().chooseLab());
            // Index 0 is Alpha lab itself and not a prompt row; choosing it clears the error at
            // once.
            choose.labChoice()->setCurrentIndex(0);
            QVERIFY(choose.labError()->text().isEmpty());
            choose.handleSave();
            QCOMPARE(choose.answer()->labId, std::optional<QString>(QStringLiteral("a")));
        }
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            m_locale.setLocale(language);
            // An existing text and lab id put the dialog in editing mode: the lab is preselected
            // by id and the order can be cancelled.
            widgets::OrderLabTestDialog editing(two, QStringLiteral("CBC\nUrea"), QStringLiteral("b"), m_locale.strings());
            QCOMPARE(editing.labChoice()->currentText(), QStringLiteral("Beta lab"));
            editing.show();
            QVERIFY(editing.grab().save(shotPath(QStringLiteral("order_") + language)));
            QVERIFY(editing.cancelOrderButton());
            editing.cancelOrderButton()->click();
            QVERIFY(editing.answer() && editing.answer()->cancel && editing.answer()->text.isEmpty());
        }
        // Blank lines only: no answer, the caller keeps its order.
        widgets::OrderLabTestDialog blank(two, QStringLiteral("  \n "), QStringLiteral("a"), m_locale.strings());
        // A text of white space counts as no existing order, so there is nothing to cancel.
        QVERIFY(!blank.cancelOrderButton());
        blank.handleSave();
        QVERIFY(!blank.answer());
        m_locale.setLocale(QStringLiteral("en"));
    }

    // Checks only that each view can be drawn and saved; no image is compared with an earlier one.
    void screenshotsInArabic()
    {
        m_locale.setLocale(QStringLiteral("ar"));
        auto screen = board(m_clinics);
        QVERIFY(screen);
        QVERIFY(screen->grab().save(shotPath(QStringLiteral("board_ar_wide"))));
        screen->resize(600, 800);
        QVERIFY(screen->grab().save(shotPath(QStringLiteral("board_ar_600"))));
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            m_locale.setLocale(language);
            models::LabTest test;
            test.testName = QStringLiteral("Zirconia crown");
            test.patientName = QStringLiteral("Patient of TWO");
            // Kind, stage, teeth and shade are filled in so that the picture shows a dental case
            // and not a plain test.
            test.kind = models::LabTestKinds::dentalCase;
            test.stage = models::DentalCaseStage::inLab;
            test.toothNumbers = {11, 21};
            test.shade = QStringLiteral("A2");
            widgets::LabTestUploadDialog dialog(test, m_clinics[1], m_locale.strings());
            dialog.show();
            QVERIFY(dialog.grab().save(shotPath(QStringLiteral("result_") + language)));
            screens::AddLabClinicDialog add(m_locale.strings());
            add.show();
            QVERIFY(add.grab().save(shotPath(QStringLiteral("add_clinic_") + language)));
        }
        m_locale.setLocale(QStringLiteral("en"));
    }
};

// A Q_OBJECT class declared in a .cpp file needs its moc output included after the class, or its
// meta-object would not be defined at link time.
ORVANE_TEST(LabScreensTest)
#include "lab_screens_test.moc"
