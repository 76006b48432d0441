/*
 * Lays out and paints collected money as a table with one row per patient and a closing totals
 * row. The constructor picks the columns from all groups, then keeps only the rows to be shown.
 * cellText() turns a row and column into text, and the canvas, a friend that reads the table's
 * members, paints those texts in one pass. Each resize goes through relayout(), which picks the
 * column widths, fixes the canvas size and decides whether the surrounding area scrolls sideways.
 * The canvas's height methods and its painting must agree, as the canvas is exactly as tall as
 * they say.
 */
#include "widgets/money/collections_table.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "widgets/drag_scroll.h"

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace collections_table_detail {

// Left free at both edges; the 8 added in widthsFor() and idealWidthOf() is twice this value and
// has to change with it.
constexpr int kSide = 4;
constexpr int kPad = 8;
// Added to the height hint while the table scrolls, so that the scroll bar does not cover the last
// line.
constexpr int kScrollbarRoom = 16;

QFont font(int pixels, int weight)
{
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

int lineHeight(int pixels)
{
    return QFontMetrics(font(pixels, 400)).height();
}

} // namespace collections_table_detail

namespace ctd = collections_table_detail;

// Paints every line of the table in one pass: 200 rows of up to 14 cells are a few thousand text draws, far
// cheaper than a widget per cell.
class CollectionsCanvas : public QWidget {
public:
    // The table is passed as the data source, not as the parent; setWidget() later gives the
    // canvas its owner. Only the pointer is stored here, because the table is still being
    // constructed.
    explicit CollectionsCanvas(CollectionsTable* table) : QWidget(), m_table(table) {}

    // Room for two small lines, since the amount labels may wrap.
    int headHeight() const { return 2 * ctd::kPad + 2 * ctd::lineHeight(11); }
    int rowHeight(const models::PatientCollections& g) const
    {
        int h = 2 * ctd::kPad + ctd::lineHeight(13);
        // The second line for free visits, with a gap of 2 that paintEvent() repeats when it
        // places that line.
        if (g.freeVisits >= 1)
            h += 2 + ctd::lineHeight(11);
        return h;
    }
    int totalsHeight() const { return 2 * ctd::kPad + ctd::lineHeight(13); }
    int noteHeight() const { return m_table->moreNote().isEmpty() ? 0 : 8 + ctd::lineHeight(11) + ctd::kPad; }
    int contentHeight() const
    {
        // Adds up the same parts that paintEvent() steps through with y. A part drawn but not
        // counted here would be cut off at the bottom.
        int h = headHeight() + totalsHeight() + noteHeight();
        for (int i = 0; i < m_table->shownRows(); ++i)
            h += rowHeight(m_table->m_groups.at(i));
        return h;
    }

protected:
    // Only the lines the page shows are drawn: a report shows a screenful of its 200 rows at a time.
    void paintEvent(QPaintEvent* event) override
    {
        const QRect exposed = event->rect();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const CollectionsTable::Widths& w = m_table->m_widths;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QColor on = AppColors::onSurface;
        const int columns = int(m_table->m_columns.size());
        // x of a cell by its logical position: 0 name, 1..columns amounts, columns + 1 total.
        const auto cellRect = [&](int index, int top, int height) {
            // Positions are worked out from the leading edge and mirrored for right to left. With
            // a 678 wide table and a 190 wide name, the name starts at 4, or at 678 - 4 - 190 =
            // 484 when mirrored.
            const int start = index == 0 ? ctd::kSide : ctd::kSide + w.name + (index - 1) * w.amount;
            const int width = index == 0 ? w.name : w.amount;
            const int x = rtl ? w.table - start - width : start;
            return QRect(x, top, width, height);
        };
        const auto text = [&](const QRect& r, const QString& t, int px, int weight, double opacity, bool amount,
                              int lines = 1) {
            // The font is set first because the eliding below measures with the painter's current
            // font.
            p.setFont(ctd::font(px, weight));
            p.setPen(AppColors::withOpacity(on, opacity));
            // Amounts keep 8 pixels free on their leading side, so a long one does not touch the
            // cell before it.
            const QRect inner = amount ? (rtl ? r.adjusted(0, 0, -8, 0) : r.adjusted(8, 0, 0, 0)) : r;
            const Qt::Alignment align = Qt::AlignVCenter | (amount ? Qt::AlignTrailing : Qt::AlignLeading);
            const int flags = int(QStyle::visualAlignment(layoutDirection(), align)) | (lines > 1 ? Qt::TextWordWrap : 0);
            QString shown = t;
            // Single lines are cut with an ellipsis; text allowed more lines wraps instead and is
            // not shortened.
            if (lines == 1)
                shown = p.fontMetrics().elidedText(t, Qt::ElideRight, inner.width());
            p.drawText(inner, flags, shown);
        };

        int y = 0;
        // Head.
        const int head = headHeight();
        text(cellRect(0, y, head), m_table->cellText(-1, 0), 11, 700, 0.6, false);
        for (int c = 1; c <= columns + 1; ++c)
            text(cellRect(c, y, head).adjusted(0, ctd::kPad, 0, -ctd::kPad), m_table->cellText(-1, c), 11, 700, 0.6,
                 true, 2);
        p.setPen(QPen(AppColors::withOpacity(AppColors::divider, 0.8), 1));
        p.drawLine(ctd::kSide, y + head - 1, w.table - ctd::kSide, y + head - 1);
        y += head;

        for (int i = 0; i < m_table->shownRows(); ++i) {
            const models::PatientCollections& g = m_table->m_groups.at(i);
            const int h = rowHeight(g);
            // A skipped row still moves y on, because the rows after it and the totals are placed
            // from it. bottom() is the last pixel inside the rectangle, so a row starting exactly
            // there is drawn.
            if (y + h <= exposed.top() || y > exposed.bottom()) {
                y += h;
                continue;
            }
            // Shades every second row, starting with the second.
            if (i % 2 == 1) {
                p.setPen(Qt::NoPen);
                p.setBrush(AppColors::withOpacity(on, 0.045));
                p.drawRoundedRect(QRectF(ctd::kSide, y, w.table - 2 * ctd::kSide, h), 6, 6);
            }
            const QRect name = cellRect(0, y + ctd::kPad, h - 2 * ctd::kPad);
            if (g.freeVisits >= 1) {
                const int nameLine = ctd::lineHeight(13);
                text(QRect(name.x(), name.y(), name.width(), nameLine), g.name, 13, 600, 0.85, false);
                text(QRect(name.x(), name.y() + nameLine + 2, name.width(), ctd::lineHeight(11)),
                     m_table->m_strings.freeRevisits() + QStringLiteral(": ") + QString::number(g.freeVisits), 11, 400,
                     0.5, false);
            } else {
                text(name, g.name, 13, 600, 0.85, false);
            }
            for (int c = 1; c <= columns; ++c)
                text(cellRect(c, y, h), m_table->cellText(i, c), 13, 400, 0.85, true);
            // A zero total is painted fainter but still as money, whereas cellText() gives a dash
            // for a zero in the other amount columns.
            text(cellRect(columns + 1, y, h), m_table->cellText(i, columns + 1), 13, 700, g.total == 0 ? 0.45 : 0.85,
                 true);
            y += h;
        }

        const int totals = totalsHeight();
        p.setPen(QPen(AppColors::withOpacity(AppColors::divider, 0.9), 1));
        p.drawLine(ctd::kSide, y, w.table - ctd::kSide, y);
        // The index one past the last shown row is the one cellText() answers with the totals.
        const int row = m_table->shownRows();
        text(cellRect(0, y, totals), m_table->cellText(row, 0), 11, 700, 0.6, false);
        for (int c = 1; c <= columns + 1; ++c)
            text(cellRect(c, y, totals), m_table->cellText(row, c), 13, 700, 0.85, true);
        y += totals;

        const QString note = m_table->moreNote();
        if (!note.isEmpty())
            text(QRect(ctd::kSide, y + 8, w.table - 2 * ctd::kSide, ctd::lineHeight(11)), note, 11, 400, 0.5, false);
    }

private:
    CollectionsTable* m_table;
};

AcrossScroll::AcrossScroll(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("collectionsScroll"));
    setFrameShape(QFrame::NoFrame);
    // The table asks for its full height in its size hints, so up and down scrolling is left to
    // the page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    enableDragScroll(this);
}

