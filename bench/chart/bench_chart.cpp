// The tooth chart and the treatment plan's views, offscreen, dental edition, embedded backend:
//   chart_repaint_ms: painting both arches at a width of 1000 with every tooth charted (median; the cells
//     keep their drawing, so this is a repaint of what is shown);
//   chart_first_paint_ms: painting a new chart of those teeth, when every cell draws its tooth (median);
//   cells_repainted_after_edit: cells painted again after one tooth's record changes;
//   plan_panel_first_paint_ms: from creating the plan panel of a patient with 60 procedures until its
//     list is painted (median);
//   past_sheet_open_ms: from creating the past procedures sheet for 300 completed procedures until it
//     shows them (median).
// Ends with one line "bench chart name=value ...".
//   bench_chart [runs]        (default 15)

#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/tooth_labels.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/treatments/past_procedures_sheet.h"
#include "widgets/treatments/treatment_plan_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <cstdio>

namespace {

void writeProcedures(cloud::Database db, const QString& patientId, int count, bool allCompleted)
{
    cloud::WriteBatch batch = db.batch();
    for (int i = 0; i < count; ++i) {
        models::Treatment t;
        t.patientId = patientId;
        t.procedureCode = i % 3 == 0 ? QStringLiteral("composite_filling") : QStringLiteral("scaling");
        t.procedureName = QStringLiteral("Procedure %1").arg(i);
        t.price = 10000 + i;
        t.status = allCompleted || i % 2 == 0 ? models::TreatmentStatus::completed : models::TreatmentStatus::planned;
        t.plannedAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0)).addDays(i);
        if (t.status == models::TreatmentStatus::completed)
            t.completedAt = t.plannedAt;
        if (i % 3 == 0)
            t.toothNumbers = { 11 + (i % 8) };
        batch.set(
            db.collection(QStringLiteral("patients/") + patientId + QStringLiteral("/treatments")).doc(), t.toMap());
    }
    cloudtest::waitTask(batch.commit());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 15;
    const bench::UiBench clinic(QStringLiteral("bench-chart"));
    Vertical::setCurrent(AppVertical::dental);
    const l10n::AppStrings& strings = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));

    // Both arches, every tooth charted, painted into an image.
    models::ToothChart full;
    int k = 0;
    for (bool primary : { false, true }) {
        for (int tooth : widgets::ToothChartWidget::upperRow(primary) + widgets::ToothChartWidget::lowerRow(primary)) {
            models::ToothRecord r;
            r.status = models::kAllToothStatuses[1 + (k++ % 7)];
            if (models::isSurfaceStatus(r.status))
                r.surfaces = { models::ToothSurface::occlusal, models::ToothSurface::mesial };
            full = full.withTooth(tooth, r);
        }
    }
    // Both arches at a width of 1000, every tooth charted.
    const auto layOut = [&full](widgets::DentitionCharts& charts) {
        charts.resize(1000, 700);
        for (widgets::ToothChartWidget* chart : charts.charts())
            chart->setChart(full);
        charts.adjustSize();
        charts.resize(1000, charts.sizeHint().height());
    };
    // First paint: a new chart each time, so every cell draws its tooth (the first run also pays for fonts
    // and styles being set up; the median leaves that out).
    std::vector<double> firstPaint;
    for (int i = 0; i < runs; ++i) {
        widgets::DentitionCharts fresh(strings);
        layOut(fresh);
        QImage canvas(fresh.size(), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        firstPaint.push_back(bench::timeMs([&] { fresh.render(&canvas); }));
    }

    widgets::DentitionCharts charts(strings);
    layOut(charts);
    std::vector<double> repaint;
    QImage image(charts.size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < runs; ++i) {
        repaint.push_back(bench::timeMs([&] {
            image.fill(Qt::white);
            charts.render(&image);
        }));
    }

    // One edit: how many cells paint again.
    widgets::ToothChartWidget one(strings, false);
    one.resize(1000, 300);
    one.setChart(full);
    one.show();
    bench::waitForEvents(200);
    QMap<int, int> before;
    for (int tooth : widgets::ToothChartWidget::upperRow(false) + widgets::ToothChartWidget::lowerRow(false))
        before[tooth] = one.paintCount(tooth);
    models::ToothRecord crown;
    crown.status = models::ToothStatus::crown;
    one.setChart(full.withTooth(36, crown));
    bench::waitForEvents(200);
    int repainted = 0;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        repainted += one.paintCount(it.key()) > it.value() ? 1 : 0;

    cloud::Database db = clinic.database();
    writeProcedures(db, QStringLiteral("plan60"), 60, false);
    writeProcedures(db, QStringLiteral("past300"), 300, true);

    std::vector<double> planPaint;
    std::vector<double> pastOpen;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        widgets::TreatmentPlanInputs inputs;
        inputs.patientId = QStringLiteral("plan60");
        widgets::TreatmentPlanPanel panel(db, strings, inputs);
        panel.resize(1000, 800);
        panel.show();
        bench::PaintWatch watch;
        panel.list()->viewport()->installEventFilter(&watch);
        while (!watch.painted && timer.elapsed() < 10000)
            bench::waitForEvents(1);
        planPaint.push_back(double(timer.nsecsElapsed()) / 1e6);

        timer.restart();
        widgets::PastProceduresSheet sheet(db, strings, { QStringLiteral("past300"), std::nullopt, {}, {} });
        sheet.resize(900, 700);
        sheet.show();
        bench::PaintWatch sheetWatch;
        sheet.list()->viewport()->installEventFilter(&sheetWatch);
        while ((sheet.loading() || !sheetWatch.painted) && timer.elapsed() < 10000)
            bench::waitForEvents(1);
        pastOpen.push_back(double(timer.nsecsElapsed()) / 1e6);
    }

    std::printf("bench chart chart_repaint_ms=%.2f chart_first_paint_ms=%.2f cells_repainted_after_edit=%d "
                "plan_panel_first_paint_ms=%.1f past_sheet_open_ms=%.1f\n",
        bench::percentile(repaint, 50), bench::percentile(firstPaint, 50), repainted, bench::percentile(planPaint, 50),
        bench::percentile(pastOpen, 50));
    return 0;
}
