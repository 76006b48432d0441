// Painting teeth offscreen: sampled pixels show where findings land in every quadrant, golden pictures
// (compared with a tolerance for anti-aliasing) catch any other change of the drawings, and the chart
// keeps tooth 18 at the left in the dental edition whatever the language.
#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/tooth_labels.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "tooth_test_support.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/teeth/tooth_illustration.h"
#include "widgets/teeth/tooth_square.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <algorithm>

using models::ToothStatus;
using models::ToothSurface;

Q_DECLARE_METATYPE(ToothStatus)

using namespace toothtest;

namespace {

constexpr int kScale = 2; // design units to pixels

QImage paintTooth(int tooth, ToothStatus status, QList<ToothSurface> surfaces = {}, bool selected = false)
{
    QImage image(48 * kScale, 80 * kScale, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    models::ToothRecord record;
    record.status = status;
    record.surfaces = surfaces;
    const widgets::ToothIllustrationState state = widgets::ToothIllustrationState::of(
        tooth, QColor::fromRgba(0xFF063130), selected, record, models::toothStatusColor(status));
    widgets::paintToothIllustration(p, QRectF(image.rect()), state);
    return image;
}

// The pixel at a design point of the box, mapped as the drawing is for that tooth.
QColor at(const QImage& image, double x, double y)
{
    return image.pixelColor(int(x * kScale), int(y * kScale));
}

// Whether a pixel is mostly the status colour (its paint at alpha 0.85 over a near-white body).
bool looksLike(const QColor& pixel, ToothStatus status)
{
    const QColor want
        = AppColors::compositeOver(AppColors::withOpacity(models::toothStatusColor(status), 0.85), Qt::white);
    return qAbs(pixel.red() - want.red()) < 30 && qAbs(pixel.green() - want.green()) < 30
        && qAbs(pixel.blue() - want.blue()) < 30;
}

// Share of pixels whose channels differ by more than 24, for a tolerant comparison with a golden picture.
double differingShare(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 1;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) > 24 || qAbs(p.green() - q.green()) > 24 || qAbs(p.blue() - q.blue()) > 24)
                ++differing;
        }
    }
    return double(differing) / (a.width() * a.height());
}

} // namespace

class ToothPaintTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        AppColors::primary = QColor::fromRgba(0xFF063130);
        AppColors::onSurface = QColor::fromRgba(0xFF063130);
    }
    void cleanup() { Vertical::setCurrent(AppVertical::medical); }

    // The mesial finding faces the midline in every quadrant and the crown faces the other jaw.
    void findingsLandOnTheRightSide_data()
    {
        QTest::addColumn<int>("tooth");
        QTest::addColumn<double>("mesialX");
        QTest::addColumn<double>("distalX");
        QTest::addColumn<double>("crownY");
        QTest::newRow("46 lower right") << 46 << 38.0 << 10.0 << 19.0;
        QTest::newRow("36 lower left, mirrored") << 36 << 10.0 << 38.0 << 19.0;
        QTest::newRow("16 upper right, flipped") << 16 << 38.0 << 10.0 << 61.0;
        QTest::newRow("26 upper left, both") << 26 << 10.0 << 38.0 << 61.0;
    }
    void findingsLandOnTheRightSide()
    {
        QFETCH(int, tooth);
        QFETCH(double, mesialX);
        QFETCH(double, distalX);
        QFETCH(double, crownY);
        const QImage caries = paintTooth(tooth, ToothStatus::caries, { ToothSurface::mesial, ToothSurface::occlusal });
        QVERIFY(looksLike(at(caries, mesialX, crownY), ToothStatus::caries));
        QVERIFY(looksLike(at(caries, 21, crownY), ToothStatus::caries)); // occlusal, beside the groove
        QVERIFY(!looksLike(at(caries, distalX, crownY), ToothStatus::caries));
        const QImage filled = paintTooth(tooth, ToothStatus::filled);
        QVERIFY(looksLike(at(filled, distalX, crownY), ToothStatus::filled)); // the whole crown
        QVERIFY(!looksLike(at(filled, 24, 80 - crownY), ToothStatus::filled)); // not the roots
    }

    void implantColoursTheRoots()
    {
        const QImage implant = paintTooth(46, ToothStatus::implant);
        QVERIFY(!looksLike(at(implant, 24, 19), ToothStatus::implant));
        QVERIFY(looksLike(at(implant, 24, 43), ToothStatus::implant)
            || looksLike(at(implant, 30, 55), ToothStatus::implant));
    }

    void missingIsCrossed()
    {
        const QImage missing = paintTooth(11, ToothStatus::missing);
        const QColor centre = at(missing, 24, 40);
        QVERIFY(qAbs(centre.red() - 0x9E) < 40 && qAbs(centre.blue() - 0x9E) < 40);
        // The cross reaches outside the outline, into the box's corner area.
        const QColor corner = at(missing, 0.2 * 48, 0.2 * 80);
        QVERIFY(corner != QColor(Qt::white));
    }

    // Every kind in every status against its golden picture. TOOTH_WRITE_GOLDEN=1 writes the pictures
    // (after a change meant to alter the drawing, checked by eye).
    void goldenTeeth_data()
    {
        QTest::addColumn<int>("tooth");
        QTest::addColumn<ToothStatus>("status");
        for (int tooth : { 46, 45, 43, 41, 42, 54 }) {
            for (ToothStatus status : models::kAllToothStatuses) {
                const QString name = QStringLiteral("%1_%2").arg(tooth).arg(models::toothStatusName(status));
                QTest::newRow(qPrintable(name)) << tooth << status;
            }
        }
    }
    void goldenTeeth()
    {
        QFETCH(int, tooth);
        QFETCH(ToothStatus, status);
        const QList<ToothSurface> surfaces = models::isSurfaceStatus(status)
            ? QList<ToothSurface> { ToothSurface::occlusal, ToothSurface::distal }
            : QList<ToothSurface> {};
        const QImage image = paintTooth(tooth, status, surfaces);
        const QString path
            = QStringLiteral(TOOTH_GOLDEN_DIR "/%1_%2.png").arg(tooth).arg(models::toothStatusName(status));
        if (qEnvironmentVariableIntValue("TOOTH_WRITE_GOLDEN") == 1) {
            QDir().mkpath(QStringLiteral(TOOTH_GOLDEN_DIR));
            QVERIFY(image.save(path));
            return;
        }
        const QImage golden(path);
        QVERIFY2(!golden.isNull(), qPrintable(QStringLiteral("no golden picture ") + path));
        QVERIFY2(
            differingShare(image.convertToFormat(QImage::Format_ARGB32), golden.convertToFormat(QImage::Format_ARGB32))
                < 0.01,
            qPrintable(path));
    }

    // The medical square: a caries on O and D fills the centre and the right trapezoid only; a whole-tooth
    // status fills everything; a missing tooth is grey and crossed.
    void squareSurfaces()
    {
        const int w = 60;
        QImage image(w, w, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter p(&image);
            models::ToothRecord record;
            record.status = ToothStatus::caries;
            record.surfaces = { ToothSurface::occlusal, ToothSurface::distal };
            widgets::paintToothSquare(
                p, QRectF(0, 0, w, w), widgets::ToothSquareState::of(record, std::nullopt, QColor(0, 0, 0, 90)));
        }
        QVERIFY(looksLike(image.pixelColor(w / 2, w / 2 + 3), ToothStatus::caries));
        QVERIFY(looksLike(image.pixelColor(w - 5, w / 2), ToothStatus::caries));
        QVERIFY(!looksLike(image.pixelColor(5, w / 2), ToothStatus::caries));
        QVERIFY(!looksLike(image.pixelColor(w / 2, 5), ToothStatus::caries));

        image.fill(Qt::white);
        {
            QPainter p(&image);
            models::ToothRecord record;
            record.status = ToothStatus::crown;
            widgets::paintToothSquare(
                p, QRectF(0, 0, w, w), widgets::ToothSquareState::of(record, std::nullopt, QColor(0, 0, 0, 90)));
        }
        QVERIFY(looksLike(image.pixelColor(5, w / 2), ToothStatus::crown));
        QVERIFY(looksLike(image.pixelColor(w / 2, w - 5), ToothStatus::crown));
    }

    // A change of outline colour alone is no reason to repaint; the surfaces count as a set.
    void squareRepaintRule()
    {
        models::ToothRecord record;
        record.status = ToothStatus::filled;
        record.surfaces = { ToothSurface::mesial, ToothSurface::occlusal };
        const widgets::ToothSquareState a = widgets::ToothSquareState::of(record, std::nullopt, Qt::black);
        models::ToothRecord reordered = record;
        reordered.surfaces = { ToothSurface::occlusal, ToothSurface::mesial };
        QVERIFY(a.drawsLike(widgets::ToothSquareState::of(reordered, std::nullopt, Qt::gray)));
        QVERIFY(!a.drawsLike(widgets::ToothSquareState::of(record, QColor(Qt::blue), Qt::black)));
        models::ToothRecord noted = record;
        noted.note = QStringLiteral("sensitive");
        QVERIFY(!a.drawsLike(widgets::ToothSquareState::of(noted, std::nullopt, Qt::black)));
    }

    void rowDirection_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("eighteenAtLeft");
        QTest::newRow("dental arabic") << true << "ar" << true;
        QTest::newRow("dental english") << true << "en" << true;
        QTest::newRow("medical arabic") << false << "ar" << false;
        QTest::newRow("medical english") << false << "en" << true;
    }
    void rowDirection()
    {
        QFETCH(bool, dental);
        QFETCH(QString, language);
        QFETCH(bool, eighteenAtLeft);
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        const l10n::AppStrings& s = strings(language);
        QWidget host;
        host.setLayoutDirection(s.direction());
        auto* chart = new widgets::ToothChartWidget(s, false, &host);
        chart->resize(900, 200);
        const int x18 = chart->cellOf(18)->mapTo(&host, QPoint(0, 0)).x();
        const int x28 = chart->cellOf(28)->mapTo(&host, QPoint(0, 0)).x();
        QCOMPARE(x18 < x28, eighteenAtLeft);
    }

    // After one tooth is edited only its cell paints again.
    void oneCellRepaintsAfterAnEdit()
    {
        Vertical::setCurrent(AppVertical::dental);
        widgets::ToothChartWidget chart(strings(QStringLiteral("en")), false);
        chart.resize(1000, 200);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QList<int> teeth = ToothChartWidget::upperRow(false) + ToothChartWidget::lowerRow(false);
        // Every cell's first paint done: none of them is still on its way when the edit is made.
        QTRY_VERIFY(
            std::all_of(teeth.cbegin(), teeth.cend(), [&chart](int tooth) { return chart.paintCount(tooth) > 0; }));
        QMap<int, int> before;
        for (int tooth : teeth)
            before[tooth] = chart.paintCount(tooth);
        models::ToothRecord caries;
        caries.status = ToothStatus::caries;
        chart.setChart(models::ToothChart().withTooth(36, caries));
        QTRY_VERIFY(chart.paintCount(36) > before[36]);
        // Every repaint the edit asked for is done once nothing is left to run.
        QVERIFY(testing_support::settle(&chart));
        int repainted = 0;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            repainted += chart.paintCount(it.key()) > it.value() ? 1 : 0;
        QCOMPARE(repainted, 1);
        QVERIFY(chart.toothText(36).startsWith(QStringLiteral("Tooth 36 · Caries")));
    }

    void tooltipParts()
    {
        Vertical::setCurrent(AppVertical::dental);
        widgets::ToothChartWidget chart(strings(QStringLiteral("en")), false);
        models::ToothRecord record;
        record.status = ToothStatus::filled;
        record.surfaces = { ToothSurface::occlusal, ToothSurface::distal };
        record.note = QStringLiteral("  cold  ");
        chart.setChart(models::ToothChart().withTooth(26, record));
        chart.setDone({ 26 });
        chart.setPlanned({ 26 });
        chart.setToothLabels({ { 26, { QStringLiteral("Onlay (Completed value)") } } });
        QCOMPARE(chart.toothText(26),
            QStringLiteral("Tooth 26 · Filled · Procedures done · Planned value · "
                           "Onlay (Completed value) · Occlusal · Distal · cold"));
        chart.setHideRecords(true);
        QCOMPARE(chart.toothText(26), QStringLiteral("Tooth 26"));
    }
};

ORVANE_TEST(ToothPaintTest)
#include "tooth_paint_test.moc"