void AcrossScroll::wheelEvent(QWheelEvent* event)
{
    QScrollBar* bar = horizontalScrollBar();
    // Nothing to scroll: an ignored wheel event passes on to the parent widget.
    if (!bar || bar->maximum() <= bar->minimum()) {
        event->ignore();
        return;
    }
    // The pixel delta is used when the device reports one, otherwise the angle delta is taken as
    // pixels.
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    // A positive step moves towards the minimum: from 50, a step of 120 gives -70, which is
    // clamped to 0. The next such turn finds the bar already there and is left to the page.
    const int target = std::clamp(bar->value() - step, bar->minimum(), bar->maximum());
    if (target == bar->value()) {
        event->ignore(); // at the end: the page may scroll
        return;
    }
    bar->setValue(target);
    event->accept();
}

// The strings are kept by reference and must outlive the table. The columns are built from
// m_groups, not from the parameter, which has been moved from by then.
CollectionsTable::CollectionsTable(QList<models::PatientCollections> groups, const l10n::AppStrings& strings,
                                   MoneyText money, models::CollectionTotals totals, int rowLimit, int procedureLimit,
                                   QWidget* parent)
    : QWidget(parent), m_groups(std::move(groups)), m_strings(strings), m_money(std::move(money)),
      m_totals(std::move(totals)), m_rowLimit(rowLimit), m_columns(columnsFor(m_groups, strings, procedureLimit)),
      m_scroll(new AcrossScroll(this)), m_canvas(new CollectionsCanvas(this))
{
    setObjectName(QStringLiteral("collectionsTable"));
    // A year's paying patients are thousands: the columns are chosen from them all, the rows beyond the shown
    // ones only counted.
    m_groupCount = m_groups.size();
    // With 250 groups and a limit of 200, 200 are kept and moreNote() reports 50 from
    // m_groupCount.
    if (m_groupCount > m_rowLimit)
        m_groups = m_groups.first(m_rowLimit);
    // The totals take the shape of a patient group so that the same column functions can read
    // them. They come from the caller and are not summed from the shown rows, so cutting rows does
    // not change them.
    m_totalsGroup.byProcedure = m_totals.byProcedure;
    m_totalsGroup.freeVisits = m_totals.freeVisits;
    m_totalsGroup.invoices = m_totals.invoices;
    m_totalsGroup.payments = m_totals.payments;
    m_totalsGroup.procedures = m_totals.procedures;
    m_totalsGroup.total = m_totals.total;
    m_totalsGroup.visits = m_totals.visits;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The scroll area takes ownership of the canvas; not resizable, it leaves the size to
    // relayout().
    m_scroll->setWidget(m_canvas);
    m_scroll->setWidgetResizable(false);
    column->addWidget(m_scroll);
    // Gives the size hints real values before the first resize event.
    relayout(width());
}

