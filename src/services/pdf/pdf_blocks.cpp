/*
 * Builds content as a tree of blocks and flattens it into lists of draw items. The functions at
 * the end make the blocks. A parent asks a child for its naturalWidth, settles on a width, calls
 * layout with it and copies the result into its own through PdfBlockLayout::append, which shifts
 * it into place. Coordinates are local to a block, with y growing downwards, until the parent
 * moves them. Beside the items travel the breaks, heights between lines, children or runs; text,
 * columns and wraps record their own, while boxes, rows and wraps drop those of their children.
 */
#include "services/pdf/pdf_layout.h"

#include "utils/reading_order.h"
#include "utils/text_direction.h"

#include <QPaintDevice>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace pdf {

// Shifts the geometry of every kind of item, whichever fields that kind uses. A text line is drawn
// from a paragraph shared with its sibling lines, so the paragraph itself cannot be moved;
// drawOrigin adds up the offsets of the nested parents instead.
void PdfItem::moveBy(double dx, double dy)
{
    rect.translate(dx, dy);
    from += QPointF(dx, dy);
    to += QPointF(dx, dy);
    drawOrigin += QPointF(dx, dy);
}

// The device is kept as a plain pointer and not owned. Text shaping hands it to QTextLayout for
// its font metrics, so it must be valid whenever a block is measured or laid out.
PdfContext::PdfContext(QPaintDevice* device, QStringList families, QStringList boldFamilies, bool rtl)
    : m_device(device), m_families(std::move(families)), m_boldFamilies(std::move(boldFamilies)), m_rtl(rtl)
{
}

QFont PdfContext::font(double size, bool bold) const
{
    QFont f;
    // Without a bold family list the regular families are used and setBold alone asks for the
    // weight.
    f.setFamilies(bold && !m_boldFamilies.isEmpty() ? m_boldFamilies : m_families);
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    // Without hinting, glyph widths are not snapped to device pixels, so the measured widths hold
    // at the scale of the finished page.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    return f;
}

// Copies the child's items, so the child layout stays as it was. Breaks and repeat ranges come
// along only with keepBreaks, for a parent that stacks its children; beside a sibling, a break
// between two lines of one child could cut through the other. Only dy applies to them, as they are
// heights: a break at 30 in a child placed at 100 becomes 130.
void PdfBlockLayout::append(const PdfBlockLayout& child, double dx, double dy, bool keepBreaks)
{
    for (PdfItem item : child.items) {
        item.moveBy(dx, dy);
        items.append(item);
    }
    if (!keepBreaks)
        return;
    for (double b : child.breaks)
        breaks.append(b + dy);
    for (PdfRepeat r : child.repeats) {
        r.headerTop += dy;
        r.headerBottom += dy;
        r.rangeTop += dy;
        r.rangeBottom += dy;
        repeats.append(r);
    }
}

PdfBlock::~PdfBlock() = default;

namespace {

// ---- text -------------------------------------------------------------------------------------------

class PdfTextBlock final : public PdfBlock {
public:
    PdfTextBlock(QString text, PdfTextStyle style, PdfTextOptions options)
        : m_text(std::move(text)), m_style(std::move(style)), m_options(options)
    {
        // The pairs go first; replacing the single line feeds first would leave a stray carriage
        // return in the text. QTextLayout starts a new line at the Unicode line separator, not at
        // a line feed.
        m_text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m_text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        // Settled once, as it depends on the text and options alone. With PdfDirection::Page it
        // stays false and is not consulted, because rtlIn then asks the context.
        m_ownRtl = m_options.direction == PdfDirection::Rtl
            || (m_options.direction == PdfDirection::Auto && utils::isRtlText(m_text));
        m_latinOnly = utils::readsLeftToRight(m_text);
    }

    // Where the text's start is: its own side, or the page's.
    bool rtlIn(const PdfContext& ctx) const
    {
        return m_options.direction == PdfDirection::Page ? ctx.rtl() : m_ownRtl;
    }

    // The order its letters are laid out in. A text taking the page's side still reads left to right when it is
    // Latin only (an amount "0 IQD" would print "IQD 0" on a right-to-left page), as on screen.
    bool readsRtlIn(const PdfContext& ctx) const
    {
        return rtlIn(ctx) && !(m_options.direction == PdfDirection::Page && m_latinOnly);
    }

