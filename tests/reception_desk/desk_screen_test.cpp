#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "desk_fixture.h"
#include "l10n/locale_provider.h"
#include "screens/queue/queue_screen.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "theme/app_theme.h"
#include "widgets/confirm_dialog.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_compact_model.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_table_model.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/queue/desk_price_dialog.h"
#include "widgets/queue/queue_patient_panel.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <tuple>

using screens::QueueScreen;
using namespace desktest;

namespace {

QString screenshotFolder()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/reception_desk");
    QDir().mkpath(dir);
    return dir;
}

void seedDay(const Clinic& c)
{
    setVisitPrice(c, 15000);
    putEntry(c.db, QStringLiteral("a Aras\u00a0Kamal completed queue 1 pa"), {{QStringLiteral("patientNumber"), QStringLiteral("1042")}});
    putEntry(c.db, QStringLiteral("b Bahar\u00a0Ali in_progress queue 2 pb"), {{QStringLiteral("appointmentTime"), QStringLiteral("09:30")}});
    putEntry(c.db, QStringLiteral("c Chiya\u00a0Omar waiting queue 3 pc"), {{QStringLiteral("followUp"), true}});
    putEntry(c.db, QStringLiteral("d Dilan\u00a0Aziz no_show queue 4 pd"));
    putEntry(c.db, QStringLiteral("e Evin\u00a0Hassan waiting queue 5 pe"), {{QStringLiteral("priceOverride"), 0.0}});
    cloudtest::await(c.db.collection(QStringLiteral("payments")).doc(QStringLiteral("fa")).set(
        {{QStringLiteral("patientId"), QStringLiteral("pa")}, {QStringLiteral("type"), QStringLiteral("visit")},
         {QStringLiteral("date"), dayKey()}, {QStringLiteral("amount"), 15000.0}}));
}

// A portal request for tomorrow: the banner above the tabs shows it with its buttons.
void seedReservationRequest(const Clinic& c)
{
    cloudtest::await(
        c.db.collection(QStringLiteral("reservation_requests"))
            .doc(QStringLiteral("r1"))
            .set({ { QStringLiteral("patientName"), QStringLiteral("Hana Rasul") },
                { QStringLiteral("phone"), QStringLiteral("07701234567") }, { QStringLiteral("date"), dayKey(1) },
                { QStringLiteral("requestedTimeSlot"), QStringLiteral("10:00") },
                { QStringLiteral("status"), QStringLiteral("pending") } }));
}

// Presses Tab (or Shift+Tab) until the focus is on the widget the test looks for; answers whether it got there.
bool tabTo(QWidget* window, const std::function<bool(QWidget*)>& wanted, bool backwards = false)
{
    for (int press = 0; press < 80; ++press) {
        // What the last key changed (the toolbar follows the chosen row) is laid out before the next.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A closed dialog hands the activation back to its window (the window manager's part, absent here).
        if (!QApplication::activeWindow()) {
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window))
                return false;
        }
        if (QApplication::focusWidget() && wanted(QApplication::focusWidget()))
            return true;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QTest::keyClick(
            target, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    }
    return false;
}

void press(Qt::Key key)
{
    QTest::keyClick(QApplication::focusWidget(), key);
}

// Into the dialog's own focus: on a loaded machine the windowing may hand the activation back to the main
// window for a moment after the dialog came up, and a key sent then would land on the desk.
void pressIn(QWidget* dialog, Qt::Key key)
{
    QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
}

// A desk in `window` at the given size, under `top` pixels left to what stands before it (the shell's sidebar),
// the window shown.
QueueScreen* showDesk(QWidget& window, const Clinic& c, l10n::LocaleProvider& locale, QSize size, int top = 0)
{
    window.resize(size);
    auto* desk = new QueueScreen(c.user, locale, c.db, 0, {}, &window);
    desk->setGeometry(0, top, size.width(), size.height() - top);
    window.show();
    return desk;
}

