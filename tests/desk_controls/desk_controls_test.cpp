/*
 * Drives the desk's widgets in-process through Qt Test: the code shows them, sends mouse clicks
 * and keys, and compares what came back through callbacks, focus, geometry or grabbed pixels.
 * Cases that vary by input come as a pair, a _data slot that fills named columns and a test slot
 * that fetches them by name, once per row. The tests share two pieces of global state, the
 * replaceable clock and the receptionFullAccess flag, and cleanup() resets both between runs.
 * Tests that depend on keyboard focus wait until their window is active first, because focus does
 * not settle before that. Checks that begin with QTRY poll, since the widgets may do part of their
 * work in later events.
 */
#include "branding/app_colors.h"
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "support/pixels.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "utils/readable_ink.h"
#include "widgets/desk/desk_painting.h"
#include "widgets/desk/doctor_scope_selector.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_compact_model.h"
#include "widgets/desk/queue_fact_table.h"
#include "widgets/desk/queue_period_button.h"
#include "widgets/desk/queue_search_field.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_table_model.h"
#include "widgets/desk/queue_tabs.h"
#include "widgets/desk/queue_toolbar.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

using namespace widgets::desk;

namespace {

// A tap sequence: "a@0 a@399" taps row a at 0 ms, then again 399 ms later.
struct DeskTap {
    QString id;
    // Counted from m_base, not from the tap before: in "a@0 a@100 a@200" neighbouring taps are 100
    // ms apart.
    qint64 atMs;
};

// Splits the spec at spaces, then each word at "@". An empty spec gives no taps. A word must hold
// an "@", because parts.at(1) is read without a check, and a time that is not a number would turn
// into 0.
QList<DeskTap> parseTaps(const QString& spec)
{
    QList<DeskTap> taps;
    for (const QString& word : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(QLatin1Char('@'));
        taps.append({parts.at(0), parts.at(1).toLongLong()});
    }
    return taps;
}

// Gives a row two cells, so "a" becomes the cells "a" and "name a". Tests with more than two
// columns append the further cells to rows[0].cells themselves, and an empty id list gives a typed
// empty list to build on.
QList<QueueRowData> tableRows(const QStringList& ids)
{
    QList<QueueRowData> rows;
    for (const QString& id : ids)
        rows.append({id, {QueueCell::plain(id), QueueCell::plain(QStringLiteral("name ") + id)}, Qt::blue, false, {}});
    return rows;
}

// Rows differ in id and title alone; the subtitle and the time are the same throughout, so nothing
// but the id can tell two rows apart in a check.
QList<QueueCompactRow> compactRows(const QStringList& ids)
{
    QList<QueueCompactRow> rows;
    for (const QString& id : ids) {
        QueueCompactRow row;
        row.id = id;
        row.title = QueueCell::plain(id);
        row.subtitle = QStringLiteral("subtitle");
        row.trailing = QueueCell::plain(QStringLiteral("10:30"));
        rows.append(row);
    }
    return rows;
}

} // namespace

class DeskControlsTest : public QObject {
    Q_OBJECT
    QDateTime m_base = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    // The clock function reads this member at each call, so assigning to it moves the time without
    // installing the clock again.
    qint64 m_nowMs = 0;
    // Both selector tests that use it set the language to English themselves, so neither depends
    // on what the other left behind.
    l10n::LocaleProvider m_locale;

    // Starts a test at m_base, with the offset back at 0. The installed function holds this
    // object's address and is global, so it has to be taken out again when the test ends;
    // cleanup() does that.
    void useClock()
    {
        m_nowMs = 0;
        utils::Clock::setForTesting([this] { return m_base.addMSecs(m_nowMs); });
    }

    // Dr 1, Dr 2 ... with the ids dr-1, dr-2 ...
    static QList<models::AppUser> doctorsNumbered(int count)
    {
        // Numbers start at 1 while list positions start at 0: list[1] is "dr-2", shown as "Dr 2".
        // Tests that rename or choose a doctor rely on this shift. A count of 0 gives an empty
        // list.
        QList<models::AppUser> list;
        for (int i = 0; i < count; ++i) {
            models::AppUser d;
            d.id = QStringLiteral("dr-%1").arg(i + 1);
            d.displayName = QStringLiteral("Dr %1").arg(i + 1);
            d.role = models::Roles::doctor;
            list << d;
        }
        return list;
    }

private slots:
    // Qt Test calls this slot by its name after every test function and every data row, also when
    // a check failed and returned early. Resetting the globals here rather than at the end of a
    // test therefore keeps a failure from leaking into the next one.
    void cleanup()
    {
        utils::Clock::setForTesting({});
        ClinicFeatures::receptionFullAccess = false;
    }