    bool stretches() const override { return m_options.stretch; }

    // Shapes the text at maxWidth and takes its widest line, so text that wraps reports less than
    // maxWidth where its lines end early.
    double naturalWidth(const PdfContext& ctx, double maxWidth) const override
    {
        const auto paragraph = shape(ctx, maxWidth);
        double widest = 0;
        for (int i = 0; i < paragraph->lineCount(); ++i)
            widest = std::max(widest, paragraph->lineAt(i).naturalTextWidth());
        // Rounded up to the next hundredth plus 0.01, so that laying out at this very width does
        // not wrap a line that just fitted: 57.3214 becomes 57.33 and then 57.34. The result never
        // exceeds maxWidth.
        return std::min(maxWidth, std::ceil(widest * 100.0) / 100.0 + 0.01);
    }

    PdfBlockLayout layout(const PdfContext& ctx, double width) const override
    {
        PdfBlockLayout out;
        // QTextLayout makes one line even for an empty string; returning here keeps an empty text
        // from taking up a line's height.
        if (m_text.isEmpty())
            return out;
        const QFont font = ctx.font(m_style.size, m_style.bold);
        std::shared_ptr<QTextLayout> paragraph = shape(ctx, width);
        double y = 0;
        for (int i = 0; i < paragraph->lineCount(); ++i) {
            QTextLine line = paragraph->lineAt(i);
            const double advance = m_style.lineHeight ? *m_style.lineHeight * m_style.size : line.height();
            // QTextLine is a handle into the paragraph, so the position is stored there and found
            // again when the line is drawn later by its index.
            line.setPosition(QPointF(0, y + (advance - line.height()) / 2.0));
            // A break stands above every line but the first; whether the block's own top is a
            // break is up to the parent.
            if (i > 0)
                out.breaks.append(y);
            PdfItem item;
            item.kind = PdfItem::Kind::Text;
            const QRectF natural = line.naturalTextRect();
            // The x comes from the alignment within the given width, while y and height follow the
            // advance, so the rectangles of successive lines meet without gaps.
            item.rect = QRectF(natural.x(), y, line.naturalTextWidth(), advance);
            // Trimming takes off the space or separator at which the line was wrapped. This string
            // is separate from the shaped paragraph, so changing it does not move any glyph.
            item.text = m_text.mid(line.textStart(), line.textLength()).trimmed();
            item.text.replace(QChar::LineSeparator, QLatin1Char(' '));
            // The text as a reader sees it: the isolates that keep a code's order are not part of it.
            item.text = utils::withoutDirectionMarks(item.text);
            item.fontSize = m_style.size;
            item.bold = m_style.bold;
            item.rtl = readsRtlIn(ctx);
            item.color = m_style.color;
            item.lineIndex = i;
            out.items.append(item);
            y += advance;
        }
        // All lines share one paragraph, which lives as long as any copy of these items does.
        for (PdfItem& item : out.items)
            item.paragraph = paragraph;
        out.height = y;
        return out;
    }

private:
    // Breaks the text into lines for a width. Measuring and layout both come through here with the
    // same font and options, so equal widths give equal lines. A new paragraph is made on every
    // call, because layout stores line positions in it.
    std::shared_ptr<QTextLayout> shape(const PdfContext& ctx, double width) const
    {
        auto paragraph = std::make_shared<QTextLayout>(m_text, ctx.font(m_style.size, m_style.bold), ctx.device());
        const bool rtl = rtlIn(ctx);
        QTextOption option;
        // Breaks between words where it can, and inside a word that is wider than the line.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        option.setTextDirection(readsRtlIn(ctx) ? Qt::RightToLeft : Qt::LeftToRight);
        // The text layout aligns visually: the start of right-to-left text is its right edge.
        Qt::Alignment align = Qt::AlignLeft | Qt::AlignAbsolute;
        switch (m_options.align) {
        // AlignAbsolute stops Qt from swapping left and right in a right-to-left paragraph. The
        // side comes from rtlIn and the letter order from readsRtlIn, so "0 IQD" with the page's
        // direction on a right-to-left page stands at the right edge but reads left to right.
        case PdfAlign::Start: align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute; break;
        case PdfAlign::End: align = (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute; break;
        case PdfAlign::Left: align = Qt::AlignLeft | Qt::AlignAbsolute; break;
        case PdfAlign::Right: align = Qt::AlignRight | Qt::AlignAbsolute; break;
        case PdfAlign::Center: align = Qt::AlignHCenter; break;
        }
        option.setAlignment(align);
        paragraph->setTextOption(option);
        // Keeps the shaped glyphs after endLayout, so drawing the lines later needs no second
        // shaping.
        paragraph->setCacheEnabled(true);
        paragraph->beginLayout();
        // createLine returns an invalid line once the text is used up, which ends the loop. The
        // minimum of 1 gives the line breaker a positive width even when the parent had no room
        // left.
        for (QTextLine line = paragraph->createLine(); line.isValid(); line = paragraph->createLine())
            line.setLineWidth(std::max(1.0, width));
        paragraph->endLayout();
        return paragraph;
    }

    QString m_text;
    PdfTextStyle m_style;
    PdfTextOptions m_options;
    bool m_ownRtl = false;
    bool m_latinOnly = false;
};

// ---- rules and spacers ----------------------------------------------------------------------------------

class PdfRuleBlock final : public PdfBlock {
public:
    // The band is the full height the rule takes up, with the line in its middle. A thickness of 1
    // in a band of 9 puts the line at y 4.5 and its rectangle from 4 to 5.
    PdfRuleBlock(double thickness, QColor color, double band) : m_thickness(thickness), m_color(color), m_band(band)
    {
    }
    double naturalWidth(const PdfContext&, double maxWidth) const override { return maxWidth; }
    PdfBlockLayout layout(const PdfContext&, double width) const override
    {
        PdfBlockLayout out;
        out.height = m_band;
        PdfItem item;
        item.kind = PdfItem::Kind::Line;
        item.from = QPointF(0, m_band / 2.0);
        item.to = QPointF(width, m_band / 2.0);
        item.rect = QRectF(0, m_band / 2.0 - m_thickness / 2.0, width, m_thickness);
        item.thickness = m_thickness;
        item.color = m_color;
        out.items.append(item);
        return out;
    }

private:
    double m_thickness;
    QColor m_color;
    double m_band;
};

// A gap of fixed height, or a flexible one that takes the context's flexExtra. Each flexible
// spacer takes the whole of flexExtra, not a share, and closes up to 0 when it is zero or
// negative. The natural width of 0 keeps a spacer from widening a column that fits its content.
class PdfSpacerBlock final : public PdfBlock {
public:
    PdfSpacerBlock(double height, bool flexible) : m_height(height), m_flexible(flexible) {}
    double naturalWidth(const PdfContext&, double) const override { return 0; }
    PdfBlockLayout layout(const PdfContext& ctx, double) const override
    {
        PdfBlockLayout out;
        out.height = m_flexible ? std::max(0.0, ctx.flexExtra) : m_height;
        return out;
    }

private:
    double m_height;
    bool m_flexible;
};

// ---- box ---------------------------------------------------------------------------------------------

class PdfBoxBlock final : public PdfBlock {
public:
    PdfBoxBlock(PdfBlockPtr child, PdfBoxStyle style) : m_child(std::move(child)), m_style(std::move(style)) {}

