/*
 * Measures, colours and draws the cells of desk rows. cellWidth and paintCell use the same font
 * and width helpers, so the measured width agrees with what is drawn. Colours are worked out from
 * the bottom up: the row's ground, the cell's tinted shape over it, then an ink adjusted to the
 * result. paintCell first fits a pill's font, then draws the shape, and last shares out the first
 * line from its start edge, with a second line under it for plain cells.
 */
#include "widgets/desk/desk_painting.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "utils/readable_ink.h"
#include "utils/text_direction.h"
#include "widgets/icon_provider.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <cmath>

namespace widgets::desk::painting {

namespace {

constexpr int kCellIconSize = 16;
constexpr int kCellIconGap = 6;
constexpr int kPillPadding = 8;
constexpr int kBadgeSize = 26;
constexpr int kAfterGap = 8;

QFont deskCellFont(const QueueCell& cell, const QFont& base)
{
    QFont font = base;
    // Badges and pills are at least DemiBold: a Normal weight is raised, a Bold one stays. Plain
    // cells keep the weight they ask for.
    font.setWeight(cell.shape == QueueCell::Shape::plain ? cell.weight : std::max(cell.weight, QFont::DemiBold));
    return font;
}

QFont deskSecondFont(const QFont& base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    // A font sized in points reports a pixel size of -1, so the step down is made in the unit the
    // font really uses. 12 pixels become 11, and the result is never under 9.
    if (base.pixelSize() > 0)
        font.setPixelSize(std::max(9, base.pixelSize() - 1));
    else
        font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1));
    return font;
}

// Whole pixels that surely hold the text: a rounded-down advance would make the text elide itself.
int deskTextWidth(const QString& text, const QFont& font)
{
    // An advance of 40.2 gives 42: rounded up to 41, plus one spare pixel.
    return text.isEmpty() ? 0 : int(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}

// The width of the first line: icon, text, and the text after it.
int deskLineWidth(const QueueCell& cell, const QFont& font)
{
    const int text = deskTextWidth(cell.text, deskCellFont(cell, font));
    // The gap counts only between an icon and a text: an icon alone takes 16 pixels, one before a
    // text 22.
    const int icon = cell.icon.isEmpty() ? 0 : kCellIconSize + (cell.text.isEmpty() ? 0 : kCellIconGap);
    const int after = cell.after.isEmpty() ? 0 : kAfterGap + deskTextWidth(cell.after, deskSecondFont(font));
    return text + icon + after;
}

} // namespace

QColor rowBackground(bool selected, const QColor& background, int position)
{
    if (selected)
        return AppColors::withOpacity(AppColors::primary, kSelectedTint);
    if (background.isValid())
        return background;
    // Unselected rows without a colour of their own are striped: positions 1, 3 and 5 get the
    // tint, even ones an invalid colour, which rowGround reads as the bare card.
    return position % 2 == 1 ? AppColors::withOpacity(AppColors::onSurface, kOddRowTint) : QColor();
}

QString headerStyleSheet()
{
    // HexArgb keeps the alpha of the muted text colour, which a plain name() would drop.
    return QStringLiteral("QHeaderView { background: %1; border: none; }"
                          "QHeaderView::section { background: %1; color: %2; border: none; padding: 0 8px;"
                          " font-size: %3px; font-weight: bold; }")
        .arg(AppColors::workspaceCard.name(), AppColors::mutedText.name(QColor::HexArgb))
        .arg(theme::AppTheme::scaledPixels(11));
}

void paintRowBottomLine(QPainter* painter, const QRect& rect)
{
    // A one-pixel fill, not a stroked line: the translucent pen's stroke cost as much as the rest of the row.
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), AppColors::withOpacity(AppColors::divider, 0.6));
}

// The natural width of a cell, before any limit of its column. Content of 30 pixels needs 38 as a
// badge and 46 as a pill, and a badge is never narrower than 26. Only a plain cell counts the text
// below, taking the wider of its two lines.
int cellWidth(const QueueCell& cell, const QFont& font)
{
    switch (cell.shape) {
    case QueueCell::Shape::badge:
        return std::max(kBadgeSize, deskLineWidth(cell, font) + 8);
    case QueueCell::Shape::pill:
        return deskLineWidth(cell, font) + 2 * kPillPadding;
    case QueueCell::Shape::plain:
        break;
    }
    const int below = deskTextWidth(cell.below, deskSecondFont(font));
    return std::max(deskLineWidth(cell, font), below);
}

