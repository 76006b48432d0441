/*
 * Drives the desk's widgets with simulated clicks and keys, and checks their calculations through
 * static functions. The panel takes a whole Inputs value again after each change and rebuilds its
 * patient part, so tests flush deferred deletions before looking widgets up by name. The price
 * dialog stands alone and hands back an optional amount. The add dialog works on a test clinic,
 * and the stored queue is read back to see what it really added. Tests that follow the keyboard
 * focus first wait for an active window, because Qt reports no focus widget without one.
 */
#include "branding/app_colors.h"
#include "desk_fixture.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "widgets/message_bar.h"
#include "widgets/queue/desk_price_dialog.h"
#include "widgets/queue/queue_add_patient_dialog.h"
#include "widgets/queue/queue_patient_panel.h"
#include "widgets/text_field.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using widgets::QueuePatientPanel;
using namespace desktest;

namespace {

// Builds a charged line whose name is also its id, so a test can find the line's controls by the
// same word. The status is fixed as completed; only the amounts vary.
models::Treatment line(const QString& name, double price, double discount, double paid)
{
    models::Treatment t;
    t.id = name;
    t.patientId = QStringLiteral("p");
    t.procedureName = name;
    t.price = price;
    t.discount = discount;
    t.paidAmount = paid;
    t.status = models::TreatmentStatus::completed;
    return t;
}

// Builds a catalogue item. The default price is the same for all, so the tests can tell items
// apart only by code, name and the active mark.
models::DentalProcedure entry(const QString& code, const QString& name, bool active = true)
{
    models::DentalProcedure p;
    p.code = code;
    p.name = name;
    p.defaultPrice = 1000;
    p.active = active;
    return p;
}

QString labelText(const QWidget& root, const QString& name)
{
    const QLabel* label = root.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

// The desk's own widgets: the patient panel, the price dialog and the rules of the add-to-queue dialog.
class DeskWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { resetSwitches(); }

    void panelTotals_data()
    {
        QTest::addColumn<QList<double>>("charged"); // price, discount, paid triples
        QTest::addColumn<QList<double>>("earlier");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("remaining");
        // 100 - 120 is -20, which is raised to 0, so an oversized discount neither lowers the
        // total nor becomes credit.
        QTest::newRow("discount above price owes nothing") << QList<double>{100, 120, 0} << QList<double>{} << 0.0 << 0.0;
        // The total is 100 - 20 = 80 whatever was paid; the remaining amount also takes off the
        // payment, 80 - 30 = 50.
        QTest::newRow("part paid") << QList<double>{100, 20, 30} << QList<double>{} << 80.0 << 50.0;
        // The day's line gives a total of 100 and nothing remaining. The earlier line adds its
        // unpaid 50 to the remaining amount but not to the total, which covers the day only.
        QTest::newRow("paid in full counts in the total only") << QList<double>{100, 0, 100} << QList<double>{50, 0, 0}
                                                              << 100.0 << 50.0;
    }

    void panelTotals()
    {
        QFETCH(QList<double>, charged);
        QFETCH(QList<double>, earlier);
        QFETCH(double, total);
        QFETCH(double, remaining);
        // Turns the flat numbers into lines, three at a time. The bound i + 2 < size skips an
        // incomplete last triple and yields no lines for an empty list.
        const auto lines = [](const QList<double>& v) {
            QList<models::Treatment> out;
            for (int i = 0; i + 2 < v.size(); i += 3)
                out.append(line(QStringLiteral("t%1").arg(i), v.at(i), v.at(i + 1), v.at(i + 2)));
            return out;
        };
        QCOMPARE(QueuePatientPanel::chargedTotal(lines(charged)), total);
        // Debts of the day and earlier debts are summed separately and added. QCOMPARE compares
        // doubles relatively, so an expected 0.0 has to be met exactly.
        QCOMPARE(QueuePatientPanel::outstandingTotal(lines(charged)) + QueuePatientPanel::outstandingTotal(lines(earlier)),
                 remaining);
    }

    // Takes one panel from no patient to a patient who owes only from earlier days. The hint then
    // says that nothing is charged today, while the remaining amount still shows the old debt.
    void panelWithoutSelectionAndWithOnlyOlderDebts()
    {
        QueuePatientPanel panel(english());
        QueuePatientPanel::Inputs in;
        // The catalogue needs an item because the clicks below aim at item(0), which is null in an
        // empty list.
        in.catalog = {entry(QStringLiteral("ext"), QStringLiteral("Extraction"))};
        int added = 0;
        panel.setInputs(in);
        QCOMPARE(labelText(panel, QStringLiteral("panelPatientName")), english().queueNoSelection());
        QCOMPARE(labelText(panel, QStringLiteral("panelHint")), english().queueNoSelectionHint());
        QVERIFY(!panel.findChild<QWidget*>(QStringLiteral("panelTotals")));
        // Rows do nothing without a patient.
        QTest::mouseClick(panel.priceList()->viewport(), Qt::LeftButton, {},
                          panel.priceList()->visualItemRect(panel.priceList()->item(0)).center());
        QCOMPARE(added, 0);

        in.patientName = QStringLiteral("Shilan");
        in.earlier = {line(QStringLiteral("crown"), 300, 0, 100)};
        in.onAdd = [&added](const models::DentalProcedure&) { ++added; };
        // A plain number format makes the expected label independent of currency and separators.
        in.formatMoney = [](double v) { return QString::number(v); };
        panel.setInputs(in);
        // A widget passed to deleteLater stays a child until its DeferredDelete event is handled,
        // which a test without an event loop must do itself. Otherwise findChild could return a
        // label of the previous state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(labelText(panel, QStringLiteral("panelHint")), english().queueNothingCharged());
        // The earlier line gives 300 - 0 - 100 = 200 with nothing charged today.
        QCOMPARE(labelText(panel, QStringLiteral("panelRemaining")), QStringLiteral("200"));
        QTest::mouseClick(panel.priceList()->viewport(), Qt::LeftButton, {},
                          panel.priceList()->visualItemRect(panel.priceList()->item(0)).center());
        QCOMPARE(added, 1);
    }

    // Folded to its rail, the panel shows a dot for unpaid charges of the day. An earlier debt of
    // 300 alone brings none; a charge of 100 today does.
    void panelRailDotFollowsTheDayOnly()
    {
        QueuePatientPanel panel(english());
        QueuePatientPanel::Inputs in;
        in.collapsed = true;
        in.patientName = QStringLiteral("Shilan");
        in.earlier = {line(QStringLiteral("old"), 300, 0, 0)};
        panel.setInputs(in);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!panel.findChild<QLabel*>(QStringLiteral("panelRailDot")));
        in.charged = {line(QStringLiteral("new"), 100, 0, 0)};
        panel.setInputs(in);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(panel.findChild<QLabel*>(QStringLiteral("panelRailDot")));
        // The folded width is exact, so the layout around the panel can rely on the constant.
        QCOMPARE(panel.width(), QueuePatientPanel::kRailWidth);
    }