    bool stretches() const override { return m_style.stretch; }

    double naturalWidth(const PdfContext& ctx, double maxWidth) const override
    {
        if (m_style.stretch)
            return maxWidth;
        const double pads = m_style.padding.left() + m_style.padding.right();
        // The child is measured inside the padding, which is then added back: with 8 on either
        // side, a child 40 wide gives 56. A box without a child is as wide as its padding.
        const double inner = m_child ? m_child->naturalWidth(ctx, std::max(0.0, maxWidth - pads)) : 0;
        return std::min(maxWidth, inner + pads);
    }

    PdfBlockLayout layout(const PdfContext& ctx, double width) const override
    {
        PdfBlockLayout out;
        const QMarginsF& pad = m_style.padding;
        const double innerWidth = std::max(0.0, width - pad.left() - pad.right());
        PdfBlockLayout child;
        double childWidth = innerWidth;
        if (m_child) {
            // A stretching child normally fills the inner width. Centring needs free space on both
            // sides, so there even such a child is measured.
            if (!m_child->stretches() || m_style.childAlign == PdfAlign::Center)
                childWidth = m_child->naturalWidth(ctx, innerWidth);
            child = m_child->layout(ctx, childWidth);
        }
        // A fixed height wins over the content. A taller child is not cut off; it runs past the
        // bottom of the box.
        const double height = m_style.height ? *m_style.height : child.height + pad.top() + pad.bottom();
        out.height = height;
        // Added before the child's items, because items are painted in list order and the fill
        // would otherwise cover the content.
        if (m_style.fill.isValid() || m_style.borderWidth > 0) {
            PdfItem box;
            box.kind = PdfItem::Kind::Box;
            box.rect = QRectF(0, 0, width, height);
            box.fill = m_style.fill;
            box.border = m_style.border;
            box.borderWidth = m_style.borderWidth;
            box.radius = m_style.radius;
            out.items.append(box);
        }
        double dx = pad.left();
        // The space beside the child. With width 200, padding 10 and a child 60 wide it is 120, so
        // dx is 10 at the left, 70 centred and 130 at the right. Start and End change sides on a
        // right-to-left page.
        const double free = innerWidth - childWidth;
        const bool atRight = (m_style.childAlign == PdfAlign::Start && ctx.rtl())
            || (m_style.childAlign == PdfAlign::End && !ctx.rtl()) || m_style.childAlign == PdfAlign::Right;
        if (m_style.childAlign == PdfAlign::Center)
            dx += free / 2.0;
        else if (atRight)
            dx += free;
        double dy = pad.top();
        const double innerHeight = height - pad.top() - pad.bottom();
        // With height 40, padding 5 and a child 12 high, the inner height is 30 and the child
        // moves 9 down to 14. A height taken from the child leaves nothing to share out, and the
        // lower bound keeps an oversized child at the top padding.
        if (m_style.centerVertically || m_style.height)
            dy += std::max(0.0, (innerHeight - child.height) / 2.0);
        out.append(child, dx, dy, false);
        if (m_style.bottomRuleWidth > 0) {
            PdfItem rule;
            rule.kind = PdfItem::Kind::Line;
            // The rule lies inside the box's height: at height 40 and width 2 it is centred on 39
            // and covers 38 to 40. Being added last, it is painted over the content.
            const double y = height - m_style.bottomRuleWidth / 2.0;
            rule.from = QPointF(0, y);
            rule.to = QPointF(width, y);
            rule.rect = QRectF(0, height - m_style.bottomRuleWidth, width, m_style.bottomRuleWidth);
            rule.thickness = m_style.bottomRuleWidth;
            rule.color = m_style.bottomRule;
            out.items.append(rule);
        }
        return out;
    }

private:
    PdfBlockPtr m_child;
    PdfBoxStyle m_style;
};

// ---- column, row, wrap ----------------------------------------------------------------------------------

class PdfColumnBlock final : public PdfBlock {
public:
    PdfColumnBlock(QList<PdfBlockPtr> children, PdfCross cross, bool stretch)
        : m_children(std::move(children)), m_cross(cross), m_stretch(stretch)
    {
        // Callers may pass null for a part that is absent; measuring and layout use the remaining
        // children without checking.
        m_children.removeAll(nullptr);
    }