// A pill a little wider than its column (a long status word in some languages) gives up to three steps of
// its font size before its text is cut.
QFont pillFontToFit(const QueueCell& cell, const QFont& base, int room)
{
    QFont font = base;
    // The width is measured again after each step, since only the text shrinks while the icon,
    // gaps and padding stay. A 12 pixel font ends at 9 at the smallest, and a pill still too wide
    // then is elided by paintCell.
    for (int step = 0; step < 3 && cellWidth(cell, font) > room; ++step) {
        if (font.pixelSize() > 0)
            font.setPixelSize(std::max(8, font.pixelSize() - 1));
        else
            font.setPointSizeF(std::max(6.0, font.pointSizeF() - 0.75));
    }
    return font;
}

QColor readableOn(const QColor& ink, const QColor& under)
{
    // A translucent ink reads as what it makes over the ground.
    const QColor solid = ink.alpha() < 255 ? AppColors::compositeOver(ink, under) : ink;
    return utils::readableInk(solid, under);
}

QColor cellShapeFill(const QueueCell& cell)
{
    // The same fallback as in cellInk, so a cell without a colour has its shape and its ink in one
    // tone.
    const QColor tone = cell.color.isValid() ? cell.color : AppColors::onSurface;
    return AppColors::withOpacity(tone, cell.shape == QueueCell::Shape::badge ? 0.16 : 0.12);
}

QColor cellUnder(const QueueCell& cell, const QColor& ground)
{
    // Gives the colour the text really stands on, which the ink has to be judged against: the tint
    // mixed with the row for a badge or pill, the row itself for a plain cell.
    return cell.shape == QueueCell::Shape::plain ? ground : AppColors::compositeOver(cellShapeFill(cell), ground);
}

QColor cellInk(const QueueCell& cell, const QColor& ground)
{
    return readableOn(cell.color.isValid() ? cell.color : AppColors::onSurface, cellUnder(cell, ground));
}

QColor rowGround(const QColor& background)
{
    return background.isValid() ? AppColors::compositeOver(background, AppColors::cardBackground)
                                : AppColors::cardBackground;
}

