// The chart panel on a test clinic: it shows what is stored, writes one tooth per edit, puts back only that
// tooth when a write is refused, says so when the chart cannot be read, and follows its inputs.
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "services/treatments/tooth_chart_service.h"
#include "support/cloud_fixture.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "tooth_test_support.h"
#include "widgets/message_bar.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/tooth_chart_legend.h"
#include "widgets/teeth/tooth_chart_panel.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/teeth/tooth_editor_sheet.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using models::ToothRecord;
using models::ToothStatus;
using models::ToothSurface;
using widgets::ToothChartPanel;

using namespace toothtest;

namespace {

// Drives the chart panel and its tooth editor against a fresh in-memory style of set-up, where
// reads and writes can be made to fail on demand. Most tests store or simulate something first,
// then build a panel, wait until it stops loading and compare what it holds with what the service
// reads back. Edits go in either as commands through applyEdit() or through the editor dialog that
// editTooth() opens. The tests use different patient ids, and the failure switches on m_db are
// shared by every panel and service made from it.
ToothRecord record(ToothStatus status, QList<ToothSurface> surfaces = {})
{
    ToothRecord r;
    r.status = status;
    r.surfaces = surfaces;
    return r;
}

} // namespace

class ToothChartPanelTest : public QObject {
    Q_OBJECT

    cloud::Database m_db;

private slots:
    // Each test gets its own app, so teeth stored by one are not there for the next.
    void init()
    {
        Vertical::setCurrent(AppVertical::dental);
        m_db = cloudtest::freshApp().database();
    }
    // The failure switches are cleared and the handle let go while the app still exists; deleting
    // the apps comes after. The vertical is global, so it goes back to medical for tests elsewhere
    // in the run.
    void cleanup()
    {
        m_db.setSimulatedFailure(std::nullopt);
        m_db.setSimulatedWriteFailure(std::nullopt);
        m_db = {};
        cloud::CloudApp::deleteAllApps();
        Vertical::setCurrent(AppVertical::medical);
    }

    void showsWhatIsStored()
    {
        const services::ToothChartService service(m_db);
        testing_support::waitFor(
            service.saveTooth(QStringLiteral("p1"), 36, record(ToothStatus::caries, { ToothSurface::mesial })));
        // The tooth was saved before this line, so the panel can know of it only through its own
        // read.
        ToothChartPanel panel(m_db, english(), QStringLiteral("p1"), false, birthAged(30));
        QTRY_VERIFY(!panel.loading());
        QVERIFY(!panel.failed());
        QCOMPARE(panel.chart()[36].status, ToothStatus::caries);
        QVERIFY(panel.charts()->permanentChart()->tappable());
        QVERIFY(panel.legend()->isVisibleTo(&panel));
        QVERIFY(!panel.emptyText()->isVisibleTo(&panel));
    }