    bool stretches() const override { return m_stretch; }

    double naturalWidth(const PdfContext& ctx, double maxWidth) const override
    {
        if (m_stretch)
            return maxWidth;
        double widest = 0;
        for (const PdfBlockPtr& child : m_children)
            widest = std::max(widest, child->naturalWidth(ctx, maxWidth));
        return widest;
    }

    PdfBlockLayout layout(const PdfContext& ctx, double width) const override
    {
        PdfBlockLayout out;
        double y = 0;
        for (const PdfBlockPtr& child : m_children) {
            // Blocks that stretch take the full width; the others keep their own and stand by the cross
            // alignment, in the page direction.
            const double childWidth = child->stretches() ? width : child->naturalWidth(ctx, width);
            const PdfBlockLayout laid = child->layout(ctx, childWidth);
            const double free = width - childWidth;
            double dx = 0;
            const bool center = m_cross == PdfCross::Center;
            const bool atEnd = m_cross == PdfCross::End;
            // The comparison covers both page directions: End goes right on a left-to-right page,
            // Start goes right on a right-to-left one, and the other two stay at 0. With width 200
            // and a child 50 wide, dx is 150 at the right and 75 centred.
            if (center)
                dx = free / 2.0;
            else if (atEnd != ctx.rtl())
                dx = free;
            // A break between two children, but none above the first content: children without
            // height at the top leave y at 0.
            if (y > 0)
                out.breaks.append(y);
            // Children are stacked here, so their own breaks and repeats stay valid once shifted
            // by y.
            out.append(laid, dx, y, true);
            y += laid.height;
        }
        out.height = y;
        return out;
    }

private:
    QList<PdfBlockPtr> m_children;
    PdfCross m_cross;
    bool m_stretch;
};

class PdfRowBlock final : public PdfBlock {
public:
    PdfRowBlock(QList<PdfRowChild> children, double gap, bool stretch)
        : m_children(std::move(children)), m_gap(gap), m_stretch(stretch)
    {
        // Dropped before anything is counted, so an absent child leaves no gap behind.
        m_children.removeIf([](const PdfRowChild& c) { return !c.block; });
    }