    // The patient's part is made again on every change (a procedure removed, repriced, the panel folded): the
    // keys stay on the same control of the same procedure, else on the control now standing in its place.
    void panelKeepsTheKeysWhenMadeAgain()
    {
        QWidget window;
        // The panel is owned by the window on the stack, which deletes it. It sits in a real
        // window because focus can only be followed in one that is shown and active.
        auto* panel = new QueuePatientPanel(english(), &window);
        window.resize(320, 700);
        QueuePatientPanel::Inputs in;
        in.patientName = QStringLiteral("Shilan");
        in.charged = { line(QStringLiteral("filling"), 100, 0, 0), line(QStringLiteral("crown"), 300, 0, 0) };
        in.canChange = [](const models::Treatment&) { return true; };
        in.formatMoney = [](double v) { return QString::number(v); };
        in.onToggle = [] {};
        panel->setInputs(in);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Finds a control by its name and the procedure it belongs to, since a rebuild gives the
        // same control a new address. Hidden widgets are passed over, and null means that no such
        // control is shown.
        const auto control = [panel](const QString& name, const QString& procedure) -> QWidget* {
            for (QWidget* w : panel->findChildren<QWidget*>(name)) {
                if (w->isVisible() && w->property("procedureId").toString() == procedure)
                    return w;
            }
            return nullptr;
        };
        QWidget* remove = control(QStringLiteral("chargeRemove"), QStringLiteral("crown"));
        QVERIFY(remove);
        remove->setFocus(Qt::TabFocusReason);
        // The filling goes: the crown's remove button is still the one with the keys.
        in.charged.removeFirst();
        panel->setInputs(in);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The expected control is looked up again at each try. The old remove pointer must not be
        // used here, as its widget may have been deleted by the flush above. Focus may also settle
        // later, hence the retry.
        QTRY_COMPARE(QApplication::focusWidget(), control(QStringLiteral("chargeRemove"), QStringLiteral("crown")));
        // The crown goes too: the control standing there now has them, not the window's first one.
        in.charged.clear();
        panel->setInputs(in);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // No widget may hold the focus for a moment during the rebuild, so the pointer is tested
        // before isAncestorOf uses it.
        QTRY_VERIFY(QApplication::focusWidget() && panel->isAncestorOf(QApplication::focusWidget()));
        // The search field also lies in the panel, so the ancestor check alone would accept focus
        // that had jumped there.
        QVERIFY(!panel->searchField()->hasFocus());
        // Folded from the keys: the rail's toggle takes them.
        panel->findChild<QWidget*>(QStringLiteral("panelCollapse"))->setFocus(Qt::TabFocusReason);
        in.collapsed = true;
        panel->setInputs(in);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The collapse button disappears with the folding, so the focus has to pass to its
        // counterpart, which unfolds the panel again.
        QTRY_VERIFY(QApplication::focusWidget()
            && QApplication::focusWidget()->objectName() == QLatin1String("panelRailToggle"));
    }