// The page's controls made again are shown: the day picker's first arrow stands on the page.
bool pickerShown(QueueScreen* desk)
{
    const QList<QWidget*> arrows = desk->findChildren<QWidget*>(QStringLiteral("previousDay"));
    return std::any_of(arrows.cbegin(), arrows.cend(), [](const QWidget* w) { return w->isVisible(); });
}

bool deskReady(QueueScreen* desk)
{
    return desk->controller()->streamState() == screens::ReceptionDeskController::StreamState::ready;
}

cloud::ValueMap storedEntry(const Clinic& c, const QString& id)
{
    const cloud::DocumentSnapshot doc = cloudtest::await(c.db.doc(QStringLiteral("queue/") + id).get());
    return doc.exists() ? doc.data() : cloud::ValueMap {};
}

} // namespace

// The desk as a person sees it: its layout at each width, its toolbar and table, and screenshots.
class DeskScreenTest : public QObject {
    Q_OBJECT

private slots:
    void init() { resetSwitches(); }
    void cleanup()
    {
        resetSwitches();
        Vertical::setCurrent(AppVertical::medical);
    }

    void layoutFollowsTheWindow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("procedures");
        QTest::addColumn<bool>("docked");
        QTest::addColumn<int>("tableWidth");
        QTest::addColumn<int>("rowHeight");
        QTest::addColumn<bool>("compactList");
        QTest::addColumn<bool>("compactToolbar");
        QTest::newRow("1279 dental") << 1279 << true << true << 939 << 34 << false << false;
        QTest::newRow("1000 medical") << 1000 << false << false << 968 << 34 << false << true;
        QTest::newRow("999") << 999 << false << false << 967 << 44 << false << true;
        QTest::newRow("599") << 599 << false << false << 567 << 44 << true << true;
        QTest::newRow("1079 procedures: rail") << 1079 << true << false << 1079 - 32 - 54 << 34 << false << true;
        QTest::newRow("1080 procedures: docked") << 1080 << true << true << 1080 - 32 - 308 << 34 << false << true;
    }

    void layoutFollowsTheWindow()
    {
        QFETCH(int, width);
        QFETCH(bool, procedures);
        QFETCH(bool, docked);
        QFETCH(int, tableWidth);
        QFETCH(int, rowHeight);
        QFETCH(bool, compactList);
        QFETCH(bool, compactToolbar);
        const QueueScreen::Layout l = QueueScreen::layoutFor(width, procedures, std::nullopt);
        QCOMPARE(l.docked, docked);
        QCOMPARE(l.tableWidth, tableWidth);
        QCOMPARE(l.rowHeight, rowHeight);
        QCOMPARE(l.compactList, compactList);
        QCOMPARE(l.compactToolbar, compactToolbar);
        // Opening the panel in a narrow window lays it over the table; it never docks there.
        const QueueScreen::Layout opened = QueueScreen::layoutFor(width, procedures, true);
        QCOMPARE(opened.docked, procedures && width >= 1080);
        QCOMPARE(opened.panelOpen, procedures);
    }

    // The receptionist's keys alone, from the table to the toolbar and its dialogs: a row is chosen with the
    // arrows, a fee typed into the price dialog is stored, a removal asked for and taken back with Escape keeps
    // the entry and confirmed with Enter removes it, and a patient not seen yesterday is moved to today.
    void deskFromTheKeyboard()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        setVisitPrice(c, 15000);
        putEntry(c.db, QStringLiteral("a Aras\u00a0Kamal waiting queue 1 pa"));
        putEntry(c.db, QStringLiteral("b Bahar\u00a0Ali waiting queue 2 pb"));
        putEntry(c.db, QStringLiteral("y Chiya\u00a0Omar waiting queue 1 pc ") + dayKey(-1));
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        const l10n::AppStrings& s = locale.strings();
        QWidget window;
        auto* desk = showDesk(window, c, locale, { 1600, 800 });
        QVERIFY(QTest::qWaitForWindowActive(&window));
        WAIT_FOR(deskReady(desk) && desk->controller()->dayEntries().size() == 2);
        QWidget* rows = desk->table()->view();
        const auto isRows = [rows](QWidget* w) { return w == rows; };
        const auto isButton = [](const QString& label) {
            return [label](QWidget* w) {
                auto* button = qobject_cast<QAbstractButton*>(w);
                return button && button->text() == label && button->isEnabled();
            };
        };
        const auto selected = [desk] {
            const std::optional<models::QueueEntry> e = desk->controller()->selectedEntry();
            return e ? e->id : QString();
        };

        // The fee of the first patient.
        QVERIFY(tabTo(&window, isRows));
        press(Qt::Key_Down);
        QCOMPARE(selected(), QStringLiteral("a"));
        QVERIFY(tabTo(&window, isButton(s.changePrice())));
        testing_support::onNextDialog<widgets::DeskPriceDialog>([](widgets::DeskPriceDialog* dialog) {
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QTest::keyClicks(dialog->focusWidget() ? dialog->focusWidget() : dialog, QStringLiteral("20000"));
            pressIn(dialog, Qt::Key_Return);
        });
        press(Qt::Key_Space);
        WAIT_FOR(storedEntry(c, QStringLiteral("a")).value(QStringLiteral("priceOverride")).toDouble() == 20000.0);

        // Removing the second: Escape keeps it, Enter removes it.
        QVERIFY(tabTo(&window, isRows, true));
        press(Qt::Key_Down);
        QCOMPARE(selected(), QStringLiteral("b"));
        // Escape kept it: it is still stored when the question is asked again, after a read of its own.
        bool keptUntilAskedAgain = false;
        for (const Qt::Key answer : { Qt::Key_Escape, Qt::Key_Return }) {
            QVERIFY(tabTo(&window, isButton(s.removeFromQueue())));
            bool asked = false;
            testing_support::onNextDialog<widgets::ConfirmDialog>(
                [&asked, &keptUntilAskedAgain, &c, answer](widgets::ConfirmDialog* dialog) {
                    QVERIFY(QTest::qWaitForWindowActive(dialog));
                    if (answer == Qt::Key_Return)
                        keptUntilAskedAgain = !storedEntry(c, QStringLiteral("b")).isEmpty();
                    asked = true;
                    pressIn(dialog, answer);
                });
            press(Qt::Key_Space);
            WAIT_FOR(asked);
        }
        QVERIFY(keptUntilAskedAgain);
        WAIT_FOR(storedEntry(c, QStringLiteral("b")).isEmpty());
        // The keys stay on the desk's rows (or the button standing where Remove stood), not on the tabs or
        // whatever the window's focus chain offers next. The window's own focus: the closed confirmation hands
        // the activation back only where a window manager does.
        const auto onTheDesk = [&window, desk, rows] {
            QWidget* f = window.focusWidget();
            return f == rows || (f && desk->toolbar()->isAncestorOf(f));
        };
        QTRY_VERIFY2(onTheDesk(), window.focusWidget() ? window.focusWidget()->metaObject()->className() : "none");
        // and stay there once the removal is shown and the focus given back.
        WAIT_FOR(!desk->returningFocus() && !entryIn(*desk->controller(), QStringLiteral("b")));
        QCoreApplication::sendPostedEvents();
        QVERIFY(onTheDesk());

        // Yesterday's patient who was not seen comes to today.
        QVERIFY(tabTo(&window, [&s](QWidget* w) {
            auto* button = qobject_cast<QAbstractButton*>(w);
            return button && button->text().startsWith(s.notSeenPatients());
        }));
        press(Qt::Key_Space);
        QVERIFY(tabTo(&window, isRows));
        press(Qt::Key_Down);
        QCOMPARE(selected(), QStringLiteral("y"));
        QVERIFY(tabTo(&window, isButton(s.moveToQueue())));
        press(Qt::Key_Space);
        WAIT_FOR(desk->controller()->dayEntries().size() == 2);
        bool movedToday = false;
        for (const models::QueueEntry& e : desk->controller()->dayEntries())
            movedToday = movedToday || e.patientId.value_or(QString()) == QStringLiteral("pc");
        QVERIFY(movedToday);
    }

    // Complete pressed from the keys: the visit is done and its row leaves the queue; the keys go on to the
    // rows, where the next patient is chosen, not to the toolbar's More button.
    void completeFromTheKeysGoesOnToTheRows()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        setVisitPrice(c, 15000);
        putEntry(c.db, QStringLiteral("b Bahar\u00a0Ali in_progress queue 1 pb"));
        putEntry(c.db, QStringLiteral("c Chiya\u00a0Omar waiting queue 2 pc"));
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        const l10n::AppStrings& s = locale.strings();
        QWidget window;
        auto* desk = showDesk(window, c, locale, { 1280, 800 });
        QVERIFY(QTest::qWaitForWindowActive(&window));
        WAIT_FOR(deskReady(desk) && desk->controller()->dayEntries().size() == 2);
        QWidget* rows = desk->table()->view();
        QVERIFY(tabTo(&window, [rows](QWidget* w) { return w == rows; }));
        press(Qt::Key_Down);
        QTRY_VERIFY(desk->controller()->selectedEntry() && desk->controller()->selectedEntry()->id == QStringLiteral("b"));
        QVERIFY(tabTo(&window, [&s](QWidget* w) {
            auto* button = qobject_cast<QAbstractButton*>(w);
            return button && button->text() == s.completeVisit() && button->isEnabled();
        }));
        press(Qt::Key_Space);
        WAIT_FOR(storedEntry(c, QStringLiteral("b")).value(QStringLiteral("status")).toString() == QStringLiteral("completed"));
        QTRY_COMPARE(QApplication::focusWidget(), rows);
    }

    // The empty desk's Add to Queue button had the focus when the page was made again: a change that leaves the
    // desk empty gives it to the new page's button, and the first patient coming gives it to the rows, not to
    // wherever the toolkit sends it when the empty page goes.
    void focusOnTheEmptyPageGoesToTheFirstRow()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        QWidget window;
        auto* desk = showDesk(window, c, locale, { 1280, 760 });
        QVERIFY(QTest::qWaitForWindowActive(&window));
        WAIT_FOR(deskReady(desk) && desk->table()->showsEmpty());
        auto* add = desk->findChild<QPushButton*>(QStringLiteral("deskEmptyAdd"));
        QVERIFY(add && add->isVisible());
        add->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(add->hasFocus());
        const QPointer<QPushButton> old(add);
        desk->controller()->setTab(0); // any change makes the page again
        WAIT_FOR(!old);
        add = desk->findChild<QPushButton*>(QStringLiteral("deskEmptyAdd"));
        QVERIFY(add);
        QTRY_VERIFY(add->hasFocus());
        putEntry(c.db, QStringLiteral("a Aras\u00a0Kamal waiting queue 1 pa"));
        WAIT_FOR(!desk->table()->showsEmpty());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(desk->table()->view()));
    }

    // A day arrow or Refresh pressed from the keys loads the day again, and the page goes while it loads: the
    // focus comes back to the same control on the new page instead of leaving the desk.
    void reloadingTheDayKeepsTheFocus()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        putEntry(c.db, QStringLiteral("a Aras\u00a0Kamal waiting queue 1 pa"));
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        const QString refresh = locale.strings().refresh();
        QWidget window;
        auto* before = new QLineEdit(&window);
        before->setGeometry(0, 0, 100, 20);
        auto* desk = showDesk(window, c, locale, { 1280, 760 }, 20);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        WAIT_FOR(deskReady(desk));
        const auto isControl = [](const QString& name, const QString& text) {
            return [name, text](QWidget* w) {
                auto* button = qobject_cast<QAbstractButton*>(w);
                return w->objectName() == name && button && button->text() == text;
            };
        };
        const QDate today = desk->controller()->selectedDate();
        for (const auto& [name, text, day] : { std::tuple { QStringLiteral("nextDay"), QString(), today.addDays(1) },
                 std::tuple { QStringLiteral("previousDay"), QString(), today },
                 std::tuple { QStringLiteral("queueToolbarButton"), refresh, today } }) {
            QVERIFY(tabTo(&window, isControl(name, text)));
            QPointer<QWidget> pressed = QApplication::focusWidget();
            press(Qt::Key_Space);
            WAIT_FOR(desk->controller()->selectedDate() == day && !pressed && deskReady(desk));
            QTRY_VERIFY2(QApplication::focusWidget() && isControl(name, text)(QApplication::focusWidget()),
                qPrintable(name + QLatin1Char(' ') + text));
        }
    }

    // Tab reads the desk as a page: from the toolbar at the top down to the status bar, and along each row from
    // the reading side (the right in Arabic), the rows before the side panel at their end.
    void tabReadsTheDeskFromTheTop_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dental");
        QTest::newRow("en medical") << QStringLiteral("en") << false;
        QTest::newRow("ar dental") << QStringLiteral("ar") << true;
    }

    void tabReadsTheDeskFromTheTop()
    {
        QFETCH(QString, language);
        QFETCH(bool, dental);
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        const testing_support::TextScaleScope theme; // the application's style: no scroll frame is a stop
        theme.apply(1.0);
        Clinic c = openClinic(QStringLiteral("receptionist"), dental);
        seedDay(c);
        seedReservationRequest(c);
        l10n::LocaleProvider locale;
        locale.setLocale(language);
        QWidget window;
        // What comes before the page in its window (the shell's sidebar): Tab goes on from it into the desk.
        auto* before = new QLineEdit(&window);
        before->setGeometry(0, 0, 100, 20);
        auto* desk = showDesk(window, c, locale, { 1280, 760 }, 20);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Every feed in: no late answer makes the page again while the keys walk it.
        WAIT_FOR(deskReady(desk) && desk->controller()->allFeedsIn() && desk->controller()->dayEntries().size() == 5);
        QWidget* rows = desk->table()->view();
        QVERIFY(tabTo(&window, [rows](QWidget* w) { return w == rows; }));
        press(Qt::Key_Down); // a chosen row: the toolbar is made again with its actions enabled
        WAIT_FOR(desk->toolbar()->buttonLabelled(locale.strings().patientProfile())
            && desk->toolbar()->buttonLabelled(locale.strings().patientProfile())->isEnabled() && pickerShown(desk));
        const bool rtl = language == QLatin1String("ar");
        before->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(before->hasFocus());
        QList<QWidget*> stops;
        QStringList names;
        for (int pressed = 0; pressed < 120; ++pressed) {
            press(Qt::Key_Tab);
            QCoreApplication::processEvents(); // what the key set off, before the next key, as between two presses
            QWidget* now = QApplication::focusWidget();
            if (now == before)
                break;
            QVERIFY(now && desk->isAncestorOf(now) && !stops.contains(now));
            stops << now;
            auto* button = qobject_cast<QAbstractButton*>(now);
            names << (button && !button->text().isEmpty() ? button->text()
                                                          : QString::fromLatin1(now->metaObject()->className()));
        }
        QVERIFY(stops.contains(rows) && stops.size() > 10);
        // In at the top, at the day picker's first arrow.
        QCOMPARE(stops.first()->objectName(), QStringLiteral("previousDay"));
        for (qsizetype i = 1; i < stops.size(); ++i) {
            const QRect a(stops.at(i - 1)->mapTo(desk, QPoint(0, 0)), stops.at(i - 1)->size());
            const QRect b(stops.at(i)->mapTo(desk, QPoint(0, 0)), stops.at(i)->size());
            const bool below = b.center().y() > a.bottom();
            const bool sameRowFurther = b.top() < a.bottom() && a.top() < b.bottom()
                && (rtl ? b.center().x() < a.center().x() : b.center().x() > a.center().x());
            QVERIFY2(below || sameRowFurther,
                qPrintable(QStringLiteral("%1 then %2 in: %3").arg(names.at(i - 1), names.at(i), names.join(" | "))));
        }
    }

    // At the largest text size the rows grow with their text: a status pill in Arabic (its line and a margin)
    // stays inside its row instead of running over the rows beside it.
    void rowsHoldTheirPillsAtTheLargestTextSize()
    {
        const testing_support::TextScaleScope scope;
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("ar"), 1.35));
        Clinic c = openClinic(QStringLiteral("receptionist"));
        seedDay(c);
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("ar"));
        QWidget window;
        auto* desk = showDesk(window, c, locale, { 1280, 800 });
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        WAIT_FOR(deskReady(desk) && desk->table()->model()->rowCount() == 4);
        QFont pill = desk->table()->view()->font();
        pill.setWeight(QFont::DemiBold);
        QVERIFY2(QFontMetrics(pill).height() + 6 <= desk->table()->rowHeight(),
            qPrintable(
                QStringLiteral("%1 in %2").arg(QFontMetrics(pill).height() + 6).arg(desk->table()->rowHeight())));
    }

    // A person on the day picker when the page is made again (a row chosen, a feed's answer) stays on it from
    // that moment: a key pressed before the event loop turns again lands on the new picker's arrow, not on the
    // toolbar button after it.
    void thePickerKeepsTheFocusWhenThePageIsMadeAgain()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        seedDay(c);
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        QWidget window;
        auto* desk = showDesk(window, c, locale, { 1280, 760 });
        QVERIFY(QTest::qWaitForWindowActive(&window));
        WAIT_FOR(deskReady(desk) && desk->controller()->allFeedsIn() && pickerShown(desk));
        QWidget* arrow = nullptr;
        for (QWidget* w : desk->findChildren<QWidget*>(QStringLiteral("previousDay")))
            arrow = w->isVisible() ? w : arrow;
        QVERIFY(arrow);
        arrow->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(arrow->hasFocus());
        desk->controller()->select(QStringLiteral("c"));
        QCoreApplication::sendPostedEvents(desk, QEvent::MetaCall); // the page made again, and nothing more
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now && now != arrow);
        QCOMPARE(now->objectName(), QStringLiteral("previousDay"));
        QVERIFY(now->isVisible());
    }

    // The narrow desk's list answers the keys as the wide table does: a Tab stop with a visible frame, the
    // arrows and Home/End choose, Enter opens (starts the waiting patient's visit), Tab leaves.
    void narrowDeskFromTheKeyboard()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        setVisitPrice(c, 15000);
        putEntry(c.db, QStringLiteral("a Aras\u00a0Kamal waiting queue 1 pa"));
        putEntry(c.db, QStringLiteral("b Bahar\u00a0Ali waiting queue 2 pb"));
        putEntry(c.db, QStringLiteral("c Chiya\u00a0Omar waiting queue 3 pc"));
        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("ku"));
        QWidget window;
        auto* desk = showDesk(window, c, locale, { 560, 720 });
        QVERIFY(QTest::qWaitForWindowActive(&window));
        WAIT_FOR(deskReady(desk) && desk->controller()->dayEntries().size() == 3);
        QListView* rows = desk->compactList()->view();
        WAIT_FOR(rows->isVisible() && rows->model()->rowCount() == 3);
        const auto selected = [desk] {
            const std::optional<models::QueueEntry> e = desk->controller()->selectedEntry();
            return e ? e->id : QString();
        };

        QVERIFY(tabTo(&window, [rows](QWidget* w) { return w == rows; }));
        // The focus frame is drawn on both sides.
        const auto edgeColors = [rows] {
            const QImage focused = rows->grab().toImage();
            return std::pair { focused.pixelColor(0, focused.height() / 2),
                focused.pixelColor(focused.width() - 1, focused.height() / 2) };
        };
        QTRY_COMPARE(edgeColors(), std::pair(AppColors::primary, AppColors::primary));
        for (const auto& [key, id] : { std::pair { Qt::Key_Down, "a" }, { Qt::Key_Down, "b" }, { Qt::Key_End, "c" },
                 { Qt::Key_Down, "c" }, { Qt::Key_Home, "a" }, { Qt::Key_Down, "b" } }) {
            press(key);
            WAIT_FOR(selected() == QLatin1String(id)
                && desk->compactList()->model()->selectedId() == std::optional<QString>(QLatin1String(id)));
        }
        press(Qt::Key_Return);
        WAIT_FOR(storedEntry(c, QStringLiteral("b")).value(QStringLiteral("status")).toString()
            == QStringLiteral("in_progress"));
        QCOMPARE(storedEntry(c, QStringLiteral("a")).value(QStringLiteral("status")).toString(), QStringLiteral("waiting"));

        // The focus is back where the visit was started before the key moves it on.
        WAIT_FOR(!desk->returningFocus());
        press(Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != rows);
        const QImage left = rows->grab().toImage();
        QVERIFY(left.pixelColor(0, left.height() / 2) != AppColors::primary);
    }

    void theDeskAtWorkAndItsScreenshots_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dental");
        for (const QString& lang : {QStringLiteral("en"), QStringLiteral("ar")}) {
            for (int w : {1366, 1000, 560})
                QTest::newRow(qPrintable(lang + QString::number(w))) << lang << w << (w == 1366);
        }
    }

    void theDeskAtWorkAndItsScreenshots()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        QFETCH(bool, dental);
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        Clinic c = openClinic(QStringLiteral("admin"), dental);
        seedDay(c);
        seedReservationRequest(c);
        l10n::LocaleProvider locale;
        locale.setLocale(language);
        QWidget window;
        auto* desk = showDesk(window, c, locale, { width, 720 });
        WAIT_FOR(deskReady(desk) && desk->controller()->allFeedsIn() && desk->controller()->dayEntries().size() == 5);
        desk->controller()->select(QStringLiteral("b"));
        // The page made again for the chosen entry.
        WAIT_FOR(desk->toolbar()->buttonLabelled(locale.strings().completeVisit())
            && desk->toolbar()->buttonLabelled(locale.strings().completeVisit())->isEnabled() && pickerShown(desk));
        const QString name = QStringLiteral("desk_%1_%2%3.png").arg(language).arg(width).arg(dental ? "_dental" : "");
        QVERIFY(window.grab().save(screenshotFolder() + QLatin1Char('/') + name));

        QCOMPARE(desk->panelDocked(), dental);
        if (width >= 600) {
            // The table shows the day's queue: the completed entry is not in it, the no-show is.
            QCOMPARE(desk->table()->model()->rowCount(), 4);
            QCOMPARE(desk->table()->rowHeight(), width < 1000 ? 44 : 34);
        }
        // "Complete visit" is offered for the in-progress entry, "Start visit" is not.
        QVERIFY(desk->toolbar()->buttonLabelled(locale.strings().completeVisit())->isEnabled());
        QVERIFY(!desk->toolbar()->buttonLabelled(locale.strings().startVisit())->isEnabled());
        const QList<QPair<QString, QString>> stats = desk->statusBar()->shownStats();
        QCOMPARE(stats.first().second, QStringLiteral("5"));
        // The day above the queue is written with the language's own comma ("الأربعاء، 16/12").
        const QString day = desk->findChild<QPushButton*>(QStringLiteral("dayLabel"))->text();
        QVERIFY2(day.contains(language == QLatin1String("ar") ? QStringLiteral("، ") : QStringLiteral(", ")),
            qPrintable(day));
    }
};

ORVANE_TEST(DeskScreenTest)

#include "desk_screen_test.moc"