    bool stretches() const override { return m_stretch; }

    double naturalWidth(const PdfContext& ctx, double maxWidth) const override
    {
        if (m_stretch)
            return maxWidth;
        double total = m_gap * std::max<qsizetype>(0, m_children.size() - 1);
        // Each child is measured against what the gaps and earlier children left over. With
        // maxWidth 100, gap 10 and a first child of 60, the second gets at most 30. Flexible
        // children count with their natural width here.
        for (const PdfRowChild& c : m_children)
            total += c.block->naturalWidth(ctx, std::max(0.0, maxWidth - total));
        return std::min(maxWidth, total);
    }

    PdfBlockLayout layout(const PdfContext& ctx, double width) const override
    {
        PdfBlockLayout out;
        const qsizetype n = m_children.size();
        QList<double> widths(n, 0);
        double used = m_gap * std::max<qsizetype>(0, n - 1);
        int flexCount = 0;
        // Fixed children are measured first, because the flexible ones divide what remains. With
        // width 300, gap 10 and one fixed child of 80 beside two flexible ones, 100 is used and
        // each flexible child gets 100. With nothing left the share is 0.
        for (qsizetype i = 0; i < n; ++i) {
            if (m_children[i].flex) {
                ++flexCount;
                continue;
            }
            widths[i] = m_children[i].block->naturalWidth(ctx, std::max(0.0, width - used));
            used += widths[i];
        }
        const double share = flexCount ? std::max(0.0, width - used) / flexCount : 0;
        QList<PdfBlockLayout> laid;
        double height = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (m_children[i].flex)
                widths[i] = share;
            laid.append(m_children[i].block->layout(ctx, widths[i]));
            height = std::max(height, laid.last().height);
        }
        double x = 0;
        // A second pass, since the row's height is known only once every child is laid out; lower
        // children are centred in it. On a right-to-left page x is counted from the right edge, so
        // the first child stands rightmost.
        for (qsizetype i = 0; i < n; ++i) {
            const double left = ctx.rtl() ? width - x - widths[i] : x;
            out.append(laid[i], left, (height - laid[i].height) / 2.0, false);
            x += widths[i] + m_gap;
        }
        out.height = height;
        return out;
    }

private:
    QList<PdfRowChild> m_children;
    double m_gap;
    bool m_stretch;
};

class PdfWrapBlock final : public PdfBlock {
public:
    PdfWrapBlock(QList<PdfBlockPtr> children, double spacing, double runSpacing)
        : m_children(std::move(children)), m_spacing(spacing), m_runSpacing(runSpacing)
    {
        m_children.removeAll(nullptr);
    }

    double naturalWidth(const PdfContext&, double maxWidth) const override { return maxWidth; }

