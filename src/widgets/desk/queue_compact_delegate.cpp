/*
 * Draws one compact row by cutting slots off a shrinking rectangle. The background, line and
 * accent bar come first at full strength; then the leading cell is taken from the start edge, the
 * trailing one from the end edge, and the title with its subtitle gets what is left. Right-to-left
 * layouts mirror the same steps. The footer row is not painted, since a widget covers it, but
 * sizeHint gives it that widget's height.
 */
#include "widgets/desk/queue_compact_delegate.h"

#include "branding/app_colors.h"
#include "widgets/desk/desk_painting.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_compact_model.h"

#include <QPainter>

namespace widgets::desk {

namespace {

constexpr int kCompactPadding = 12;
constexpr int kCompactGap = 10;

// Two pixels smaller than the base but at least 9: 13 gives 11, 10 gives 9. A font set in points
// reports a pixel size of -1 and gets 11.
QFont compactSubtitleFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(std::max(9, base.pixelSize() > 0 ? base.pixelSize() - 2 : 11));
    return font;
}

} // namespace

QSize QueueCompactDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const QueueCompactModel*>(index.model());
    // The QPointer turns null when the footer is deleted, and its row then gets height 0.
    if (model && model->isFooter(index.row()))
        return {option.rect.width(), m_footer ? m_footer->sizeHint().height() : 0};
    return {option.rect.width(), QueueCompactList::kMinimumRowHeight};
}

void QueueCompactDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    // The base class would delete the widget, and the list still owns the footer and places it
    // again.
    if (editor != m_footer)
        QStyledItemDelegate::destroyEditor(editor, index);
}

void QueueCompactDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const QueueCompactModel*>(index.model());
    // Must come before rows().at(): the footer's index lies one past the last entry.
    if (!model || model->isFooter(index.row()))
        return;
    const QueueCompactRow& row = model->rows().at(index.row());
    const bool selected = model->isSelected(index.row());
    const QRect r = option.rect;
    const bool rtl = option.direction == Qt::RightToLeft;
    const QColor background = painting::rowBackground(selected, row.background, index.row());
    if (background.isValid())
        painter->fillRect(r, background);
    if (!selected)
        painting::paintRowBottomLine(painter, r);
    if (row.accent.isValid()) {
        // QRect::right() is left + width - 1, hence the + 1: in a row from 0 to 99 the 3-pixel bar
        // starts at 97.
        painter->fillRect(rtl ? QRect(r.right() + 1 - painting::kAccentWidth, r.top(), painting::kAccentWidth, r.height())
                              : QRect(r.left(), r.top(), painting::kAccentWidth, r.height()),
                          row.accent);
    }
    const QColor ground = painting::rowGround(background);
    // The opacity is set after the background and bar, so only the cells fade; restore() keeps it
    // from reaching the next row.
    painter->save();
    if (painting::rowFaded(selected, row.dimmed))
        painter->setOpacity(painting::kDimmedOpacity);
    // Slots are laid out from the start edge and mirrored for right-to-left.
    QRect free = r.adjusted(kCompactPadding + painting::kAccentWidth, 0, -kCompactPadding, 0);
    if (rtl)
        free = r.adjusted(kCompactPadding, 0, -kCompactPadding - painting::kAccentWidth, 0);
    // Returns a slot at the start edge and moves free past it and the gap. Left to right in a row
    // at 0, free starts at 12 + 3 = 15; a 40-pixel slot takes 15 to 54 and free then starts at 65.
    const auto takeStart = [&](int width) {
        QRect slot = rtl ? QRect(free.right() + 1 - width, r.top(), width, r.height())
                         : QRect(free.left(), r.top(), width, r.height());
        free = rtl ? free.adjusted(0, 0, -(width + kCompactGap), 0) : free.adjusted(width + kCompactGap, 0, 0, 0);
        return slot;
    };
    const auto takeEnd = [&](int width) {
        QRect slot = rtl ? QRect(free.left(), r.top(), width, r.height())
                         : QRect(free.right() + 1 - width, r.top(), width, r.height());
        free = rtl ? free.adjusted(width + kCompactGap, 0, 0, 0) : free.adjusted(0, 0, -(width + kCompactGap), 0);
        return slot;
    };
    if (row.leading) {
        // Capped so that a long leading cell leaves room for the title: with 300 pixels free it
        // gets at most 100.
        const int width = std::min(painting::cellWidth(*row.leading, option.font), free.width() / 3);
        painting::paintCell(
            painter, takeStart(width), *row.leading, Qt::AlignLeading, option.direction, option.font, ground);
    }
    // Half of what the leading cell left over. A width of 0 takes no slot, so no gap is lost
    // either.
    const int trailingWidth = std::min(painting::cellWidth(row.trailing, option.font), free.width() / 2);
    if (trailingWidth > 0)
        painting::paintCell(
            painter, takeEnd(trailingWidth), row.trailing, Qt::AlignTrailing, option.direction, option.font, ground);
    if (row.subtitle) {
        const QFont subtitleFont = compactSubtitleFont(option.font);
        const int titleHeight = QFontMetrics(option.font).height();
        const int subtitleHeight = QFontMetrics(subtitleFont).height();
        // Centres both lines and the 2 pixels between them as one block: in a 48-pixel row with
        // lines of 16 and 13, top is 17 / 2 = 8 and the subtitle starts at 26.
        const int top = r.top() + (r.height() - titleHeight - subtitleHeight - 2) / 2;
        painting::paintCell(painter, QRect(free.left(), top, free.width(), titleHeight), row.title, Qt::AlignLeading,
            option.direction, option.font, ground);
        QueueCell subtitle = QueueCell::plain(*row.subtitle);
        subtitle.color = AppColors::mutedText;
        painting::paintCell(painter, QRect(free.left(), top + titleHeight + 2, free.width(), subtitleHeight), subtitle,
            Qt::AlignLeading, option.direction, subtitleFont, ground);
    } else {
        painting::paintCell(painter, free, row.title, Qt::AlignLeading, option.direction, option.font, ground);
    }
    painter->restore();
}

} // namespace widgets::desk
