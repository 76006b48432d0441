/*
 * Lays out a ruled table as a block that can be split over pages. The constructor evens out the
 * column list, then layout fixes the column widths once and stacks the rows from the top down,
 * with addRow returning the bottom of one row as the top of the next. Along the way it records
 * where a page may end and which band is the repeated header. Widths are settled before any row is
 * placed, because a cell's height depends on the width it gets.
 */
#include "services/pdf/pdf_layout.h"

#include <algorithm>

namespace pdf {

namespace {

// A ruled table. Each row draws its own bottom rule and its column rules, so a page may end between any
// two rows and both pages stay closed; the header row also draws the top rule and is painted again at the
// top of every further page the table runs on.
class PdfTableBlock final : public PdfBlock {
public:
    // The column list is filled up to the longest row or header, so a header of 3 cells over a row
    // of 5 gives 5 columns. Later code can then index the columns by any cell's place; shorter
    // rows are handled where they are read.
    explicit PdfTableBlock(PdfTableSpec spec) : m_spec(std::move(spec))
    {
        qsizetype columns = std::max(m_spec.header.size(), qsizetype(0));
        for (const auto& row : m_spec.rows)
            columns = std::max(columns, row.size());
        while (m_spec.columns.size() < columns)
            m_spec.columns.append(PdfTableColumn{});
        m_spec.columns.resize(std::max(columns, m_spec.columns.size()));
    }

    // A table claims the full width it is offered, however little its cells hold.
    double naturalWidth(const PdfContext&, double maxWidth) const override { return maxWidth; }

    PdfBlockLayout layout(const PdfContext& ctx, double width) const override
    {
        // With a header 20 high and three rows of 15, the breaks fall at 35 and 50 and the height
        // is 65. Without the header they fall at 0, 15 and 30.
        PdfBlockLayout out;
        const QList<double> widths = columnWidths(ctx, width);
        double y = 0;
        if (!m_spec.header.isEmpty()) {
            y = addRow(ctx, out, m_spec.header, widths, 0, true);
            if (m_spec.repeatHeader)
                out.repeats.append(PdfRepeat{0, y, 0, 0});
        }
        for (qsizetype r = 0; r < m_spec.rows.size(); ++r) {
            // No page ends between the header and the first row: a header alone at the foot of a page
            // would be printed again above that row.
            if (r > 0 || m_spec.header.isEmpty())
                out.breaks.append(y);
            y = addRow(ctx, out, m_spec.rows[r], widths, y, m_spec.header.isEmpty() && r == 0);
        }
        // The repeated header's range ends with the last row, and that position is known only now
        // that the rows are stacked.
        if (!out.repeats.isEmpty())
            out.repeats.first().rangeBottom = y;
        out.height = y;
        return out;
    }

private:
    // Works in two passes, since the shares need the sums of the first. For a width of 500 with
    // one Fixed column of 100 and Content columns measuring 150 and 50, the remaining 400 is split
    // 300 to 100. When Weight and Content columns meet, each kind gets half of the rest.
    QList<double> columnWidths(const PdfContext& ctx, double width) const
    {
        const qsizetype n = m_spec.columns.size();
        QList<double> widths(n, 0);
        const double pads = m_spec.padding.left() + m_spec.padding.right();
        double fixed = 0;
        double weights = 0;
        QList<double> content(n, 0);
        double contentTotal = 0;
        for (qsizetype c = 0; c < n; ++c) {
            const PdfTableColumn& col = m_spec.columns[c];
            if (col.sizing == PdfTableColumn::Sizing::Fixed) {
                widths[c] = col.value;
                fixed += col.value;
            } else if (col.sizing == PdfTableColumn::Sizing::Weight) {
                weights += col.value;
            } else {
                double widest = 0;
                auto measure = [&](const QList<PdfTableCell>& row) {
                    if (c < row.size() && row[c].content)
                        widest = std::max(widest, row[c].content->naturalWidth(ctx, width));
                };
                measure(m_spec.header);
                for (const auto& row : m_spec.rows)
                    measure(row);
                content[c] = widest + pads;
                contentTotal += content[c];
            }
        }
        // Fixed columns wider than the table leave 0 for the others, not a negative width.
        double rest = std::max(0.0, width - fixed);
        // Content-sized columns share the rest in proportion to their widest cell, weighted ones by weight;
        // a column whose content is short is not squeezed below its content when the others can give way.
        const double weightShare = weights > 0 ? rest * (contentTotal > 0 ? 0.5 : 1.0) : 0;
        const double contentShare = rest - weightShare;
        for (qsizetype c = 0; c < n; ++c) {
            const PdfTableColumn& col = m_spec.columns[c];
            if (col.sizing == PdfTableColumn::Sizing::Weight)
                widths[c] = weightShare * col.value / weights;
            else if (col.sizing == PdfTableColumn::Sizing::Content)
                widths[c] = contentTotal > 0 ? contentShare * content[c] / contentTotal : 0;
        }
        if (contentTotal > contentShare && contentTotal > 0) {
            // Too little room: give every column at least a fair minimum before the proportional share.
            const double fairMinimum = std::min(contentShare / std::max<qsizetype>(1, n), 3 * pads + 24);
            double need = 0;
            for (qsizetype c = 0; c < n; ++c)
                if (m_spec.columns[c].sizing == PdfTableColumn::Sizing::Content)
                    need += std::max(0.0, fairMinimum - widths[c]);
            if (need > 0) {
                double donors = 0;
                for (qsizetype c = 0; c < n; ++c)
                    if (m_spec.columns[c].sizing == PdfTableColumn::Sizing::Content && widths[c] > fairMinimum)
                        donors += widths[c] - fairMinimum;
                // With a share of 200, paddings of 10 in total and two columns at 190 and 10, the
                // minimum is 54. The narrow one rises by 44 to 54 and the wide one drops to 146,
                // so the sum stays 200.
                for (qsizetype c = 0; c < n; ++c) {
                    if (m_spec.columns[c].sizing != PdfTableColumn::Sizing::Content)
                        continue;
                    if (widths[c] < fairMinimum)
                        widths[c] = fairMinimum;
                    else if (donors > 0)
                        widths[c] -= need * (widths[c] - fairMinimum) / donors;
                }
            }
        }
        return widths;
    }