    PdfBlockLayout layout(const PdfContext& ctx, double width) const override
    {
        PdfBlockLayout out;
        double x = 0;
        double y = 0;
        double runHeight = 0;
        for (const PdfBlockPtr& child : m_children) {
            const double w = child->naturalWidth(ctx, width);
            // A child wider than the line stays on the run it starts, as x is 0 there. The 0.01
            // absorbs rounding in the sums. With width 100, spacing 10 and children of 40, two fit
            // and the third, at x 100, opens a new run.
            if (x > 0 && x + w > width + 0.01) {
                y += runHeight + m_runSpacing;
                // The break lies below the run spacing, at the top of the new run, so the gap
                // stays with the run above.
                out.breaks.append(y);
                x = 0;
                runHeight = 0;
            }
            const PdfBlockLayout laid = child->layout(ctx, w);
            const double left = ctx.rtl() ? width - x - w : x;
            out.append(laid, left, y, false);
            runHeight = std::max(runHeight, laid.height);
            x += w + m_spacing;
        }
        // y is the top of the last run, whose height has not been added yet.
        out.height = m_children.isEmpty() ? 0 : y + runHeight;
        return out;
    }

private:
    QList<PdfBlockPtr> m_children;
    double m_spacing;
    double m_runSpacing;
};

// ---- image ---------------------------------------------------------------------------------------------

class PdfImageBlock final : public PdfBlock {
public:
    PdfImageBlock(QImage image, std::optional<double> maxHeight, bool fullWidth)
        : m_image(std::move(image)), m_maxHeight(maxHeight), m_fullWidth(fullWidth)
    {
    }

    // Parents hand over the full width and layout centres the picture in it; a box that centres
    // its child asks for naturalWidth instead.
    bool stretches() const override { return true; }

    double naturalWidth(const PdfContext&, double maxWidth) const override
    {
        return m_image.isNull() ? 0 : fitted(maxWidth).width();
    }

    PdfBlockLayout layout(const PdfContext&, double width) const override
    {
        PdfBlockLayout out;
        if (m_image.isNull())
            return out;
        const QSizeF size = fitted(width);
        PdfItem item;
        item.kind = PdfItem::Kind::Image;
        item.rect = QRectF((width - size.width()) / 2.0, 0, size.width(), size.height());
        item.image = m_image;
        out.items.append(item);
        out.height = size.height();
        return out;
    }

private:
    // Scales to the width, enlarging small pictures too, then shrinks to the height limit with the
    // proportions kept. A 400 by 200 image at width 300 is 150 high; a limit of 100 makes it 200
    // by 100, and layout places it at x 50. With m_fullWidth the limit is ignored.
    QSizeF fitted(double width) const
    {
        const double ratio = m_image.height() > 0 ? double(m_image.width()) / m_image.height() : 1.0;
        double w = width;
        double h = w / ratio;
        if (!m_fullWidth && m_maxHeight && h > *m_maxHeight) {
            h = *m_maxHeight;
            w = h * ratio;
        }
        return {w, h};
    }

    QImage m_image;
    std::optional<double> m_maxHeight;
    bool m_fullWidth;
};

} // namespace

PdfBlockPtr pdfText(const QString& text, const PdfTextStyle& style, const PdfTextOptions& options)
{
    return std::make_shared<PdfTextBlock>(text, style, options);
}

PdfBlockPtr pdfRule(double thickness, const QColor& color, double band)
{
    return std::make_shared<PdfRuleBlock>(thickness, color, band);
}

PdfBlockPtr pdfSpacer(double height) { return std::make_shared<PdfSpacerBlock>(height, false); }
// The 0 is not used: a flexible spacer reads its height from the context at layout.
PdfBlockPtr pdfFlexSpacer() { return std::make_shared<PdfSpacerBlock>(0, true); }

PdfBlockPtr pdfBox(PdfBlockPtr child, const PdfBoxStyle& style)
{
    return std::make_shared<PdfBoxBlock>(std::move(child), style);
}

PdfBlockPtr pdfColumn(QList<PdfBlockPtr> children, PdfCross cross, bool stretch)
{
    return std::make_shared<PdfColumnBlock>(std::move(children), cross, stretch);
}

PdfBlockPtr pdfRow(QList<PdfRowChild> children, double gap, bool stretch)
{
    return std::make_shared<PdfRowBlock>(std::move(children), gap, stretch);
}

PdfBlockPtr pdfWrap(QList<PdfBlockPtr> children, double spacing, double runSpacing)
{
    return std::make_shared<PdfWrapBlock>(std::move(children), spacing, runSpacing);
}

PdfBlockPtr pdfImage(const QImage& image, std::optional<double> maxHeight, bool fullWidth)
{
    return std::make_shared<PdfImageBlock>(image, maxHeight, fullWidth);
}

} // namespace pdf