QList<CollectionsTable::Column> CollectionsTable::columnsFor(const QList<models::PatientCollections>& groups,
                                                             const l10n::AppStrings& strings, int procedureLimit)
{
    QList<Column> columns;
    columns.append({strings.visitTypeOrdinary(), [](const models::PatientCollections& g) { return g.visits; }});
    const QStringList names = models::procedureColumns(groups);
    for (int i = 0; i < names.size() && i < procedureLimit; ++i) {
        // Copied into the lambda, which outlives this loop. The lookup keeps the original name
        // even where the label is replaced.
        const QString name = names.at(i);
        const QString label = name == models::unnamedProcedureLabel ? strings.procedure() : name;
        columns.append({label, [name](const models::PatientCollections& g) { return g.byProcedure.value(name, 0.0); }});
    }
    // With 13 names and a limit of 10, the last 3 are summed into one column.
    if (names.size() > procedureLimit) {
        const QStringList rest = names.mid(procedureLimit);
        columns.append({strings.otherProcedures(), [rest](const models::PatientCollections& g) {
                            double sum = 0;
                            for (const QString& name : rest)
                                sum += g.byProcedure.value(name, 0.0);
                            return sum;
                        }});
    }
    // One group with a nonzero amount is enough to bring in the column for all rows.
    const bool invoices =
        std::any_of(groups.cbegin(), groups.cend(), [](const models::PatientCollections& g) { return g.invoices != 0; });
    if (invoices)
        columns.append({strings.invoices(), [](const models::PatientCollections& g) { return g.invoices; }});
    return columns;
}