    // Lays out the cells before placing them, because the tallest one sets the height of the row.
    // A cell the row lacks counts as empty, but its space and rules are kept.
    double addRow(const PdfContext& ctx, PdfBlockLayout& out, const QList<PdfTableCell>& row,
                  const QList<double>& widths, double top, bool drawTop) const
    {
        const QMarginsF& pad = m_spec.padding;
        QList<PdfBlockLayout> cells;
        double contentHeight = 0;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            PdfBlockLayout laid;
            if (c < row.size() && row[c].content)
                laid = row[c].content->layout(ctx, std::max(0.0, widths[c] - pad.left() - pad.right()));
            contentHeight = std::max(contentHeight, laid.height);
            cells.append(laid);
        }
        const double height = contentHeight + pad.top() + pad.bottom();
        double x = 0;
        for (qsizetype c = 0; c < widths.size(); ++c) {
            if (c < row.size() && row[c].fill.isValid()) {
                PdfItem fill;
                fill.kind = PdfItem::Kind::Box;
                fill.rect = QRectF(x, top, widths[c], height);
                fill.fill = row[c].fill;
                out.items.append(fill);
            }
            // In a row with content 30 high, a centred cell of 12 is moved down by a further 9.
            const bool center = c < row.size() && row[c].centerVertically;
            const double dy = pad.top() + (center ? (contentHeight - cells[c].height) / 2.0 : 0);
            out.append(cells[c], x + pad.left(), top + dy, false);
            x += widths[c];
        }
        const double total = x;
        const double t = m_spec.ruleWidth;
        auto line = [&](QPointF a, QPointF b) {
            PdfItem rule;
            rule.kind = PdfItem::Kind::Line;
            rule.from = a;
            rule.to = b;
            rule.thickness = t;
            rule.color = m_spec.ruleColor;
            // A straight rule has no extent across its direction, so its rectangle is widened by
            // half the thickness on each side to cover the stroke.
            rule.rect = QRectF(a, b).normalized().adjusted(-t / 2, -t / 2, t / 2, t / 2);
            out.items.append(rule);
        };
        if (t > 0) {
            if (drawTop)
                line(QPointF(0, top + t / 2), QPointF(total, top + t / 2));
            double cx = 0;
            // One rule more than there are columns. The two outer ones are moved inwards by half
            // their thickness to stay within the table's width; the inner ones are centred on the
            // column edge.
            for (qsizetype c = 0; c <= widths.size(); ++c) {
                const double at = c == 0 ? t / 2 : (c == widths.size() ? total - t / 2 : cx);
                line(QPointF(at, top + t / 4), QPointF(at, top + height));
                if (c < widths.size())
                    cx += widths[c];
            }
            // Drawn just inside the row's bottom, so a page that ends here keeps the whole rule.
            line(QPointF(0, top + height - t / 2), QPointF(total, top + height - t / 2));
        }
        return top + height;
    }

    // Changed only in the constructor; layout is const and can be run again with another width.
    PdfTableSpec m_spec;
};

} // namespace

PdfBlockPtr pdfTable(PdfTableSpec spec) { return std::make_shared<PdfTableBlock>(std::move(spec)); }

} // namespace pdf