void paintCell(QPainter* painter, const QRect& rect, const QueueCell& cell, Qt::AlignmentFlag align,
    Qt::LayoutDirection direction, const QFont& baseFont, const QColor& ground)
{
    // The text after is not asked about, so a cell that has nothing else draws nothing, not even
    // its shape.
    if (cell.text.isEmpty() && cell.icon.isEmpty() && cell.below.isEmpty())
        return;
    const QFont font = cell.shape == QueueCell::Shape::pill ? pillFontToFit(cell, baseFont, rect.width()) : baseFont;
    // The opacity, render hint, font and pen all change below, so no return may come between here
    // and restore().
    painter->save();
    // Multiplied, not replaced, so a painter already at half opacity draws a half-opaque cell at a
    // quarter.
    painter->setOpacity(painter->opacity() * cell.opacity);
    painter->setRenderHint(QPainter::Antialiasing);
    const QFont cellFont = deskCellFont(cell, font);
    const QFont secondFont = deskSecondFont(font);
    const QFontMetrics fm(cellFont);
    const QFontMetrics secondFm(secondFont);
    // The ground serves only to work out the inks; it is not painted here.
    const QColor row = ground.isValid() ? ground : AppColors::cardBackground;
    const bool badge = cell.shape == QueueCell::Shape::badge;
    const QColor shapeFill = cellShapeFill(cell);
    const QColor under = cellUnder(cell, row);
    const QColor ink = cellInk(cell, row);
    const int width = std::min(cellWidth(cell, font), rect.width());
    // Swaps left and right for a right-to-left row, so the rest can work with real sides.
    const Qt::Alignment visual = QStyle::visualAlignment(direction, align);
    int left = rect.left();
    if (visual & Qt::AlignHCenter)
        left = rect.left() + (rect.width() - width) / 2;
    else if (visual & Qt::AlignRight)
        left = rect.right() + 1 - width;
    const bool rtl = direction == Qt::RightToLeft;
    const bool twoLines = cell.shape == QueueCell::Shape::plain && !cell.below.isEmpty();
    const int lineHeight = fm.height();
    const int top = twoLines ? rect.center().y() - (lineHeight + secondFm.height()) / 2 : rect.center().y() - lineHeight / 2;
    QRect line(left, top, width, lineHeight);

    if (cell.shape != QueueCell::Shape::plain) {
        // A text line of 16 pixels makes a pill 22 high, and the radius of half the height rounds
        // its ends fully.
        const qreal height = badge ? kBadgeSize : lineHeight + 6;
        const QRectF shape(left, rect.center().y() - height / 2.0, width, height);
        QPainterPath path;
        const qreal radius = badge ? 6 : height / 2;
        path.addRoundedRect(shape, radius, radius);
        painter->fillPath(path, shapeFill);
        line.adjust(badge ? 0 : kPillPadding, 0, badge ? 0 : -kPillPadding, 0);
        // Centres the content in the badge: 12 pixels in a badge of 26 start 7 from its left edge.
        if (badge)
            line = QRect(line.left() + (line.width() - (deskLineWidth(cell, font))) / 2, line.top(),
                         deskLineWidth(cell, font), line.height());
    }
    // The first line runs from the start edge: icon, text, then the text after it.
    QRect free = line;
    // Cuts w pixels off the start edge of what is left of the line, so the order of the calls is
    // the reading order. From 100 pixels starting at 0, take(16) gives 0 to 15 left to right, and
    // 84 to 99 right to left. Callers cap w at the free width, which keeps it from going negative.
    const auto take = [&](int w) {
        const QRect slot = rtl ? QRect(free.right() + 1 - w, free.top(), w, free.height())
                               : QRect(free.left(), free.top(), w, free.height());
        free = rtl ? free.adjusted(0, 0, -w, 0) : free.adjusted(w, 0, 0, 0);
        return slot;
    };
    if (!cell.icon.isEmpty()) {
        const QRect slot = take(std::min(kCellIconSize, free.width()));
        IconProvider::paint(painter, QRect(slot.left(), slot.center().y() - kCellIconSize / 2, kCellIconSize,
                                           kCellIconSize), cell.icon, ink);
        take(std::min(kCellIconGap, free.width()));
    }
    const int afterWidth = cell.after.isEmpty() ? 0 : kAfterGap + deskTextWidth(cell.after, secondFont);
    const int textWidth = std::max(0, std::min(deskTextWidth(cell.text, cellFont), free.width() - afterWidth));
    // The text after is reserved first and the main text gets the rest: with 100 pixels free and
    // 38 for the text after and its gap, it gets 62 and is elided beyond that. A shorter main text
    // still takes all 62, which pushes the text after to the far end.
    const int textRoom = cell.after.isEmpty() ? free.width() : std::max(textWidth, free.width() - afterWidth);
    painter->setFont(cellFont);
    painter->setPen(ink);
    const int textFlags = int(Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
    // A value without Arabic letters (a file number, a phone, a time, an amount with its currency) reads left
    // to right wherever it stands: "10,000 IQD", never "IQD 10,000". A text in Arabic script reads in the row's
    // direction, not the painter's: a view's painter may be left to right in a right-to-left screen, which put
    // "سەردان · پزیشک: Dr Rezan" in left-to-right word order.
    const auto flagsFor = [textFlags, rtl](const QString& text) {
        if (!utils::isRtlText(text))
            return textFlags | int(Qt::TextForceLeftToRight);
        return textFlags | (rtl ? int(Qt::TextForceRightToLeft) : 0);
    };
    const QRect textSlot = take(std::max(0, std::min(textRoom, free.width())));
    painter->drawText(textSlot, flagsFor(cell.text), fm.elidedText(cell.text, Qt::ElideRight, textSlot.width()));
    // With no more than the gap left there is no room for a letter, so the text after is left out.
    if (!cell.after.isEmpty() && free.width() > kAfterGap) {
        take(kAfterGap);
        painter->setFont(secondFont);
        painter->setPen(cell.afterColor.isValid() ? readableOn(cell.afterColor, under) : ink);
        const QRect slot = take(free.width());
        painter->drawText(slot, flagsFor(cell.after), secondFm.elidedText(cell.after, Qt::ElideRight, slot.width()));
    }
    if (twoLines) {
        painter->setFont(secondFont);
        // Judged against the row and not a shape fill, since only plain cells have a second line.
        painter->setPen(cell.belowColor.isValid() ? readableOn(cell.belowColor, row) : ink);
        const QRect second(left, top + lineHeight, width, secondFm.height());
        painter->drawText(second, flagsFor(cell.below), secondFm.elidedText(cell.below, Qt::ElideRight, second.width()));
    }
    painter->restore();
}

} // namespace widgets::desk::painting
