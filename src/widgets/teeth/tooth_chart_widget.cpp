/*
 * Draws an upper and a lower row of teeth, one child widget per tooth, inside an area that scrolls
 * sideways when the cells can't shrink further. relayout() derives the cell size from the width
 * and places the cells; refreshCells() gathers records, selection and marks into a ToothCellLook
 * for each cell, which redraws only if its look differs. The setters for records and marks store
 * their value and refresh, while setPrimary() replaces the cells and lays them out again. A click
 * goes from the cell through a callback to the toothTapped signal.
 */
#include "widgets/teeth/tooth_chart_widget.h"

#include "widgets/reading_direction.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/app_strings.h"
#include "models/tooth_labels.h"
#include "widgets/drag_scroll.h"
#include "widgets/teeth/tooth_illustration.h"
#include "widgets/teeth/tooth_square.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <cmath>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <functional>

namespace widgets {

// What one cell shows; a cell repaints only when this changes.
struct ToothCellLook {
    // dental chooses between the tall illustration and the square. upper puts the number below the
    // picture; in the lower row it stands above, so the numbers of both rows face each other.
    bool dental = true;
    bool upper = true;
    double size = 0;
    bool selected = false;
    bool done = false;
    bool planned = false;
    ToothIllustrationState picture;
    ToothSquareState square;

    // Compares just what draw() uses for the form in question: the marks and the picture for
    // dental cells, the square's state for the others. A new field that affects the drawing must
    // be added here, or cells will keep a stale picture.
    bool drawsLike(const ToothCellLook& o) const
    {
        if (dental != o.dental || upper != o.upper || size != o.size || selected != o.selected)
            return false;
        if (dental)
            return done == o.done && planned == o.planned && picture == o.picture;
        return square.drawsLike(o.square);
    }
};

// One tooth of the chart, drawn from its look into a cached pixmap. Its geometry is set from
// outside by relayout(), and the size inside the look must match that geometry.
class ToothChartCell : public QWidget {
public:
    ToothChartCell(int tooth, QWidget* parent)
        : QWidget(parent)
        , m_tooth(tooth)
    {
        setObjectName(QStringLiteral("tooth%1").arg(tooth));
        setAttribute(Qt::WA_TranslucentBackground);
    }

    void setLook(const ToothCellLook& look)
    {
        // m_hasLook lets the first look through even when it equals the default one.
        if (m_hasLook && look.drawsLike(m_look))
            return;
        m_look = look;
        m_hasLook = true;
        m_cache = QPixmap();
        update();
    }