    // An empty query keeps the active items in catalogue order. RCT finds rct_2, so case does not
    // matter. The query " extr" loses its leading space and can match only the name Extraction,
    // because the code ext is shorter. The text whiten would match Whitening, but that item is
    // inactive.
    void priceListSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("everything active") << QString() << QStringList{QStringLiteral("rct_2"), QStringLiteral("ext")};
        QTest::newRow("part of a code") << QStringLiteral("RCT") << QStringList{QStringLiteral("rct_2")};
        QTest::newRow("name") << QStringLiteral(" extr") << QStringList{QStringLiteral("ext")};
        QTest::newRow("inactive never") << QStringLiteral("whiten") << QStringList{};
    }

    void priceListSearch()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, codes);
        const QList<models::DentalProcedure> catalog{entry(QStringLiteral("rct_2"), QStringLiteral("Root canal")),
                                                     entry(QStringLiteral("ext"), QStringLiteral("Extraction")),
                                                     entry(QStringLiteral("wh"), QStringLiteral("Whitening"), false)};
        QStringList got;
        for (const models::DentalProcedure& p : QueuePatientPanel::matches(catalog, query, QStringLiteral("en")))
            got << p.code;
        // List comparison is ordered, so the order of the matches is checked along with their
        // codes.
        QCOMPARE(got, codes);
    }

    // Zero is a valid amount and closes the dialog, while a negative number or text without a
    // number is refused. The -1 in the amount column is only a mark for refusal, never an expected
    // answer.
    void priceDialogReadsAmounts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("amount"); // -1: stays open
        QTest::newRow("thousands separators") << QStringLiteral("25,000") << 25000.0;
        QTest::newRow("decimals") << QStringLiteral(" 12.5 ") << 12.5;
        QTest::newRow("zero") << QStringLiteral("0") << 0.0;
        QTest::newRow("negative") << QStringLiteral("-5") << -1.0;
        QTest::newRow("no number") << QStringLiteral("abc") << -1.0;
    }

    void priceDialogReadsAmounts()
    {
        QFETCH(QString, typed);
        QFETCH(double, amount);
        widgets::DeskPriceDialog dialog(english(), {QStringLiteral("Aram"), QStringLiteral("IQD"), 15000, {}, {}, true});
        // The opening amount is shown with a thousands separator, so the dialog must also be able
        // to read back what it writes itself.
        QCOMPARE(dialog.field()->text(), QStringLiteral("15,000"));
        // show returns at once, where exec would block in its own event loop until the dialog
        // closed and the test could not type.
        dialog.show();
        dialog.field()->setText(typed);
        QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
        if (amount < 0) {
            QVERIFY(dialog.isVisible());
            // A refused amount leaves no answer behind, so a caller cannot pick up a value from a
            // dialog that is still open.
            QVERIFY(!dialog.answer());
        } else {
            QVERIFY(!dialog.isVisible());
            // The fallback -1 makes a missing answer fail even where the expected amount is 0.
            QCOMPARE(dialog.answer().value_or(-1), amount);
        }
    }

    // The fee from the keys: the dialog opens on its amount, selected, so typing replaces it; Tab walks the
    // buttons as they read; Enter saves and Escape closes with no answer.
    void priceDialogFromTheKeyboard()
    {
        {
            widgets::DeskPriceDialog dialog(
                english(), { QStringLiteral("Aram"), QStringLiteral("IQD"), 15000, {}, {}, true });
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QStringList walked;
            // Four steps go through the three buttons and wrap round to the field. Each key goes
            // to whatever holds the focus at that moment, and a widget that is no push button is
            // recorded as "field".
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
                walked << (button ? button->text() : QStringLiteral("field"));
            }
            QCOMPARE(walked,
                (QStringList {
                    english().makeItFree(), english().cancel(), english().save(), QStringLiteral("field") }));
        }
        // Saving and cancelling each get a fresh dialog, because a closed one already carries its
        // outcome.
        for (const bool save : { true, false }) {
            widgets::DeskPriceDialog dialog(
                english(), { QStringLiteral("Aram"), QStringLiteral("IQD"), 15000, {}, {}, true });
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QCOMPARE(QApplication::focusWidget(), dialog.field()->edit());
            // Nothing is cleared before typing. If the opening amount were not selected, the
            // digits would be inserted into 15,000 and the result would not be 20000.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("20000"));
            QTest::keyClick(QApplication::focusWidget(), save ? Qt::Key_Return : Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
            // Escape yields no answer although 20000 was already typed, so the typed text counts
            // only when it is saved.
            QCOMPARE(dialog.answer().value_or(-1), save ? 20000.0 : -1.0);
        }
    }

    // The rows give the order of precedence. A typed 7000 wins over everything; without one, a
    // ticked follow-up in the window costs 0 and an unticked one the default 10000. Outside the
    // window there is no price at all, which differs from a price of 0.
    void addDialogPrice_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("inWindow");
        QTest::addColumn<bool>("followUp");
        QTest::addColumn<double>("price"); // -1: none
        QTest::newRow("typed wins") << QStringLiteral("7000") << true << true << 7000.0;
        QTest::newRow("window, follow-up") << QString() << true << true << 0.0;
        QTest::newRow("window, unticked") << QString() << true << false << 10000.0;
        QTest::newRow("outside the window") << QString() << false << false << -1.0;
    }

    void addDialogPrice()
    {
        QFETCH(QString, typed);
        QFETCH(bool, inWindow);
        QFETCH(bool, followUp);
        QFETCH(double, price);
        const std::optional<double> got
            = widgets::QueueAddPatientDialog::resolvedPrice(typed, inWindow, followUp, 10000.0);
        // None of the expected prices is negative, so -1 can stand for no price without clashing
        // with the free visit.
        QCOMPARE(got.value_or(-1), price);
        // A day 3 days after the last charged visit lies in a 14-day window; none before it loads.
        const QDateTime last(QDate(2026, 3, 7), QTime(18, 0));
        // Calendar days are counted, not elapsed time: from 18:00 on the 7th to the start of the
        // 10th is only two days and six hours, yet the result is 3.
        QCOMPARE(widgets::QueueAddPatientDialog::daysBetween(last, QDate(2026, 3, 10)).value_or(-1), 3);
        QVERIFY(widgets::QueueAddPatientDialog::inRevisitWindow(14, 3));
        QVERIFY(!widgets::QueueAddPatientDialog::inRevisitWindow(14, std::nullopt));
        // A day before the last visit gives no value instead of -1, so it cannot pass as a small
        // distance within the window.
        QVERIFY(!widgets::QueueAddPatientDialog::daysBetween(last, QDate(2026, 3, 6)));
    }

    // Three dialogs use the same clinic in turn. The first only chooses a patient, the second adds
    // him, and the third is refused because of what the second stored, so their order matters.
    void addDialogQueuesWithRefusals()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        cloudtest::await(c.db.doc(QStringLiteral("patients/pk")).set(
            {{QStringLiteral("fullName"), QStringLiteral("Kawa")}, {QStringLiteral("fullNameLower"), QStringLiteral("kawa")},
             {QStringLiteral("phone"), QStringLiteral("07501112233")}}));
        // The model is filled by hand with the id of the stored patient, which lets the later
        // dialogs choose him without a search.
        models::Patient kawa;
        kawa.id = QStringLiteral("pk");
        kawa.fullName = QStringLiteral("Kawa");
        const services::QueueService queue(c.db);
        const QDate today = utils::Clock::now().date();

        // Typing quickly sends one search after the pause.
        {
            widgets::QueueAddPatientDialog dialog(english(), c.user, queue, today, false);
            dialog.show();
            // Showing the dialog may already have counted a search, so the check compares with
            // this value and not with zero.
            const int before = dialog.searchCount();
            QTest::keyClicks(dialog.searchField(), QStringLiteral("kaw"));
            QTRY_COMPARE(dialog.searchCount(), before + 1);
            // The found patient is a row of the list; a click on it chooses them.
            QAbstractItemView* results = dialog.results();
            // The answer arrives after the search was sent, so the row is awaited before its
            // rectangle is used for the click.
            QTRY_COMPARE(results->model()->rowCount(), 1);
            QCOMPARE(dialog.searchCount(), before + 1); // still one, its answer in
            QTest::mouseClick(results->viewport(), Qt::LeftButton, {},
                              results->visualRect(results->model()->index(0, 0)).center());
            QTRY_VERIFY(dialog.selectedPatient().has_value());
            QCOMPARE(dialog.selectedPatient()->id, QStringLiteral("pk"));
        }
        {
            widgets::QueueAddPatientDialog dialog(english(), c.user, queue, today, false);
            dialog.show();
            dialog.selectPatient(kawa);
            QVERIFY(!dialog.registrationButton()->isVisible());
            cloudtest::await(dialog.submit(models::QueueStage::queue));
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        // The day is read back through the service, which shows that the accepted dialog really
        // stored one entry for this patient.
        const QList<models::QueueEntry> day = cloudtest::await(queue.getQueueForDate(dayKey()));
        QCOMPARE(day.size(), 1);
        QCOMPARE(day.first().patientId.value_or(QString()), QStringLiteral("pk"));
        {
            widgets::QueueAddPatientDialog dialog(english(), c.user, queue, today, false);
            dialog.show();
            dialog.selectPatient(kawa);
            cloudtest::await(dialog.submit(models::QueueStage::queue));
            QVERIFY(dialog.isVisible()); // stays open with the refusal
            // The message bar may be absent. An empty text then makes the comparison fail without
            // dereferencing null.
            QCOMPARE(widgets::MessageBar::current(&dialog) ? widgets::MessageBar::current(&dialog)->text() : QString(),
                     english().alreadyInQueue());
        }
    }

    // The receptionist's keys alone: the dialog opens typing into its search; Enter, pressed before the search
    // has answered, chooses the found patient (never the new-patient form); Enter again adds them. Arrows
    // mark another patient; Escape closes and stores nothing.
    // At the largest text size a search that finds nobody leaves the dialog's body whole in its room: no scroll
    // bar, and the focused search field's top border in sight under the title.
    void addDialogFitsAtTheLargestTextSize()
    {
        const testing_support::TextScaleScope theme;
        theme.apply(1.35);
        Clinic c = openClinic(QStringLiteral("receptionist"));
        cloudtest::await(c.db.doc(QStringLiteral("patients/pr"))
                             .set({ { QStringLiteral("fullName"), QStringLiteral("Rojin Ahmed") },
                                 { QStringLiteral("fullNameLower"), QStringLiteral("rojin ahmed") },
                                 { QStringLiteral("phone"), QStringLiteral("07501234567") } }));
        const services::QueueService queue(c.db);
        QWidget host;
        host.resize(1280, 800);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The host is passed as parent, so the dialog opens over a window of known size, 1280 by
        // 800.
        widgets::QueueAddPatientDialog dialog(english(), c.user, queue, utils::Clock::now().date(), false, &host);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // With nothing typed the dialog lists the one patient. Waiting for that row first means
        // that the zero rows below come from the typed search and not from a list still loading.
        QTRY_COMPARE(dialog.results()->model()->rowCount(), 1);
        QTest::keyClicks(dialog.searchField(), QStringLiteral("Karwan Ali"));
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("queueAddStatus"));
        // Both signs are needed: the empty list shows that the old row is gone, the visible status
        // that the dialog has reached its state for no result.
        QTRY_VERIFY(status->isVisible() && dialog.results()->model()->rowCount() == 0);
        // Sizes and positions are read only after this succeeds, since Qt applies layout changes
        // through posted events.
        QVERIFY(testing_support::settle(&dialog));
        auto* scroll = dialog.findChild<QScrollArea*>();
        // A scroll bar whose maximum is 0 has nothing to scroll, so the whole body fits in the
        // viewport.
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // The field's position is mapped into the viewport because it may be nested deeper.
        // contains then demands the whole rectangle, so a cut top border fails, and the message
        // gives its top and bottom.
        const QRect field(dialog.searchField()->mapTo(scroll->viewport(), QPoint(0, 0)), dialog.searchField()->size());
        QVERIFY2(scroll->viewport()->rect().contains(field),
            qPrintable(QStringLiteral("%1,%2").arg(field.top()).arg(field.bottom())));
    }

    // Two dialogs run on one clinic. The first adds pk; the second chooses pk2 but is closed with
    // Escape. The stored day must therefore hold pk alone at the end.
    void addDialogFromTheKeyboard()
    {
        Clinic c = openClinic(QStringLiteral("receptionist"));
        // The shared first name is deliberate in effect: "kawa" finds both patients, while "kawa
        // a" fits only Kawa Aziz.
        for (const auto& [id, name] : { std::pair { "pk", "Kawa Aziz" }, std::pair { "pk2", "Kawa Omar" } })
            cloudtest::await(c.db.doc(QStringLiteral("patients/") + id)
                                 .set({ { QStringLiteral("fullName"), QString::fromLatin1(name) },
                                     { QStringLiteral("fullNameLower"), QString::fromLatin1(name).toLower() },
                                     { QStringLiteral("phone"), QStringLiteral("07501112233") } }));
        const services::QueueService queue(c.db);
        const QDate today = utils::Clock::now().date();
        {
            widgets::QueueAddPatientDialog dialog(english(), c.user, queue, today, false);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QTRY_COMPARE(QApplication::focusWidget(), dialog.searchField());
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("kawa a"));
            // Enter follows the typing at once, before the search has answered. The dialog has to
            // remember it and choose when the result arrives, so the selection is awaited.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(dialog.selectedPatient().has_value());
            QCOMPARE(dialog.selectedPatient()->id, QStringLiteral("pk"));
            // The first Enter only chooses the patient; it must not add him as well.
            QVERIFY(dialog.isVisible());
            // The keys go on to what is filled next, the price, not to the switches under the patient.
            QVERIFY(QApplication::focusWidget());
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("queueAddPrice"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            // Adding goes through the database, so the accepted result comes some time after the
            // key.
            QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        }
        {
            widgets::QueueAddPatientDialog dialog(english(), c.user, queue, today, false);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("kawa"));
            // The typed search has answered once its first patient is marked.
            QTRY_VERIFY(dialog.results()->currentIndex().isValid());
            QCOMPARE(dialog.results()->model()->rowCount(), 2);
            // Tab reaches the found patients, whose marked row shows the focus with a frame; Down there marks the
            // next row the same way, and Shift+Tab goes back.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QListView* results = dialog.results();
            // QCOMPARE needs both sides to have the same type, hence the cast to QWidget.
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(results));
            // Reads the focus frame from the painted picture: one pixel inside each row's left
            // edge, at half its height, is compared with the primary colour. Rows are measured in
            // the viewport but the picture shows the whole list, so the point is mapped across.
            // Returning a list means that no frame, or two frames, also fail.
            const auto framedRow = [results] {
                // Pending events are handled first, so the picture shows the row marked by the
                // last key.
                QCoreApplication::processEvents();
                const QImage shown = results->grab().toImage();
                QList<int> framed;
                for (int row = 0; row < results->model()->rowCount(); ++row) {
                    const QRect r = results->visualRect(results->model()->index(row, 0));
                    const QPoint edge = results->viewport()->mapTo(results, QPoint(r.left() + 1, r.center().y()));
                    if (shown.pixelColor(edge) == AppColors::primary)
                        framed << row;
                }
                return framed;
            };
            QCOMPARE(framedRow(), QList<int> { 0 });
            QTest::keyClick(results, Qt::Key_Down);
            QCOMPARE(results->currentIndex().row(), 1);
            QCOMPARE(framedRow(), QList<int> { 1 });
            // Moves the mark back to row 0, so that the single Down from the search field later
            // lands on row 1.
            QTest::keyClick(results, Qt::Key_Up);
            // Then registering someone new, before Cancel.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("newPatientButton"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(qobject_cast<QPushButton*>(QApplication::focusWidget())->text(), english().cancel());
            // Three steps back undo the three forward: from Cancel to the new-patient button, then
            // the results, then the search field.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.searchField()));
            // Down works from the search field too. It moves the mark from row 0 to row 1, and
            // Enter then chooses pk2.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(dialog.selectedPatient().has_value());
            QCOMPARE(dialog.selectedPatient()->id, QStringLiteral("pk2"));
            // The patient is already chosen at this point, so Escape has to discard a real choice,
            // not just an empty dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        // One entry, that of pk, shows both that the first dialog stored its patient and that the
        // cancelled one stored nothing.
        const QList<models::QueueEntry> day = cloudtest::await(queue.getQueueForDate(dayKey()));
        QCOMPARE(day.size(), 1);
        QCOMPARE(day.first().patientId.value_or(QString()), QStringLiteral("pk"));
    }
};

ORVANE_TEST(DeskWidgetsTest)

#include "desk_widgets_test.moc"