    // The page keeps the selection: onSelect sets it back into the control, as the desk does.
    void tapRuleSelectsThenActivates_data()
    {
        // The order of the columns is the order in which the rows below stream their values, and
        // the types must match. The row helper streams "compact" itself, so a case goes on with
        // preselected, taps, selects and activations.
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("preselected");
        QTest::addColumn<QString>("taps");
        QTest::addColumn<QStringList>("selects");
        QTest::addColumn<QStringList>("activations");

        // The table and the compact list get the same cases and the same expected results, so the
        // two views cannot drift apart in how they read taps.
        for (const bool compact : {false, true}) {
            const char* kind = compact ? "list" : "table";
            const auto row = [&](const char* name) -> QTestData& { return QTest::addRow("%s: %s", kind, name) << compact; };
            // With the next case this pins the limit from both sides: a gap of 399 ms still counts
            // as a second tap on the row, a gap of 400 ms does not.
            row("399 ms apart activates") << QString() << "a@0 a@399" << QStringList{"a"} << QStringList{"a"};
            row("400 ms apart does not") << QString() << "a@0 a@400" << QStringList{"a"} << QStringList{};
            row("two rows quickly select the second") << QString() << "a@0 b@100" << QStringList{"a", "b"}
                                                      << QStringList{};
            // The second tap pairs with the first and uses the pair up. The third comes only 100
            // ms after the second, yet starts a new pair instead of activating again; in the next
            // case the fourth tap completes that pair, hence two activations.
            row("three quick taps activate once") << QString() << "a@0 a@100 a@200" << QStringList{"a"}
                                                  << QStringList{"a"};
            row("a fourth quick tap activates again") << QString() << "a@0 a@100 a@200 a@300" << QStringList{"a"}
                                                      << QStringList{"a", "a"};
            // With "a" preselected a tap on it reports no selection, since nothing changes. The
            // tap is still remembered: in the next case a second one 150 ms later activates.
            row("the selected row tapped once: nothing") << "a" << "a@0" << QStringList{} << QStringList{};
            row("the selected row tapped twice: activation only") << "a" << "a@0 a@150" << QStringList{}
                                                                  << QStringList{"a"};
        }
    }
    void tapRuleSelectsThenActivates()
    {
        QFETCH(bool, compact);
        QFETCH(QString, preselected);
        QFETCH(QString, taps);
        QFETCH(QStringList, selects);
        QFETCH(QStringList, activations);
        useClock();
        QStringList selected;
        QStringList activated;
        // The data column cannot hold "no selection", so an empty text stands for it and is turned
        // into nullopt here, before it reaches setSelectedId.
        const std::optional<QString> initial = preselected.isEmpty() ? std::nullopt : std::optional(preselected);

        // Both widgets are built in each run, but only the one under test gets rows and is shown.
        // The view pointer and rowRect hide the difference, so a single loop below can tap either
        // of them.
        QueueTable table;
        QueueCompactList list;
        QAbstractItemView* view = nullptr;
        std::function<QRect(int)> rowRect;
        if (compact) {
            list.resize(400, 300);
            list.setRows(compactRows({"a", "b", "c"}));
            list.setSelectedId(initial);
            list.setOnSelect([&](const QString& id) {
                selected << id;
                list.setRows(compactRows({"a", "b", "c"})); // a live rebuild between taps keeps the tracker
                list.setSelectedId(id);
            });
            list.setOnActivate([&](const QString& id) { activated << id; });
            list.show();
            view = list.view();
            rowRect = [&](int row) { return list.view()->visualRect(list.model()->index(row)); };
        } else {
            // The number column is fixed at 44 pixels; the patient column has no width of its own
            // and takes the room that is left.
            table.resize(400, 300);
            table.setColumns({{QStringLiteral("#"), 44}, {QStringLiteral("Patient"), std::nullopt, 5}});
            table.setRows(tableRows({"a", "b", "c"}));
            table.setSelectedId(initial);
            table.setOnSelect([&](const QString& id) {
                selected << id;
                // The same rebuild as in the list: the rows are replaced while the first tap is
                // still being handled, and the second tap must pair with it all the same. The
                // match therefore has to survive new row data.
                table.setRows(tableRows({"a", "b", "c"}));
                table.setSelectedId(id);
            });
            table.setOnActivate([&](const QString& id) { activated << id; });
            table.show();
            view = table.view();
            // Model column 0 is the accent bar, so column 1 is the first one with text. The list
            // has no such column and its index needs the row only.
            rowRect = [&](int row) { return table.view()->visualRect(table.model()->index(row, 1)); };
        }
        QVERIFY(QTest::qWaitForWindowExposed(view->window()));
        for (const DeskTap& tap : parseTaps(taps)) {
            // The time has to be set before the click, because the widget asks the clock while it
            // handles the click.
            m_nowMs = tap.atMs;
            const int row = tap.id == QLatin1String("a") ? 0 : tap.id == QLatin1String("b") ? 1 : 2;
            // The rectangle is worked out again for each tap, as a selection in the tap before may
            // have rebuilt the rows.
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rowRect(row).center());
        }
        QCOMPARE(selected, selects);
        QCOMPARE(activated, activations);
    }

    // Uses the list with neither onSelect nor onActivate set. A click must then pass without a
    // call into an empty std::function, which would throw.
    void compactListWithoutCallbacksAndItsFooter()
    {
        QueueCompactList list;
        list.resize(360, 400);
        auto* footer = new QLabel(QStringLiteral("load more"));
        list.setFooter(footer);
        auto* empty = new QLabel(QStringLiteral("nobody waiting"));
        list.setEmpty(empty);
        list.show();
        QVERIFY(list.showsEmpty());
        // The footer is the list's last item and survives every rebuild of the rows.
        for (int i = 0; i < 3; ++i) {
            // Rows are replaced three times with events handled in between, so a footer that was
            // dropped or deleted with the old items would show up in the checks below.
            list.setRows(compactRows({"a", "b"}));
            QCoreApplication::processEvents();
        }
        QVERIFY(!list.showsEmpty());
        QVERIFY(list.footer() == footer);
        // Two rows plus the footer make three model rows, so the footer sits at index 2, and the
        // very same widget must still be the one placed there.
        QCOMPARE(list.model()->rowCount(), 3);
        QCOMPARE(list.view()->indexWidget(list.model()->index(2)), static_cast<QWidget*>(footer));
        QTest::mouseClick(list.view()->viewport(), Qt::LeftButton, {},
                          list.view()->visualRect(list.model()->index(0)).center()); // no callbacks: ignored
        // Until now the height was the 400 pixels from resize(). Shrink wrap replaces it with what
        // the content needs: two rows at their minimum height and the footer's own hint. The
        // equality also means that no frame or spacing is added on top.
        list.setShrinkWrap(true);
        QCOMPARE(list.height(), 2 * QueueCompactList::kMinimumRowHeight + footer->sizeHint().height());
    }

    // The bar made again under a person at the keys: the same action keeps the focus; an action gone hands it to
    // the button now standing in its place (the last one when the row got shorter), also while a dialog over
    // the window has the keys.
    void toolbarRebuiltKeepsTheKeysInPlace()
    {
        QWidget window;
        // A second place for the focus to fall to. Should the toolbar lose the keys while it is
        // rebuilt, the focus could land here, and focusedLabel() would answer "(none)" rather than
        // a button's label.
        auto* before = new QLineEdit(&window);
        auto* toolbar = new QueueToolbar(&window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(toolbar);
        window.resize(900, 120);
        // A label in brackets cannot be pressed now.
        const auto actions = [](const QStringList& labels) {
            QList<QueueAction> group;
            for (const QString& label : labels) {
                // "(Start visit)" has 13 characters; mid(1, 11) cuts the brackets off and leaves
                // "Start visit". The action keeps its label and its place in the row, but gets no
                // onTap, and an action without one is disabled.
                const bool enabled = !label.startsWith(QLatin1Char('('));
                std::function<void()> onTap;
                if (enabled)
                    onTap = [] {};
                group.append(
                    { QStringLiteral("add"), enabled ? label : label.mid(1, label.size() - 2), onTap, {}, false });
            }
            return QList<QList<QueueAction>> { group };
        };
        toolbar->setGroups(actions({ "Add", "Start visit", "Remove" }));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Asks the application for the focused widget at each call rather than holding a button.
        // The buttons are made again by setGroups, so a pointer kept from before would not do, and
        // QTRY_COMPARE needs a fresh answer at each poll.
        const auto focusedLabel = [] {
            auto* button = qobject_cast<QueueToolbarButton*>(QApplication::focusWidget());
            return button ? button->action().label : QStringLiteral("(none)");
        };
        toolbar->buttonLabelled("Start visit")->setFocus(Qt::TabFocusReason);
        // "Start visit" is in both rows, so the focus goes to the new button with that label; the
        // change from "Remove" to "Move" beside it does not matter.
        toolbar->setGroups(actions({ "Add", "Start visit", "Move" }));
        QTRY_COMPARE(focusedLabel(), QStringLiteral("Start visit"));
        // The action is still at place 1 but disabled, and a disabled button cannot hold the
        // focus. It goes to the next one that can, "Move" at place 2.
        toolbar->setGroups(actions({ "Add", "(Start visit)", "Move" }));
        QTRY_COMPARE(focusedLabel(), QStringLiteral("Move"));
        toolbar->setGroups(actions({ "Add", "Start visit", "Move" }));
        toolbar->buttonLabelled("Start visit")->setFocus(Qt::TabFocusReason);
        // "Start visit" is gone altogether, so its place counts: the focus was at place 1, where
        // "Complete visit" now stands.
        toolbar->setGroups(actions({ "Add", "Complete visit", "Move" }));
        QTRY_COMPARE(focusedLabel(), QStringLiteral("Complete visit"));
        toolbar->buttonLabelled("Move")->setFocus(Qt::TabFocusReason);
        // The focus was at place 2 and the new row has a single button, so it falls back to the
        // last one there is, "Add".
        toolbar->setGroups(actions({ "Add" }));
        QTRY_COMPARE(focusedLabel(), QStringLiteral("Add"));
        toolbar->setGroups(actions({ "Add", "Remove" }));
        toolbar->buttonLabelled("Remove")->setFocus(Qt::TabFocusReason);
        QDialog confirm(&window);
        confirm.show();
        QVERIFY(QTest::qWaitForWindowActive(&confirm));
        // The dialog is the active window, so the application's focus widget is not in the toolbar
        // while the bar is rebuilt. The toolbar must hand on the window's own remembered focus
        // instead: "Remove" at place 1 is replaced by "Start visit", which is what closing the
        // dialog has to bring back.
        toolbar->setGroups(actions({ "Add", "Start visit" }));
        confirm.close();
        QTRY_COMPARE(focusedLabel(), QStringLiteral("Start visit"));
    }

    // The bar's buttons are made again after the table under it exists: Tab still goes from the leading view
    // along the bar, then down to the table.
    void toolbarButtonsFollowItsLeadingViewInTabOrder()
    {
        QWidget window;
        auto* toolbar = new QueueToolbar(&window);
        // Made without a parent; setLeading puts it into the toolbar. The table after it is
        // created before the toolbar has any buttons, and that order is the point of the test.
        auto* search = new QLineEdit;
        toolbar->setLeading(search);
        auto* table = new QTableView(&window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(toolbar);
        column->addWidget(table);
        window.resize(900, 300);
        // Qt appends a new widget at the end of the window's focus chain. A button made here,
        // after the table, would be reached behind it unless the toolbar moves it to follow the
        // leading view.
        toolbar->setGroups({ { { QStringLiteral("add"), QStringLiteral("New purchase"), [] {}, {}, true } } });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        search->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClick(search, Qt::Key_Tab);
        // A single Tab has to land on the button. Had the chain kept the order of creation, the
        // table would have the focus here.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(toolbar->buttonLabelled("New purchase")));
    }

    void toolbarSeparatesNonEmptyGroupsOnce()
    {
        QueueToolbar toolbar;
        int tapped = 0;
        const auto action = [&](const QString& label, bool enabled) {
            QueueAction a{QStringLiteral("add"), label, nullptr, {}, false};
            // An action without a handler stays disabled, as "b" shows below. The handler given
            // here removes the button whose click is still being delivered, so the toolbar may not
            // delete it on the spot.
            if (enabled)
                a.onTap = [&tapped, &toolbar] {
                    ++tapped;
                    toolbar.setGroups({}); // a button that rebuilds the bar it sits in
                };
            return a;
        };
        toolbar.setLeading(new QLabel(QStringLiteral("day")));
        // Two of the four groups are empty. They must add no divider of their own: one stands
        // between the leading label and "a", one between "a" and "b", which gives "|", "a", "|",
        // "b", "c".
        toolbar.setGroups({{}, {action("a", true)}, {}, {action("b", false), action("c", true)}});
        QStringList shown;
        for (QWidget* item : toolbar.rowItems()) {
            auto* button = qobject_cast<QueueToolbarButton*>(item);
            // Items of the row that are not toolbar buttons are its dividers; they are written as
            // "|" so the whole row can be compared as one list of texts.
            shown << (button ? button->action().label : QStringLiteral("|"));
        }
        QCOMPARE(shown, (QStringList{"|", "a", "|", "b", "c"}));
        QVERIFY(toolbar.leading());
        QVERIFY(!toolbar.buttonLabelled("b")->isEnabled());
        toolbar.show();
        QTest::mouseClick(toolbar.buttonLabelled("a"), Qt::LeftButton);
        QCOMPARE(tapped, 1);
        QCoreApplication::processEvents(); // the old buttons go once the click has ended
        QCOMPARE(toolbar.rowItems().size(), 1); // the leading divider only
    }

    // The text scale changed while the desk is open: the buttons already in the row take the new size of their
    // labels, not the size they were first measured at.
    void buttonsFollowTheTextScale()
    {
        const testing_support::TextScaleScope theme;
        // Sets the scale outright before the first measurement, so the plain size does not depend
        // on the scale that was in force earlier.
        theme.apply(1.0);
        QueueToolbar toolbar;
        toolbar.setGroups({ { { QStringLiteral("print"), QStringLiteral("Print the day's list"), [] {}, {}, false } } });
        QueueToolbarButton* button = toolbar.buttonLabelled(QStringLiteral("Print the day's list"));
        QVERIFY(button);
        const QSize plain = button->sizeHint();
        // The same button object is measured again, without a setGroups in between. A size hint
        // kept from the first measurement would fail below, and width and height both have to
        // grow.
        theme.apply(1.5);
        QVERIFY2(button->sizeHint().width() > plain.width() && button->sizeHint().height() > plain.height(),
            qPrintable(QStringLiteral("%1x%2 → %3x%4").arg(plain.width()).arg(plain.height())
                    .arg(button->sizeHint().width()).arg(button->sizeHint().height())));
    }

    // A filled button reached with Tab, the toolbar's Add to Queue and a raised push button (the empty desk's):
    // a ring in the primary colour stands apart from the fill with the page's colour between, so the mark reads
    // against the page; the button keeps its size.
    void filledButtonsShowTheFocus()
    {
        const testing_support::TextScaleScope theme;
        theme.apply(1.0);
        QWidget window;
        // The window paints its own background, so the gap between ring and fill, and the
        // surroundings of the buttons, show the page colour that the contrast is measured against.
        window.setAutoFillBackground(true);
        auto* before = new QLineEdit(&window);
        auto* toolbar = new QueueToolbar(&window);
        toolbar->setGroups({ { { QStringLiteral("person_add"), QStringLiteral("Add to Queue"), [] {}, {}, true } } });
        auto* raised = new QPushButton(QStringLiteral("Add to Queue"), &window);
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(toolbar);
        // Aligned left, the button keeps the width it asks for instead of being stretched across
        // the column.
        column->addWidget(raised, 0, Qt::AlignLeft);
        window.resize(600, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QWidget* add = toolbar->buttonLabelled(QStringLiteral("Add to Queue"));
        QVERIFY(add);
        const QColor page = window.palette().color(QPalette::Window);
        // Along the button's middle row from its outer pixel inwards: dark (the ring), light (the gap), dark (the
        // fill), each against the page.
        const auto ringApart = [&](QWidget* button) {
            // Counts how often the pixels switch between dark and light against the page over the
            // first 10 pixels, starting from light. Ring, gap and fill make three switches: light
            // to dark, dark to light, light to dark. A filled button without a ring is dark from
            // its edge on and makes one, so it fails the limit of 3. Ring, gap and the start of
            // the fill must therefore lie within those 10 pixels.
            const QImage image = window.grab().toImage();
            const QRect r(button->mapTo(&window, QPoint(0, 0)), button->size());
            int changes = 0;
            bool dark = false;
            for (int x = 0; x < 10; ++x) {
                const bool now = utils::contrastRatio(image.pixelColor(r.left() + x, r.center().y()), page) >= 3.0;
                changes += now != dark;
                dark = now;
            }
            return changes >= 3;
        };
        for (QWidget* button : QList<QWidget*> { add, raised }) {
            // Takes the focus away from the button of the round before, so that the check for "no
            // ring" starts from the unfocused state.
            before->setFocus(Qt::OtherFocusReason);
            QTRY_VERIFY(before->hasFocus());
            const QSize plainSize = button->size();
            QVERIFY(!ringApart(button));
            // Walks with real Tab keys, because the mark is meant for focus that arrives from the
            // keyboard. The number of stops on the way is not fixed, so up to four presses are
            // allowed; the check after the loop fails if the button was not reached.
            for (int press = 0; press < 4 && QApplication::focusWidget() != button; ++press)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_VERIFY(button->hasFocus());
            QVERIFY2(ringApart(button), button->metaObject()->className());
            // The ring has to be drawn inside the button's own bounds; a button that grew with the
            // focus would push its neighbours about.
            QCOMPARE(button->size(), plainSize);
        }
    }

    // Choosing what goes into the overflow menu shows and hides buttons, which asks for a layout again; at no
    // width may that go round and round (the desk would rebuild its menu for as long as it is open).
    void toolbarSettlesAtEveryWidth()
    {
        QWidget window;
        auto* toolbar = new QueueToolbar(&window);
        toolbar->setLeading(new QLabel(QStringLiteral("Tuesday, 16/12")));
        toolbar->setOverflowLabel(QStringLiteral("More"));
        QList<QueueAction> first;
        QList<QueueAction> second;
        for (const char* label : {"Add to Queue", "Remove", "Call", "WhatsApp"})
            first.append({QStringLiteral("add"), QString::fromLatin1(label), [] {}, {}, false});
        for (const char* label : {"Patient file", "Move up", "Move down", "Follow-ups"})
            second.append({QStringLiteral("add"), QString::fromLatin1(label), [] {}, {}, false});
        toolbar->setGroups({first, second});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A local class cannot carry Q_OBJECT, but overriding eventFilter does not need it.
        // Declared after the window, it is destroyed first, and Qt then drops it from the menu's
        // filters.
        struct MenuChanges : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                // A menu receives ActionAdded for each entry put into it, so the count grows
                // whenever the overflow is chosen anew. Returning false lets the menu handle the
                // event as usual.
                count += event->type() == QEvent::ActionAdded;
                return false;
            }
        } changes;
        toolbar->overflowMenu()->installEventFilter(&changes);
        // Steps of 3 pixels try 267 widths from 300 to 1098. A loop between showing and hiding a
        // button may occur at a few widths only, where one button just fits or just does not, so a
        // handful of samples could miss it.
        for (int width = 300; width <= 1100; width += 3) {
            toolbar->resize(width, toolbar->height());
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
            // The three rounds of events above are the time allowed to settle after the resize,
            // and entries added then are fine. From here on five more rounds may not add a single
            // one.
            changes.count = 0;
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QVERIFY2(changes.count == 0, qPrintable(QStringLiteral("still choosing at %1 px").arg(width)));
        }
    }

    // A bar made again within one event still holds the old buttons until the event ends: a search by name
    // finds the new ones only.
    void rebuiltBarIsFoundByNameAtOnce()
    {
        QWidget window;
        auto* toolbar = new QueueToolbar(&window);
        const QueueAction add { QStringLiteral("add"), QStringLiteral("Add"), [] {} };
        toolbar->setGroups({ { add } });
        // The second change to the bar with no events handled since the first. Buttons replaced
        // here may still be children of the toolbar, so they must already have given up their
        // object name; otherwise the search below would find two.
        toolbar->setOverflowLabel(QStringLiteral("More"));
        const QList<QueueToolbarButton*> more
            = toolbar->findChildren<QueueToolbarButton*>(QStringLiteral("queueToolbarMore"));
        QCOMPARE(more.size(), 1);
        QCOMPARE(more.first()->action().label, QStringLiteral("More"));
    }

    // The overflow menu's labels stand beside their icons in the desk's direction, not against the far edge.
    void overflowMenuReadsInTheDesksDirection_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void overflowMenuReadsInTheDesksDirection()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QWidget window;
        window.setLayoutDirection(direction);
        auto* toolbar = new QueueToolbar(&window);
        toolbar->setOverflowLabel(QStringLiteral("More"));
        // The long label sets the width of the menu, which leaves "Pay" with plenty of free room.
        // Its ink then lies clearly in one half of the row, and the half tells which side it was
        // aligned to.
        toolbar->setGroups({{{QStringLiteral("add"), QStringLiteral("Add the patient to the waiting list"), [] {}},
                             {QStringLiteral("payments"), QStringLiteral("Pay"), [] {}}}});
        // At 160 pixels the long button does not fit, so the overflow button appears. The toolbar
        // is in no layout and has to be resized by hand as well.
        window.resize(160, 60);
        toolbar->resize(160, toolbar->height());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* more = toolbar->findChild<QWidget*>(QStringLiteral("queueToolbarMore"));
        QTRY_VERIFY(more && more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        QMenu* menu = toolbar->overflowMenu();
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction*> actions = menu->actions();
        const auto pay = std::find_if(actions.cbegin(), actions.cend(),
                                      [](const QAction* a) { return a->text() == QLatin1String("Pay"); });
        QVERIFY(pay != actions.cend());
        const QRect row = menu->actionGeometry(*pay);
        const QImage image = menu->grab().toImage();
        // The dark ink of the short label, the icon (drawn in colour) aside.
        int left = row.right();
        // The two bounds start crossed, left at the row's right end and right at its left end.
        // They uncross only when a pixel of ink is found, which is what the check "left <= right"
        // tests before the sides are compared.
        int right = row.left();
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Takes dark pixels whose channels lie close together. A grey (40, 40, 45) counts
                // as ink; a blue (0, 90, 200) does not, because green and blue are 110 apart. That
                // keeps a coloured icon from widening the bounds.
                if (qGray(c.rgb()) < 110 && std::abs(c.red() - c.green()) < 30 && std::abs(c.green() - c.blue()) < 30) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        menu->hide();
        QVERIFY2(left <= right, "no label drawn");
        const QString where = QStringLiteral("label from %1 to %2 in %3").arg(left).arg(right).arg(row.width());
        // The whole label must be past the middle of the row, not just its start: on the right
        // half for a right-to-left desk, on the left half otherwise.
        if (direction == Qt::RightToLeft)
            QVERIFY2(left > row.center().x(), qPrintable(where));
        else
            QVERIFY2(right < row.center().x(), qPrintable(where));
        // Opened from the keys, the first entry is marked for Enter.
        more->setFocus(Qt::TabFocusReason);
        // Opens the menu a second time, now by the keyboard; it was hidden above so that this
        // check does not see the menu left open by the mouse.
        QTest::keyClick(more, Qt::Key_Space);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(menu->activeAction(), actions.first());
        menu->hide();
    }

    void tableKeepsItsMinimumWidthAndScrollsSideways()
    {
        const QList<QueueColumn> columns{{QStringLiteral("#"), 44}, {QStringLiteral("Name"), std::nullopt, 5},
                                         {QStringLiteral("Status"), 104}};
        // The fixed columns add up to 44 + 104 = 148, and the flexible one counts with its minimum
        // of 140, which makes 288.
        QCOMPARE(QueueTable::minimumWidth(columns), 288);
        // 250 is less than the minimum of 288, so the columns keep their least widths and the
        // table has to scroll. At 400 the flexible column gets what the fixed ones leave: 400 -
        // 148 = 252.
        QCOMPARE(QueueTable::columnWidths(columns, 250), (QList<int>{44, 140, 104}));
        QCOMPARE(QueueTable::columnWidths(columns, 400), (QList<int>{44, 252, 104}));
        const QList<QueueColumn> shared{{QStringLiteral("a"), std::nullopt, 2}, {QStringLiteral("b"), 30},
                                        {QStringLiteral("c"), std::nullopt, 1}};
        // The fixed column leaves 331 - 30 = 301 pixels for three shares. Two shares are 200.67,
        // cut to 200; the last flexible column takes the remaining 101, so the widths still add up
        // to 331.
        QCOMPARE(QueueTable::columnWidths(shared, 331), (QList<int>{200, 30, 101})); // rounding ends in the last

        QueueTable table;
        table.setColumns(columns);
        QList<QueueRowData> rows = tableRows({"a"});
        // The helper's two cells and these two make four cells for three columns, one more than
        // the table can show.
        rows[0].cells << QueueCell::plain("status") << QueueCell::plain("one too many");
        table.setRows(rows);
        table.resize(250, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY(table.view()->horizontalScrollBar()->maximum() > 0);
        // Header section 0 is the accent bar, so section 2 is the name column, held at its minimum
        // of 140 while the table is too narrow.
        QCOMPARE(table.view()->horizontalHeader()->sectionSize(2), 140);
        QCOMPARE(table.model()->columnCount(), 4); // the accent bar and three columns: the fourth cell is not shown
        table.resize(600, 200);
        QTRY_COMPARE(table.view()->horizontalScrollBar()->maximum(), 0);
        // Once there is room the sections fill the viewport exactly: no strip is left at the end
        // and nothing reaches past it.
        QCOMPARE(table.view()->horizontalHeader()->length(), table.view()->viewport()->width());
    }

    // A year's list measures only its longest cells: the widest amount and code still fit whole wherever they
    // stand, and one name among the codes still makes their column share the room like names.
    void aLongListFitsItsWidestFigures_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("nameAmongCodes");
        QTest::newRow("short list") << 40 << false;
        QTest::newRow("a year of rows") << 3000 << false;
        QTest::newRow("a year of rows, one name among the codes") << 3000 << true;
    }

    void aLongListFitsItsWidestFigures()
    {
        QFETCH(int, rows);
        QFETCH(bool, nameAmongCodes);
        const QList<QueueColumn> columns { { QStringLiteral("Name"), std::nullopt, 3 },
            { QStringLiteral("Code"), std::nullopt, 1 }, { QStringLiteral("Paid"), 90, 1, Qt::AlignTrailing } };
        // Puts the longest code and amount at row 26 of 40, or row 2000 of 3000, well away from
        // both ends. A table that measured only its first or last rows would miss them and cut
        // them off.
        const int widest = rows * 2 / 3;
        const QString longestCode = QStringLiteral("C-2026-000000-77");
        const QString largestAmount = QStringLiteral("1,250,000,000 IQD");
        QList<QueueRowData> list;
        for (int i = 0; i < rows; ++i) {
            const QString code = i == widest ? longestCode : QStringLiteral("C-%1").arg(i);
            // The other amounts run from "10,000 IQD" to "99,000 IQD", all much shorter than the
            // largest one.
            const QString amount = i == widest ? largestAmount : QStringLiteral("%1,000 IQD").arg(i % 90 + 10);
            QueueCell codeCell = QueueCell::plain(code);
            // The name goes into the last row, not the widest one, so the longest code is still in
            // the column. What changes is the kind of text the column holds, and one such cell
            // among 3000 must be noticed.
            if (nameAmongCodes && i == rows - 1)
                codeCell = QueueCell::plain(QStringLiteral("سارا علي"));
            list.append({ QString::number(i),
                { QueueCell::plain(QStringLiteral("Patient %1").arg(i)), codeCell, QueueCell::plain(amount) }, Qt::blue,
                false, {} });
        }
        QueueTable table;
        table.setColumns(columns);
        // The accent bar takes its width off the table first; adding it here leaves 900 pixels for
        // the three columns.
        table.resize(900 + painting::kAccentWidth, 300);
        table.setRows(list);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        const QFont font = table.view()->font();
        QHeaderView* header = table.view()->horizontalHeader();
        // What a column needs is the width of its widest cell in the view's font plus the inset on
        // both sides, the same measure the painting code offers, so the check holds for whatever
        // font the machine has.
        const int codeNeed = painting::cellWidth(QueueCell::plain(longestCode), font) + 2 * painting::kCellInset;
        const int amountNeed = painting::cellWidth(QueueCell::plain(largestAmount), font) + 2 * painting::kCellInset;
        // The column asks for 90 pixels but must grow when its widest amount needs more. The test
        // is "at least", since the declared width may already be enough.
        QVERIFY2(header->sectionSize(3) >= amountNeed, qPrintable(QString::number(header->sectionSize(3))));
        // With codes alone the column gets exactly what its widest cell needs, although it is
        // declared flexible with a share of 1. With a name among them it is treated as flexible
        // and ends up wider than that.
        if (nameAmongCodes)
            QVERIFY(header->sectionSize(2) > codeNeed); // shares the room with the names' column
        else
            QCOMPARE(header->sectionSize(2), codeNeed);
    }

    // Too narrow for its columns, a table gives up whole columns in their drop order before it scrolls sideways:
    // the amounts (no drop order) stay.
    void narrowTableDropsColumnsInOrder_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("nameRoom");
        QTest::addColumn<QList<bool>>("shown");
        const int least = QueueColumn::kFlexibleMinimum;
        // The five columns need 44 + 140 + 130 + 120 + 120 = 554 pixels with the name at its
        // minimum, which fits into 600.
        QTest::newRow("room for all") << 600 << least << QList<bool>{true, true, true, true, true};
        // 554 is more than 450. Without the doctor's 120 the rest needs 434 and fits, so the phone
        // stays.
        QTest::newRow("the doctor goes first") << 450 << least << QList<bool>{true, true, true, false, true};
        // Dropping the doctor leaves 434, dropping the phone as well leaves 304. That is still
        // over 300, but no remaining column has a drop order, so the table scrolls instead of
        // hiding more.
        QTest::newRow("then the phone; the rest scrolls") << 300 << least << QList<bool>{true, true, false, false, true};
        // The name now counts with 220 instead of 140: 634 pixels do not fit into the same 600 as
        // in the first case, and without the doctor 514 do.
        QTest::newRow("a name asking for room sends the doctor sooner")
            << 600 << 220 << QList<bool>{true, true, true, false, true};
    }

    void narrowTableDropsColumnsInOrder()
    {
        QFETCH(int, available);
        QFETCH(int, nameRoom);
        QFETCH(QList<bool>, shown);
        QueueColumn name{QStringLiteral("Name"), std::nullopt, 5};
        name.room = nameRoom;
        // The last value of the phone and doctor columns is the drop order, and the lower number
        // goes first: the doctor with 1 before the phone with 2. The columns that give no such
        // value are kept at any width.
        const QList<QueueColumn> columns{{QStringLiteral("#"), 44},
                                         name,
                                         {QStringLiteral("Phone"), 130, 1, Qt::AlignLeading, 2},
                                         {QStringLiteral("Doctor"), 120, 1, Qt::AlignLeading, 1},
                                         {QStringLiteral("Paid"), 120, 1, Qt::AlignTrailing}};
        // Asks the rule by itself first, then builds a table of the same width and compares its
        // header with the same list, so a failure tells whether the rule or its use in the table
        // is wrong.
        QCOMPARE(QueueTable::fitColumns(columns, available), shown);

        QueueTable table;
        table.setColumns(columns);
        QList<QueueRowData> rows = tableRows({"a"});
        rows[0].cells << QueueCell::plain("0770 555 6677") << QueueCell::plain("Dr. Sara")
                      << QueueCell::plain("1,250,000 IQD");
        table.setRows(rows);
        table.resize(available + painting::kAccentWidth, 200);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView* header = table.view()->horizontalHeader();
        // Header section 0 is the accent bar, so column i of the list is section i + 1.
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(!header->isSectionHidden(i + 1), shown.at(i));
        QVERIFY(!header->isSectionHidden(5)); // the paid column is never the one cut
    }

    // A year of payments: the amount column widens to the widest amount of the rows shown, after a search
    // narrows them and after new rows come, not to what it held before.
    void longListColumnsFollowTheRowsShown()
    {
        QueueTable table;
        table.setColumns({{QStringLiteral("Name"), std::nullopt, 5}, {QStringLiteral("Paid"), 40}});
        // Builds 700 rows with the widest amount at row 350 and "5 IQD" elsewhere. 350 is an even
        // number, which is how the list of odd rows further down leaves it out.
        const auto yearOf = [](const QString& widest) {
            QList<QueueRowData> rows = tableRows({});
            for (int i = 0; i < 700; ++i)
                rows.append({QString::number(i), {QueueCell::plain(QStringLiteral("name %1").arg(i)),
                                                  QueueCell::plain(i == 350 ? widest : QStringLiteral("5 IQD"))},
                             Qt::blue, false, {}});
            return rows;
        };
        table.setRows(yearOf(QStringLiteral("1,250,000,000 IQD")));
        table.resize(900, 300);
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QHeaderView* header = table.view()->horizontalHeader();
        const int wide = header->sectionSize(2);
        QList<int> shortOnes;
        for (int i = 1; i < 700; i += 2) // all but the widest
            shortOnes << i;
        // Passes the positions of the rows to show, as a search would. The widest amount is still
        // in the table's data but no longer on show, so the paid column must shrink.
        table.showRows(shortOnes);
        QTRY_VERIFY2(header->sectionSize(2) < wide, qPrintable(QString::number(header->sectionSize(2))));
        const int narrow = header->sectionSize(2);
        // nullopt lifts the filter. The column has to return to exactly its earlier width, not
        // just grow again.
        table.showRows(std::nullopt);
        QTRY_COMPARE(header->sectionSize(2), wide);
        // New rows with a longer amount. A width remembered from the earlier data would leave the
        // column too narrow.
        table.setRows(yearOf(QStringLiteral("1,250,000,000,000,000 IQD")));
        QTRY_VERIFY2(header->sectionSize(2) > wide, qPrintable(QString::number(header->sectionSize(2))));
        QVERIFY(narrow < wide);
    }

    // The status column is 104 pixels in every language; its pills shrink a little rather than cut a word.
    // A cell of a right-to-left row reads in the row's direction whatever the painter's own: a sentence with a
    // Latin name in it keeps its right-to-left word order.
    void cellsReadInTheRowsDirection()
    {
        const QueueCell cell = QueueCell::plain(QStringLiteral("سەردان · پزیشک: Dr Rezan Admin"));
        // Paints the same cell on the same white ground, changing nothing but the direction set on
        // the painter. The row's own direction is passed as right-to-left both times, so the two
        // images must agree pixel for pixel.
        const auto paint = [&cell](Qt::LayoutDirection painterDirection) {
            QImage image(420, 30, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setLayoutDirection(painterDirection);
            painting::paintCell(&painter, image.rect(), cell, Qt::AlignLeading, Qt::RightToLeft, QFont());
            // The painter is still alive when the return value is made, so painting is ended by
            // hand before the image leaves the function.
            painter.end();
            return image;
        };
        QCOMPARE(paint(Qt::LeftToRight), paint(Qt::RightToLeft));
    }

    // A status word reads at 4.5:1 over its pill on every row: plain, odd, selected; the sand of "Waiting" on
    // a selected row once read at about 1.4:1.
    void statusInkReadsOnEveryRow()
    {
        // The last colour is translucent, so its contrast depends on what lies beneath it; the
        // others are opaque or come straight from the palette.
        const QList<QColor> statuses { AppColors::waiting, AppColors::secondary, QColor::fromRgba(0xFFA04000),
            QColor::fromRgba(0xFF1B5E20), QColor::fromRgba(0xFF9C1C1C),
            AppColors::withOpacity(AppColors::onSurface, 0.6) };
        const QList<std::pair<const char*, QColor>> rows { { "plain", painting::rowBackground(false, {}, 0) },
            { "odd", painting::rowBackground(false, {}, 1) }, { "selected", painting::rowBackground(true, {}, 0) },
            { "own background", painting::rowBackground(false, QColor::fromRgba(0x1F1B5E20), 0) } };
        for (const QueueCell::Shape shape :
            { QueueCell::Shape::plain, QueueCell::Shape::pill, QueueCell::Shape::badge }) {
            for (const auto& [state, background] : rows) {
                for (const QColor& status : statuses) {
                    QueueCell cell = QueueCell::plain(QStringLiteral("Waiting"));
                    cell.color = status;
                    cell.shape = shape;
                    // A row's background may be translucent, like the last one with an alpha of
                    // 0x1F. The contrast is worked out over the ground that results from it, not
                    // over the raw colour.
                    const QColor ground = painting::rowGround(background);
                    // Compares the ink with what lies directly behind it, as cellUnder gives it
                    // for the cell's shape. Three shapes, four rows and six colours make 72
                    // combinations, and the message names the one that fails.
                    const double ratio
                        = utils::contrastRatio(painting::cellInk(cell, ground), painting::cellUnder(cell, ground));
                    QVERIFY2(ratio >= 4.5,
                        qPrintable(QStringLiteral("%1 %2 %3: %4")
                                       .arg(QString::fromLatin1(state), status.name(QColor::HexArgb))
                                       .arg(int(shape))
                                       .arg(ratio)));
                }
            }
        }
    }

    // A fact's label stands at the page's start side whatever script it is written in: an Arabic diagnosis on
    // an English page at the left like the English labels, and the reverse on an Arabic page.
    void factLabelsStandAtThePagesStartSide_data()
    {
        // The expected side follows the page and never the script of the label, so the four rows
        // cross both scripts with both page directions.
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("side");
        QTest::newRow("Arabic label, English page") << Qt::LeftToRight << "التهاب اللوزتين" << int(Qt::AlignLeft);
        QTest::newRow("English label, English page") << Qt::LeftToRight << "Flu" << int(Qt::AlignLeft);
        QTest::newRow("English label, Arabic page") << Qt::RightToLeft << "Flu" << int(Qt::AlignRight);
        QTest::newRow("Arabic label, Arabic page") << Qt::RightToLeft << "التهاب اللوزتين" << int(Qt::AlignRight);
    }

    void factLabelsStandAtThePagesStartSide()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(QString, label);
        QFETCH(int, side);
        QWidget page;
        page.setLayoutDirection(direction);
        auto* facts = new QueueFactTable(&page);
        facts->setFacts({ { label, QStringLiteral("12") } }, QStringLiteral("Top diagnoses"));
        QLabel* shown = facts->findChild<QLabel*>(QStringLiteral("queueFactLabel"));
        QVERIFY(shown);
        // Where the label draws its text: its alignment as the text's own direction reads it.
        const auto drawnSide = [shown] {
            // Qt mirrors a label's left or right alignment when its text runs right to left,
            // unless the alignment is marked absolute. The raw flag therefore says little: an
            // Arabic text with a plain AlignRight is drawn at the left. visualAlignment works out
            // the side that is really used.
            const Qt::LayoutDirection textDirection = shown->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
            return int(QStyle::visualAlignment(textDirection, shown->alignment()) & (Qt::AlignLeft | Qt::AlignRight));
        };
        QCOMPARE(drawnSide(), side);
        // The page turning round later takes its labels with it.
        page.setLayoutDirection(direction == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight);
        // The same label object is asked again and must now be at the opposite side, so the
        // alignment has to be set anew when the direction changes, not just when the facts are
        // set.
        QCOMPARE(drawnSide(), side == int(Qt::AlignLeft) ? int(Qt::AlignRight) : int(Qt::AlignLeft));
    }

    void statusPillsFitTheirColumnInEveryLanguage()
    {
        QueueTable table;
        const QFont font = table.view()->font();
        // Goes through all supported languages, since the longest status word may be in any of
        // them. The pill is measured in the font chosen for it, which has to bring it down to 104
        // - 16 = 88 pixels or less.
        for (const auto& [code, strings] : l10n::LocaleProvider::supportedLocales()) {
            for (const QString& status : {strings->waiting(), strings->inProgress(), strings->completedStatus(),
                                          strings->noShow(), strings->registration()}) {
                QueueCell pill = QueueCell::plain(status);
                pill.shape = QueueCell::Shape::pill;
                const int room = 104 - 16; // the row delegate's margins
                const QFont fitted = painting::pillFontToFit(pill, font, room);
                QVERIFY2(painting::cellWidth(pill, fitted) <= room, qPrintable(code + QLatin1Char(' ') + status));
            }
        }
        QueueCell shortPill = QueueCell::plain(QStringLiteral("OK"));
        shortPill.shape = QueueCell::Shape::pill;
        // A pill that already fits must come back with the font unchanged; shrinking is for words
        // that need it. 88 is the room worked out above.
        QCOMPARE(painting::pillFontToFit(shortPill, font, 88), font);
    }

    void tableShowsItsEmptyViewUnderTheHeader()
    {
        QueueTable table;
        table.setColumns({{QStringLiteral("Name")}});
        table.setEmpty(new QLabel(QStringLiteral("No one waiting")));
        table.resize(300, 200);
        table.show();
        QVERIFY(table.showsEmpty());
        QVERIFY(table.view()->horizontalHeader()->isVisible());
        // An empty table is no Tab stop; with rows the keys reach them.
        const auto tabStop = [&table] { return bool(table.view()->focusPolicy() & Qt::TabFocus); };
        QVERIFY(!tabStop());
        table.setRows(tableRows({"a"}));
        QVERIFY(!table.showsEmpty());
        QVERIFY(tabStop());
        table.setRows({});
        QVERIFY(table.showsEmpty());
        QVERIFY(!tabStop());
    }

    // The numbers 7, 3 and 5 are indexes given by the caller, not positions in the strip. The
    // second argument names the selected tab by such an index, so 3 marks the middle button, and a
    // click reports the index too. A count of 0 is shown as "0", while a tab without a count has
    // an empty badge.
    void tabsShowCountsAndReportTheirIndex()
    {
        QueueTabs tabs;
        QList<int> reported;
        tabs.setOnSelect([&](int index) { reported << index; });
        tabs.setTabs({{7, QStringLiteral("Waiting"), 0}, {3, QStringLiteral("Done"), std::nullopt},
                      {5, QStringLiteral("All"), 12}},
                     3);
        const QList<QueueTabButton*> buttons = tabs.buttons();
        QCOMPARE(buttons.size(), 3);
        QCOMPARE(buttons.at(0)->badgeText(), QStringLiteral("0"));
        QCOMPARE(buttons.at(1)->badgeText(), QString());
        QCOMPARE(buttons.at(2)->badgeText(), QStringLiteral("12"));
        QVERIFY(buttons.at(1)->isSelectedTab() && !buttons.at(0)->isSelectedTab());
        tabs.show();
        QTest::mouseClick(buttons.at(0), Qt::LeftButton);
        QTest::mouseClick(buttons.at(1), Qt::LeftButton); // the selected tab reports too
        QCOMPARE(reported, (QList<int>{7, 3}));
        // The strip made again (a count changed) while a tab has the focus: its new tab takes it back.
        QVERIFY(QTest::qWaitForWindowActive(&tabs));
        buttons.at(2)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(buttons.at(2)->hasFocus());
        tabs.setTabs({ { 7, QStringLiteral("Waiting"), 1 }, { 3, QStringLiteral("Done"), std::nullopt },
                         { 5, QStringLiteral("All"), 13 } },
            3);
        // The buttons are fetched again, as the list taken earlier belongs to the strip before
        // setTabs. The focus has to be on the new button at the same place.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tabs.buttons().at(2)));
    }

    void periodButtonReportsPresetsAndCustomRanges()
    {
        const services::DateRange march{QDateTime(QDate(2026, 3, 1), QTime()), QDateTime(QDate(2026, 3, 31), QTime())};
        const services::DateRange spring{QDateTime(QDate(2026, 3, 21), QTime()), QDateTime(QDate(2026, 6, 20), QTime())};
        QueuePeriodButton period;
        QList<services::DateRange> chosen;
        std::optional<services::DateRange> customAnswer;
        period.setLabel(QStringLiteral("Today"));
        period.setPresets({{QStringLiteral("Today"), march}, {QStringLiteral("Spring"), spring}});
        period.setOnSelected([&](const services::DateRange& range) { chosen << range; });
        // The answer is captured by reference and read when the picker is asked, so the test can
        // change it between two clicks: first none, then March.
        period.setOnCustom([&]() -> QCoro::Task<std::optional<services::DateRange>> { co_return customAnswer; });
        // The menu holds the two presets and nothing else; a custom range is asked for through its
        // own button.
        QCOMPARE(period.menu()->actions().size(), 2);
        period.menu()->actions().at(1)->trigger();
        QCOMPARE(chosen, (QList<services::DateRange>{spring}));

        QTest::mouseClick(period.customButton(), Qt::LeftButton); // the picker answers none: nothing changes
        // Gives a late report the chance to arrive before the count is checked; without it, one
        // that came by an event would go unseen.
        QCoreApplication::processEvents();
        QCOMPARE(chosen.size(), 1);
        customAnswer = march;
        QTest::mouseClick(period.customButton(), Qt::LeftButton);
        QTRY_COMPARE(chosen.size(), 2);
        QCOMPARE(chosen.last(), march);
    }

    void searchFieldReportsTheWholeTextOnEveryChange()
    {
        QueueSearchField field(QStringLiteral("Search"));
        QStringList seen;
        field.setOnChanged([&](const QString& text) { seen << text; });
        QTest::keyClicks(&field, QStringLiteral("Ali"));
        QTest::keyClick(&field, Qt::Key_Backspace);
        // Three typed letters and one Backspace give four reports, each with the full text after
        // the change, not the letter typed.
        QCOMPARE(seen, (QStringList{"A", "Al", "Ali", "Al"}));
        QCOMPARE(field.size(), QSize(200, 30));
    }

    // Reached with Tab, the controls that lead the money page's toolbar show a ring in the primary colour.
    void leadingControlsShowTheFocus()
    {
        QWidget window;
        auto* field = new QueueSearchField(QStringLiteral("Search"), &window);
        auto* period = new QueuePeriodButton(&window);
        period->setLabel(QStringLiteral("17/12/2026"));
        // There is no layout, so the controls are placed by hand below each other. Overlapping
        // ones could cover a part of the ring.
        period->setGeometry(QRect(QPoint(0, 40), period->sizeHint()));
        auto* other = new QueueSearchField(QStringLiteral("Other"), &window);
        other->move(0, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        const auto ring = [](QWidget* w) { return testing_support::pixelsLike(w, AppColors::primary); };
        auto* presets = period->findChild<QToolButton*>(QStringLiteral("queuePeriodPresets"));
        QVERIFY(presets);
        for (QWidget* control : { static_cast<QWidget*>(field), static_cast<QWidget*>(presets) }) {
            other->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(other->hasFocus());
            // A control may show some primary colour without the focus, so its pixels are counted
            // first and the ring is judged by what is added.
            const int plain = ring(control);
            control->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(control->hasFocus());
            // The top and bottom lines of a ring one pixel thick already make about two widths,
            // and the sides come on top. For a control 200 pixels wide more than 400 new pixels
            // are asked for, which an underline or a change of the text colour would hardly reach.
            QVERIFY2(ring(control) > plain + 2 * control->width(), qPrintable(control->objectName()));
        }
    }

    void doctorScopeSelectorFollowsTheRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("doctors");
        QTest::addColumn<QString>("shows"); // "nothing", "dropDown", "chip"

        // With one doctor there is nothing to choose, so the selector stays away whatever the
        // role. From two on the role decides: an administrator chooses, a doctor sees a fixed
        // name, and the other roles tried here see nothing.
        QTest::newRow("one doctor, admin") << "admin" << 1 << "nothing";
        QTest::newRow("one doctor, doctor") << "doctor" << 1 << "nothing";
        QTest::newRow("two doctors, admin") << "admin" << 2 << "dropDown";
        QTest::newRow("two doctors, doctor") << "doctor" << 2 << "chip";
        QTest::newRow("receptionist with full access") << "receptionist" << 2 << "nothing";
        QTest::newRow("lab") << "lab" << 3 << "nothing";
    }
    void doctorScopeSelectorFollowsTheRole()
    {
        QFETCH(QString, role);
        QFETCH(int, doctors);
        QFETCH(QString, shows);
        // Switched on for each role, so the receptionist row proves that this wider access does
        // not bring up the drop-down.
        ClinicFeatures::receptionFullAccess = true; // a receptionist then counts as an administrator elsewhere
        m_locale.setLocale(QStringLiteral("en"));
        const QList<models::AppUser> list = doctorsNumbered(doctors);
        models::AppUser user;
        user.id = QStringLiteral("me");
        user.displayName = QStringLiteral("Dr Me");
        user.role = role;
        QList<std::optional<QString>> changes;
        DoctorScopeSelector selector;
        selector.setInputs(m_locale.strings(), user, list, std::nullopt,
                           [&](const std::optional<QString>& id) { changes << id; });
        QCOMPARE(selector.dropDown() != nullptr, shows == QLatin1String("dropDown"));
        QCOMPARE(selector.chip() != nullptr, shows == QLatin1String("chip"));
        // A new widget starts out hidden and the test never calls show(), so setInputs itself must
        // make the selector visible where something is expected.
        QCOMPARE(selector.isHidden(), shows == QLatin1String("nothing"));
        // The user "me" is not among the numbered doctors, so the chip has to take its name from
        // the user and not from the list.
        if (shows == QLatin1String("chip"))
            QCOMPARE(selector.chip()->text(), QStringLiteral("Dr Me"));
        if (shows == QLatin1String("dropDown")) {
            QComboBox* box = selector.dropDown();
            QCOMPARE(box->currentText(), QStringLiteral("All doctors"));
            // Entry 0 stands for all doctors and shifts the rest by one: entry 2 is the second
            // doctor, "dr-2", and entry 0 reports nullopt. The signal is emitted directly, which
            // stands for a person's choice without opening the list.
            QCOMPARE(box->count(), doctors + 1);
            emit box->activated(2);
            emit box->activated(0);
            QCOMPARE(changes, (QList<std::optional<QString>>{QStringLiteral("dr-2"), std::nullopt}));
        }
    }

    // The page refreshes the selector on every change of its own: what it passes last is what the drop-down
    // shows and whom a choice reaches, whether or not anything else changed.
    void doctorScopeSelectorFollowsItsLatestInputs()
    {
        m_locale.setLocale(QStringLiteral("en"));
        QList<models::AppUser> list = doctorsNumbered(2);
        models::AppUser admin;
        admin.id = QStringLiteral("me");
        admin.role = models::Roles::admin;
        QStringList heard;
        DoctorScopeSelector selector;
        selector.setInputs(m_locale.strings(), admin, list, std::nullopt,
                           [&](const std::optional<QString>&) { heard << QStringLiteral("first"); });
        // Everything but the callback equals the call before. A selector that returned early
        // because its visible inputs had not changed would go on calling the first function.
        selector.setInputs(m_locale.strings(), admin, list, std::nullopt,
                           [&](const std::optional<QString>&) { heard << QStringLiteral("second"); });
        QVERIFY(selector.dropDown());
        emit selector.dropDown()->activated(1);
        QCOMPARE(heard, QStringList{QStringLiteral("second")});
        list[1].displayName = QStringLiteral("Dr Renamed");
        // The ids stay as they were while a name and the selection change, so comparing ids alone
        // would leave the old name on show.
        selector.setInputs(m_locale.strings(), admin, list, QStringLiteral("dr-2"), {});
        QCOMPARE(selector.dropDown()->currentText(), QStringLiteral("Dr Renamed"));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated meta-object code has to be
// included from the .moc file at the end, after the class definition; without it the program does
// not link.
ORVANE_TEST(DeskControlsTest)
#include "desk_controls_test.moc"