int CollectionsTable::idealWidth(const QList<models::PatientCollections>& groups, const l10n::AppStrings& strings)
{
    // Counts columns with the default procedure limit, so it can differ from the member version on
    // a table built with another limit.
    return idealWidthOf(int(columnsFor(groups, strings).size()));
}

int CollectionsTable::idealWidth() const
{
    return idealWidthOf(int(m_columns.size()));
}

int CollectionsTable::idealWidthOf(int columns)
{
    // The widest sizes widthsFor() hands out: 120 + 55 for each amount and the total, 190 + 130
    // for the name, and the two edges.
    return (columns + 1) * 175 + 320 + 8;
}

CollectionsTable::Widths CollectionsTable::widthsFor(int offered, int columns)
{
    Widths w;
    const int narrowest = (columns + 1) * 120 + 190 + 8;
    // Spare width goes to the name first, up to 130, then evenly to the amounts, up to 55 each.
    // For 3 columns the narrowest table is 678; offered 1000, the spare 322 gives the name 130 and
    // each of the 4 amounts 192 / 4 = 48, so the table is 4 * 168 + 320 + 8 = 1000. Offered less
    // than 678, it keeps the default widths and scrolls.
    if (offered >= narrowest) {
        const int extra = offered - narrowest;
        const int nameShare = std::min(extra, 130);
        const int amountShare = std::min((extra - nameShare) / (columns + 1), 55);
        w.name = 190 + nameShare;
        w.amount = 120 + amountShare;
    } else {
        w.scrolls = true;
    }
    w.table = (columns + 1) * w.amount + w.name + 8;
    return w;
}

QStringList CollectionsTable::columnLabels() const
{
    QStringList labels;
    for (const Column& c : m_columns)
        labels.append(c.label);
    return labels;
}

int CollectionsTable::shownRows() const
{
    return int(std::min<qsizetype>(m_rowLimit, m_groups.size()));
}

QString CollectionsTable::moreNote() const
{
    // Zero or negative when all groups fit, which gives the empty note.
    const qsizetype hidden = m_groupCount - m_rowLimit;
    return hidden > 0 ? m_strings.andMoreRecords(QString::number(hidden)) : QString();
}

QString CollectionsTable::cellText(int row, int column) const
{
    const int columns = int(m_columns.size());
    if (row < 0) {
        if (column == 0)
            return m_strings.wsGroupPatients();
        return column <= columns ? m_columns.at(column - 1).label : m_strings.total();
    }
    // Without any groups shownRows() is 0, so row 0 is already the totals row and m_groups is not
    // read.
    const bool totalsRow = row >= shownRows();
    const models::PatientCollections& g = totalsRow ? m_totalsGroup : m_groups.at(row);
    if (column == 0)
        return totalsRow ? m_strings.total() : g.name;
    // Has to come before the lookup below, as the total has no entry in m_columns.
    if (column > columns)
        return m_money(g.total);
    const double value = m_columns.at(column - 1).value(g);
    return value != 0 ? m_money(value) : QStringLiteral("—");
}

QSize CollectionsTable::sizeHint() const
{
    const int height = m_canvas->contentHeight() + (m_widths.scrolls ? ctd::kScrollbarRoom : 0);
    return {m_widths.table, height};
}

QSize CollectionsTable::minimumSizeHint() const
{
    // No minimum width, so a layout may make the table narrower than its columns and let it
    // scroll; the height may not shrink, as there is no vertical scroll bar.
    return {0, sizeHint().height()};
}

void CollectionsTable::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout(event->size().width());
}

void CollectionsTable::relayout(int offered)
{
    const Widths before = m_widths;
    m_widths = widthsFor(offered, int(m_columns.size()));
    // The canvas mirrors its cells by its own direction, so it is given the table's.
    m_canvas->setLayoutDirection(layoutDirection());
    m_canvas->setFixedSize(m_widths.table, m_canvas->contentHeight());
    m_scroll->setHorizontalScrollBarPolicy(m_widths.scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_scroll->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // The content height does not depend on the offered width, so on a resize only these two
    // fields can change the size hint. Asking for a new layout just then avoids needless rounds of
    // layout and resize.
    if (before.scrolls != m_widths.scrolls || before.table != m_widths.table)
        updateGeometry();
    // A changed direction can leave the canvas size as it was, so the repaint is requested
    // explicitly.
    m_canvas->update();
}

} // namespace widgets