    // Ages 4, 8 and 30: which rows, labels and arch choice.
    void dentitionByAge_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("permanent");
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("choice");
        QTest::newRow("4") << 4 << false << true << false;
        QTest::newRow("8") << 8 << true << true << true;
        QTest::newRow("30") << 30 << true << false << false;
    }
    void dentitionByAge()
    {
        QFETCH(int, age);
        QFETCH(bool, permanent);
        QFETCH(bool, primary);
        QFETCH(bool, choice);
        // Nothing is stored for p2, which is why the empty text is expected at every age,
        // whichever rows show.
        ToothChartPanel panel(m_db, english(), QStringLiteral("p2"), false, birthAged(age));
        QTRY_VERIFY(!panel.loading());
        QCOMPARE(panel.charts()->permanentChart()->isVisibleTo(&panel), permanent);
        QCOMPARE(panel.charts()->primaryChart()->isVisibleTo(&panel), primary);
        QCOMPARE(panel.archChoice()->isVisibleTo(&panel), choice);
        // Labels tell two sets of rows apart, so they show just when both do: at 8, but not at 4
        // or 30. Hiding the primary rows at 8 must take the labels away too.
        QCOMPARE(panel.charts()->labelsShown(), permanent && primary);
        QVERIFY(panel.emptyText()->isVisibleTo(&panel));
        if (choice) {
            panel.archChoice()->primarySegment()->click(); // unselect "Child"
            QVERIFY(!panel.charts()->primaryChart()->isVisibleTo(&panel));
            QVERIFY(!panel.charts()->labelsShown());
        }
    }

    // A write refused for the signed-in role puts back that tooth alone and says it is not allowed (not that
    // something went wrong); a tooth saved meanwhile keeps its edit.
    void refusedWriteRestoresOnlyThatTooth()
    {
        ToothChartPanel panel(m_db, english(), QStringLiteral("p3"), false, std::nullopt);
        QTRY_VERIFY(!panel.loading());
        // The command holds the tooth, its record before and its record after. This edit goes
        // through while writes still work, so there is a saved tooth that the refused one could
        // wrongly disturb.
        testing_support::waitFor(panel.applyEdit({ 16, ToothRecord(), record(ToothStatus::crown) }));
        QCOMPARE(panel.chart()[16].status, ToothStatus::crown);

        // The code decides the wording: permission-denied must lead to the noPermission() text.
        m_db.setSimulatedWriteFailure(QStringLiteral("permission-denied"));
        testing_support::waitFor(panel.applyEdit({ 36, ToothRecord(), record(ToothStatus::caries) }));
        QCOMPARE(panel.chart()[36].status, ToothStatus::healthy);
        QCOMPARE(panel.chart()[16].status, ToothStatus::crown);
        widgets::MessageBar* bar = widgets::MessageBar::current(&panel);
        QVERIFY(bar);
        QCOMPARE(bar->text(), english().noPermission());
        m_db.setSimulatedWriteFailure(std::nullopt);
        // Read through a new service, not from the panel, so it shows what was stored and not what
        // the panel believes.
        const models::ToothChart stored
            = testing_support::waitFor(services::ToothChartService(m_db).readChart(QStringLiteral("p3")));
        // Asks for the key, because a healthy status alone would not tell an absent tooth from one
        // stored as healthy.
        QVERIFY(!stored.teeth.contains(36));
        QCOMPARE(stored[16].status, ToothStatus::crown);
    }

    // A write that fails after the same tooth was edited again does not undo the later edit.
    void laterEditOfTheSameToothStays()
    {
        ToothChartPanel panel(m_db, english(), QStringLiteral("p4"), false, std::nullopt);
        QTRY_VERIFY(!panel.loading());
        // No write is made here; the command is tried on plain chart values. It wrote caries, but
        // the later chart has filled at 36, so revert() must leave that alone. On the chart where
        // its own caries still stands, revert() brings back healthy.
        const widgets::ToothEditCommand first { 36, ToothRecord(), record(ToothStatus::caries) };
        const models::ToothChart later = panel.chart().withTooth(36, record(ToothStatus::filled));
        QCOMPARE(first.revert(later)[36].status, ToothStatus::filled);
        QCOMPARE(first.revert(first.apply(panel.chart()))[36].status, ToothStatus::healthy);
    }

    void failedReadOffersRetry()
    {
        // Set before the panel is built, so that its first read is the one that fails.
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        ToothChartPanel panel(m_db, english(), QStringLiteral("p5"), false, std::nullopt);
        QTRY_VERIFY(panel.failed());
        QVERIFY(panel.retryButton()->isVisibleTo(&panel));
        // The panel is not read-only, yet a chart that could not be read must refuse taps: an edit
        // would start from teeth nobody has seen.
        QVERIFY(!panel.charts()->permanentChart()->tappable());
        m_db.setSimulatedFailure(std::nullopt);
        panel.retryButton()->click();
        QTRY_VERIFY(!panel.loading() && !panel.failed());
        QVERIFY(panel.charts()->permanentChart()->tappable());
    }

    void readOnlyAndInputs()
    {
        const services::ToothChartService service(m_db);
        testing_support::waitFor(service.saveTooth(QStringLiteral("p6"), 11, record(ToothStatus::missing)));
        ToothChartPanel panel(m_db, english(), QStringLiteral("p7"), true, birthAged(30));
        QTRY_VERIFY(!panel.loading());
        QVERIFY(!panel.charts()->permanentChart()->tappable());
        QVERIFY(panel.chart().isEmpty());
        panel.setInputs(QStringLiteral("p6"), true, birthAged(4));
        // This wait means something only if setInputs() marks the panel as loading before it
        // returns; otherwise the old, empty chart of p7 would be compared below.
        QTRY_VERIFY(!panel.loading());
        // The dentition picks which rows are drawn, not which records are kept: tooth 11 stays in
        // the chart while only primary rows are called for.
        QCOMPARE(panel.chart()[11].status, ToothStatus::missing);
        QCOMPARE(panel.dentition(), models::Dentition::primary);
        // Only permanent records, shown on the primary rows: the legend, not "No teeth marked yet".
        QVERIFY(panel.legend()->isVisibleTo(&panel));
    }

    // The editor: whole-tooth statuses empty the surfaces, fillings keep them; the three outcomes.
    void editor()
    {
        widgets::ToothEditorSheet sheet(
            english(), 36, record(ToothStatus::caries, { ToothSurface::occlusal, ToothSurface::distal }));
        sheet.chooseStatus(ToothStatus::filled);
        QCOMPARE(sheet.surfaces(), (QList<ToothSurface> { ToothSurface::occlusal, ToothSurface::distal }));
        // Crown applies to the whole tooth, so occlusal and distal are dropped for good. Going
        // back to caries starts from no surfaces, and the two toggles give exactly lingual and
        // mesial.
        sheet.chooseStatus(ToothStatus::crown);
        QVERIFY(sheet.surfaces().isEmpty());
        QVERIFY(!sheet.surfacesSection()->isVisibleTo(&sheet));
        sheet.chooseStatus(ToothStatus::caries);
        sheet.toggleSurface(ToothSurface::lingual);
        sheet.toggleSurface(ToothSurface::mesial);
        QCOMPARE(sheet.surfaces(), (QList<ToothSurface> { ToothSurface::lingual, ToothSurface::mesial }));
        sheet.saveButton()->click();
        QVERIFY(sheet.result());
        QCOMPARE(sheet.result()->status, ToothStatus::caries);
        QVERIFY(!sheet.result()->note);

        widgets::ToothEditorSheet clearing(english(), 55, record(ToothStatus::filled));
        clearing.clearButton()->click();
        // Clearing answers with an empty record and cancelling with no result at all. A caller
        // must keep the two apart, since one removes the tooth's record and the other changes
        // nothing.
        QVERIFY(clearing.result() && clearing.result()->isEmpty());
        widgets::ToothEditorSheet cancelling(english(), 55, record(ToothStatus::filled));
        cancelling.cancelButton()->click();
        QVERIFY(!cancelling.result());
    }

    // Tapping a tooth runs the editor and stores its answer; healthy and blank clears the tooth.
    void tapEditsAndStores()
    {
        ToothChartPanel panel(m_db, english(), QStringLiteral("p8"), false, birthAged(30));
        QTRY_VERIFY(!panel.loading());
        // The handler has to be in place before editTooth() opens the dialog, or nobody would
        // answer it.
        testing_support::onNextDialog<widgets::ToothEditorSheet>([](widgets::ToothEditorSheet* sheet) {
            sheet->chooseStatus(ToothStatus::caries);
            sheet->toggleSurface(ToothSurface::mesial);
            sheet->toggleSurface(ToothSurface::occlusal);
            sheet->saveButton()->click();
        });
        testing_support::waitFor(panel.editTooth(36));
        const services::ToothChartService service(m_db);
        // Reads the chart again on each try until the stored surfaces match. The lists are
        // compared in order.
        QTRY_COMPARE(testing_support::waitFor(service.readChart(QStringLiteral("p8")))[36].surfaces,
            (QList<ToothSurface> { ToothSurface::mesial, ToothSurface::occlusal }));
        testing_support::onNextDialog<widgets::ToothEditorSheet>([](widgets::ToothEditorSheet* sheet) {
            sheet->chooseStatus(ToothStatus::healthy);
            sheet->saveButton()->click();
        });
        testing_support::waitFor(panel.editTooth(36));
        // Healthy with nothing else leaves no entry behind, in the panel and then in the store.
        QVERIFY(!panel.chart().teeth.contains(36));
        QTRY_VERIFY(!testing_support::waitFor(service.readChart(QStringLiteral("p8"))).teeth.contains(36));
    }
};

ORVANE_TEST(ToothChartPanelTest)
#include "tooth_chart_panel_test.moc"