    // An empty function makes the cell inert and gives it the plain arrow cursor.
    void setTap(std::function<void(int)> tap)
    {
        m_tap = std::move(tap);
        setCursor(m_tap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    int paints() const { return m_paints; }

    // Three tenths of the cell size, held between 9 and 12 pixels: a cell of 24 gives 7.2 and so
    // 9, one of 36 gives 10.8 and so 11.
    static int numberFontPx(double s) { return int(std::round(std::clamp(0.3 * s, 9.0, 12.0))); }
    static int numberHeight(double s) { return int(std::ceil(numberFontPx(s) * 1.35)); }
    // Picture, gap and number line added up. For a size of 36 the number line is 15 high, so a
    // dental cell is 60 + 4 + 15 = 79 and a square one 36 + 2 + 15 = 53. draw() repeats the factor
    // 1.65 and the gaps 4 and 2, so change them in both places.
    static int cellHeight(bool dental, double s)
    {
        return dental ? int(std::ceil(1.65 * s)) + 4 + numberHeight(s) : int(std::ceil(s)) + 2 + numberHeight(s);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++m_paints;
        // The drawing is kept until the look or the size changes: exposing or scrolling the chart only copies it.
        const qreal ratio = devicePixelRatioF();
        // Counted in device pixels, so a move to a screen with another ratio also renews the
        // cache. A cell of 36 by 79 at ratio 2 needs 72 by 158 pixels, while draw() goes on
        // working in widget units.
        const QSize pixels = size() * ratio;
        if (m_cache.isNull() || m_cache.size() != pixels) {
            m_cache = QPixmap(pixels);
            m_cache.setDevicePixelRatio(ratio);
            // A new pixmap holds undefined pixels until it is filled.
            m_cache.fill(Qt::transparent);
            QPainter cachePainter(&m_cache);
            draw(cachePainter);
        }
        QPainter p(this);
        p.drawPixmap(0, 0, m_cache);
    }

    void draw(QPainter& p)
    {
        p.setRenderHint(QPainter::Antialiasing);
        const double s = m_look.size;
        const int numberH = numberHeight(s);
        const double gap = m_look.dental ? 4 : 2;
        const double pictureH = m_look.dental ? 1.65 * s : s;
        const double pictureTop = m_look.upper ? 0 : numberH + gap;
        const double numberTop = m_look.upper ? pictureH + gap : 0;
        const QRectF picture(0, pictureTop, s, pictureH);
        // Dental cells show selection as a tinted backing; square ones carry it as the highlight
        // in their own state.
        if (m_look.dental && m_look.selected) {
            QPainterPath back;
            back.addRoundedRect(QRectF(rect()), 6, 6);
            p.fillPath(back, AppColors::withOpacity(AppColors::primary, 0.1));
        }
        if (m_look.dental)
            paintToothIllustration(p, picture, m_look.picture);
        else
            paintToothSquare(p, picture.adjusted(0.5, 0.5, -0.5, -0.5), m_look.square);
        // The done tick sits at the top right and the planned ring at the top left, so a tooth can
        // show both.
        if (m_look.dental && m_look.done) {
            const QRectF mark(picture.right() - 12, picture.top(), 12, 12);
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::successInk);
            p.drawEllipse(mark);
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({ mark.topLeft() + QPointF(3.2, 6.2), mark.topLeft() + QPointF(5.2, 8.4),
                mark.topLeft() + QPointF(8.9, 4.0) }));
        }
        if (m_look.dental && m_look.planned) {
            p.setPen(QPen(AppColors::primary, 1.6));
            p.setBrush(Qt::NoBrush);
            // The inset of 0.8 is half the pen's width, which keeps the whole stroke within the
            // picture: the ring's outer edge spans 0.8 + 10.4 + 0.8 = 12, the same as the tick's
            // disc.
            p.drawEllipse(QRectF(picture.left() + 0.8, picture.top() + 0.8, 10.4, 10.4));
        }
        QFont font = this->font();
        font.setPixelSize(numberFontPx(s));
        font.setBold(m_look.selected);
        p.setFont(font);
        p.setPen(AppColors::mutedText);
        p.drawText(QRectF(0, numberTop, width(), numberH), Qt::AlignCenter, QString::number(m_tooth));
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Letting go outside the cell cancels the tap.
        if (m_tap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_tap(m_tooth);
        QWidget::mouseReleaseEvent(event);
    }

private:
    int m_tooth;
    ToothCellLook m_look;
    bool m_hasLook = false;
    std::function<void(int)> m_tap;
    // Counts paint events, including those that merely copy the cache.
    int m_paints = 0;
    QPixmap m_cache;
};

ToothChartWidget::ToothChartWidget(const l10n::AppStrings& strings, bool primary, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_primary(primary)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
{
    setObjectName(QStringLiteral("toothChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // relayout() sizes the content itself, so the scroll area must not stretch it.
    m_scroll->setWidgetResizable(false);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    m_scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    m_content->setObjectName(QStringLiteral("toothChartRows"));
    m_content->setStyleSheet(QStringLiteral("#toothChartRows { background: transparent; }"));
    m_content->setAutoFillBackground(false);
    // The dental chart reads the same in every language: tooth 18 stays at the left end.
    m_content->setLayoutDirection(Qt::LeftToRight);
    // Scrolled rows start at tooth 18 too; medical rows, laid out from the right in those languages, start
    // at the right end.
    if (Vertical::isDental())
        makeLeftToRightField(m_scroll, LtrField::chart);
    // The scroll area takes ownership of m_content, which was made without a parent.
    m_scroll->setWidget(m_content);
    enableDragScroll(m_scroll);
    // The cells must exist before relayout(), which looks up each tooth of both rows and uses the
    // pointer unchecked.
    buildCells();
    relayout();
}

ToothChartWidget::~ToothChartWidget() = default;

// FDI tooth numbers in drawing order from the left: the second digit falls to 1 at the midline and
// rises again after it. The upper and lower rows of a dentition have equal length, 10 or 16, and
// the width calculations, which count just the upper row, depend on that.
QList<int> ToothChartWidget::upperRow(bool primary)
{
    return primary ? QList<int> { 55, 54, 53, 52, 51, 61, 62, 63, 64, 65 }
                   : QList<int> { 18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28 };
}

QList<int> ToothChartWidget::lowerRow(bool primary)
{
    return primary ? QList<int> { 85, 84, 83, 82, 81, 71, 72, 73, 74, 75 }
                   : QList<int> { 48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38 };
}

bool ToothChartWidget::isChartTooth(int tooth)
{
    for (bool primary : { false, true }) {
        if (upperRow(primary).contains(tooth) || lowerRow(primary).contains(tooth))
            return true;
    }
    return false;
}

// Shares out what the gaps leave of the width. At the lower bound the row may be wider than the
// widget and then scrolls; at the upper bound it may be narrower and leaves space beside it. A
// width of zero gives the lower bound.
double ToothChartWidget::cellSize(double width, int perRow, bool touch)
{
    const double lower = touch ? kMinTouchCell : kMinCell;
    return std::clamp((width - rowGaps(perRow)) / perRow, lower, kMaxCell);
}

// The least width that shows a full row without scrolling, with cells at the platform's minimum
// size.
int ToothChartWidget::wholeWidth(bool primary)
{
    const int n = int(upperRow(primary).size());
    return int(std::ceil(n * (touchPlatform() ? kMinTouchCell : kMinCell) + rowGaps(n)));
}

bool ToothChartWidget::touchPlatform()
{
#if defined(Q_OS_ANDROID) || defined(Q_OS_IOS)
    return true;
#else
    return false;
#endif
}

double ToothChartWidget::contentWidth() const
{
    const int n = int(upperRow(m_primary).size());
    return n * m_cell + rowGaps(n);
}

bool ToothChartWidget::scrolls() const
{
    // The cell size comes from a division, so multiplying it back can exceed the width by a
    // rounding error; the tolerance keeps that from bringing up a scroll bar.
    return contentWidth() > width() + 1e-6;
}

// Replaces the cells when the dentition changes. New cells have neither callback nor look, so both
// are supplied again at the end from the stored state.
void ToothChartWidget::buildCells()
{
    qDeleteAll(m_cells);
    m_cells.clear();
    for (const QList<int>& row : { upperRow(m_primary), lowerRow(m_primary) }) {
        for (int tooth : row) {
            auto* cell = new ToothChartCell(tooth, m_content);
            m_cells.insert(tooth, cell);
            // A child added to a parent that is already visible stays hidden until it is shown.
            cell->show();
        }
    }
    setTappable(m_tappable);
    refreshCells();
}

void ToothChartWidget::refreshCells()
{
    const bool dental = Vertical::isDental();
    const QList<int> upper = upperRow(m_primary);
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const int tooth = it.key();
        // Hiding applies to dental charts alone: their teeth are then drawn from a default record,
        // while square cells keep theirs.
        const models::ToothRecord record = m_hideRecords && dental ? models::ToothRecord() : m_chart[tooth];
        ToothCellLook look;
        look.dental = dental;
        look.upper = upper.contains(tooth);
        look.size = m_cell;
        look.selected = m_selected.contains(tooth);
        if (dental) {
            look.done = m_done.contains(tooth);
            look.planned = m_planned.contains(tooth);
            look.picture = ToothIllustrationState::of(
                tooth, AppColors::primary, look.selected, record, models::toothStatusColor(record.status));
        } else {
            const std::optional<QColor> highlight
                = look.selected ? std::optional<QColor>(AppColors::primary) : std::nullopt;
            look.square = ToothSquareState::of(record, highlight, AppColors::withOpacity(AppColors::onSurface, 0.35));
        }
        it.value()->setLook(look);
        const QString text = dental ? toothText(tooth) : QString();
        // The tooltip stands for both texts here, since the accessible name is set nowhere else
        // and always together with it.
        if (it.value()->toolTip() != text) {
            it.value()->setToolTip(text);
            it.value()->setAccessibleName(text);
        }
    }
}

// Joins name, status, done and planned marks, extra labels, surfaces and note, in that order. A
// tooth without labels adds nothing, and neither does a note of blanks. With records hidden the
// name stands alone, without marks or labels.
QString ToothChartWidget::toothText(int tooth) const
{
    const QString name = m_strings.tooth() + QLatin1Char(' ') + QString::number(tooth);
    if (m_hideRecords)
        return name;
    const models::ToothRecord record = m_chart[tooth];
    QStringList parts { name, models::toothStatusLabel(m_strings, record.status) };
    if (m_done.contains(tooth))
        parts << m_strings.proceduresDone();
    if (m_planned.contains(tooth))
        parts << m_strings.plannedValue();
    parts << m_labels.value(tooth);
    for (models::ToothSurface surface : record.surfaces)
        parts << models::toothSurfaceLabel(m_strings, surface);
    const QString note = record.note.value_or(QString()).trimmed();
    if (!note.isEmpty())
        parts << note;
    return parts.join(QStringLiteral(" · "));
}

// The size comes first, as contentWidth() and scrolls() read m_cell. For a dental cell of 36 the
// cell height is 79 and the space between rows round(12.6) = 13, so the lower row starts at 92 and
// the rows end at 171.
void ToothChartWidget::relayout()
{
    const QList<int> upper = upperRow(m_primary);
    const QList<int> lower = lowerRow(m_primary);
    const int n = int(upper.size());
    const bool dental = Vertical::isDental();
    m_cell = cellSize(width(), n, touchPlatform());
    const double content = contentWidth();
    const int cellH = ToothChartCell::cellHeight(dental, m_cell);
    const int lowerTop = cellH + int(std::round(0.35 * m_cell));
    const bool rightToLeft = !dental && m_strings.direction() == Qt::RightToLeft;
    const auto place = [&](const QList<int>& row, int top) {
        for (int k = 0; k < row.size(); ++k) {
            // The second half of the row is moved by the extra midline space: with 16 teeth that
            // starts at k = 8, tooth 21 in the upper row.
            double x = k * (m_cell + kGap) + (k >= n / 2 ? kMidlineExtra : 0);
            if (rightToLeft)
                x = content - x - m_cell;
            ToothChartCell* cell = m_cells.value(row[k]);
            const int left = int(std::round(x));
            // Both edges are rounded from the exact position instead of adding up rounded widths,
            // so errors don't build up along the row. With x = 72.6 and a cell of 36.4 the edges
            // are 73 and 109, a width of 36.
            cell->setGeometry(left, top, int(std::round(x + m_cell)) - left, cellH);
        }
    };
    place(upper, 0);
    place(lower, lowerTop);
    const int rowsHeight = lowerTop + cellH;
    m_content->resize(int(std::ceil(content)), rowsHeight);
    const bool scrolling = scrolls();
    m_scroll->setHorizontalScrollBarPolicy(scrolling ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = scrolling ? std::max(10, m_scroll->horizontalScrollBar()->sizeHint().height()) : 0;
    // The chart's height never follows its width: a height that did could make the page around it gain and
    // lose its scroll bar in turn, each change of width resizing the chart again, for ever. The height of
    // the largest cells leaves room below smaller ones for the sideways scroll bar.
    const int height = std::max(fixedHeight(dental), rowsHeight + bar);
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
    // The rows are as wide as their cells, never stretched: the scroll area takes just that width, at the
    // side where the screen's lines start.
    const int shown = std::min(width(), int(std::ceil(content)));
    const int left = m_strings.direction() == Qt::RightToLeft ? width() - shown : 0;
    m_scroll->setGeometry(left, 0, scrolling ? width() : shown, height);
    // Hands the new cell size to the cells, which would otherwise go on drawing at the old one.
    refreshCells();
}

// Uses the same sum as relayout(), two cells and the space between them, but at the largest cell
// size; the two must be kept in step.
int ToothChartWidget::fixedHeight(bool dental)
{
    const int cellH = ToothChartCell::cellHeight(dental, kMaxCell);
    return cellH + int(std::round(0.35 * kMaxCell)) + cellH;
}

QWidget* ToothChartWidget::cellOf(int tooth) const
{
    return m_cells.value(tooth);
}

int ToothChartWidget::paintCount(int tooth) const
{
    // A tooth that is not in the current dentition has no cell and yields null, hence 0 here.
    const ToothChartCell* cell = m_cells.value(tooth);
    return cell ? cell->paints() : 0;
}

// Asks for the width of the largest cells; the height is the one relayout() has fixed.
QSize ToothChartWidget::sizeHint() const
{
    const int n = int(upperRow(m_primary).size());
    return QSize(int(std::ceil(n * kMaxCell + rowGaps(n))), height());
}

QSize ToothChartWidget::minimumSizeHint() const
{
    // Narrower than a row may be, so that a layout can squeeze the chart and let it scroll.
    return QSize(120, height());
}

void ToothChartWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void ToothChartWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event is just the cue: relayout() reads the direction from m_strings, not from the
    // widget.
    if (event->type() == QEvent::LayoutDirectionChange)
        relayout();
}

void ToothChartWidget::setChart(const models::ToothChart& chart)
{
    m_chart = chart;
    refreshCells();
}

void ToothChartWidget::setSelected(const QSet<int>& teeth)
{
    m_selected = teeth;
    refreshCells();
}

void ToothChartWidget::setDone(const QSet<int>& teeth)
{
    m_done = teeth;
    refreshCells();
}

void ToothChartWidget::setPlanned(const QSet<int>& teeth)
{
    m_planned = teeth;
    refreshCells();
}

void ToothChartWidget::setToothLabels(const QMap<int, QStringList>& labels)
{
    m_labels = labels;
    refreshCells();
}

void ToothChartWidget::setHideRecords(bool hide)
{
    m_hideRecords = hide;
    refreshCells();
}

void ToothChartWidget::setTappable(bool tappable)
{
    // Remembered so that buildCells() can give the same behaviour to cells it creates later.
    m_tappable = tappable;
    for (ToothChartCell* cell : std::as_const(m_cells)) {
        if (tappable)
            cell->setTap([this](int tooth) { emit toothTapped(tooth); });
        else
            cell->setTap({});
    }
}

// Selection, marks and labels are kept through the switch, as they are stored by tooth number and
// not in the cells.
void ToothChartWidget::setPrimary(bool primary)
{
    if (primary == m_primary)
        return;
    m_primary = primary;
    buildCells();
    relayout();
}

} // namespace widgets
