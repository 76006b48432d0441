/*
 * Builds and paints a fixed-height strip of tabs inside a scroll area that has no visible scroll
 * bars and is moved by dragging. setTabs replaces the whole set of buttons; each gets its item and
 * selected state on construction and paints its label, badge and focus frame itself. A click only
 * hands the tab's own index to m_onSelect, and the click handler changes no selection. Size hint
 * and painting share the same font and badge helpers, so the space reserved matches what is drawn.
 */
#include "widgets/desk/queue_tabs.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/desk/desk_widget_slot.h"
#include "widgets/drag_scroll.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <optional>

namespace widgets::desk {

namespace {

constexpr int kTabPadding = 14;
constexpr int kBadgeGap = 6;

QFont tabLabelFont(const QFont& base, bool selected)
{
    QFont font = base;
    font.setPixelSize(theme::AppTheme::scaledPixels(12));
    font.setBold(selected);
    return font;
}

QFont tabBadgeFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(theme::AppTheme::scaledPixels(10));
    font.setBold(true);
    return font;
}

// Zero means there is no badge, and callers then leave out the gap as well. Otherwise the text
// gets 10 pixels of room with a floor of 18: text 6 wide gives 18, text 15 wide gives 25.
int tabBadgeWidth(const QFont& base, const QString& text)
{
    return text.isEmpty() ? 0 : std::max(18, QFontMetrics(tabBadgeFont(base)).horizontalAdvance(text) + 10);
}

} // namespace

QueueTabButton::QueueTabButton(QueueTabItem item, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_item(std::move(item)), m_selected(selected)
{
    setObjectName(QStringLiteral("queueTabButton"));
    setText(m_item.label);
    setAccessibleName(m_item.label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(QueueTabs::kHeight);
}

QSize QueueTabButton::sizeHint() const
{
    // Measured in bold whatever the state, so a tab keeps its width when selection makes its label
    // bold. A label 50 wide with a badge of 18 asks for 28 + 50 + 6 + 18 = 102.
    const int label = QFontMetrics(tabLabelFont(font(), true)).horizontalAdvance(m_item.label);
    const int badge = tabBadgeWidth(font(), badgeText());
    return {kTabPadding * 2 + label + (badge ? kBadgeGap + badge : 0), QueueTabs::kHeight};
}

void QueueTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    if (m_selected) {
        p.fillRect(r, AppColors::cardBackground);
        p.fillRect(QRect(r.left(), r.top(), r.width(), 2), AppColors::primary);
        p.setPen(AppColors::divider);
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.drawLine(r.topRight(), r.bottomRight());
    } else {
        // Only unselected tabs draw a bottom line; the selected one has side lines and a top bar
        // instead, leaving its lower edge open.
        p.fillRect(r, AppColors::withOpacity(AppColors::surface, 0.55));
        p.setPen(AppColors::divider);
        p.drawLine(r.bottomLeft(), r.bottomRight());
    }
    const QString badge = badgeText();
    const int badgeWidth = tabBadgeWidth(font(), badge);
    const QFont labelFont = tabLabelFont(font(), m_selected);
    const int labelWidth = QFontMetrics(labelFont).horizontalAdvance(m_item.label);
    const int contentWidth = labelWidth + (badgeWidth ? kBadgeGap + badgeWidth : 0);
    // Label and badge are centred as one block, so the room a regular-weight label leaves unused
    // is split between both sides.
    const int start = (r.width() - contentWidth) / 2;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Positions are worked out from the leading edge and mirrored here. In a tab 100 wide, a span
    // from 14 of width 50 starts at x 14 left to right, and at 100 - 14 - 50 = 36 right to left.
    const auto span = [&](int from, int width) {
        return rtl ? QRect(r.width() - from - width, 0, width, r.height()) : QRect(from, 0, width, r.height());
    };
    p.setFont(labelFont);
    p.setPen(m_selected ? AppColors::onSurface : AppColors::mutedText);
    p.drawText(span(start, labelWidth), Qt::AlignCenter, m_item.label);
    if (badgeWidth) {
        const QRect slot = span(start + labelWidth + kBadgeGap, badgeWidth);
        const QRectF pill(slot.left(), (r.height() - 16) / 2.0, slot.width(), 16);
        QPainterPath path;
        // A radius of half the 16-pixel height gives the pill fully round ends.
        path.addRoundedRect(pill, 8, 8);
        p.fillPath(path, m_selected ? AppColors::primary : QColor(0, 0, 0, 20));
        p.setFont(tabBadgeFont(font()));
        p.setPen(m_selected ? AppColors::onPrimary : AppColors::mutedText);
        p.drawText(pill, Qt::AlignCenter, badge);
    }
    // Where the keyboard is: a full-strength frame inside the tab.
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(AppColors::primary, 2));
        p.setBrush(Qt::NoBrush);
        // The top is inset by 3 rather than 2 so that the 2-pixel pen stays below the bar along
        // the selected tab's top.
        p.drawRect(r.adjusted(2, 3, -2, -2));
    }
}

QueueTabs::QueueTabs(QWidget* parent) : QScrollArea(parent), m_row(new QWidget), m_layout(new QHBoxLayout(m_row))
{
    setObjectName(QStringLiteral("queueTabs"));
    setFrameShape(QFrame::NoFrame);
    // The row stretches to fill the viewport when the tabs are few and grows past it when they
    // need more room.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    // The scroll area takes ownership of the row here; the row's layout has to be in place before
    // this call.
    setWidget(m_row);
    enableDragScroll(this);
}

void QueueTabs::setTabs(const QList<QueueTabItem>& tabs, int selectedIndex)
{
    // A person at the keys keeps their place: the new tab of the same index takes the focus back.
    std::optional<int> focusedIndex;
    // Focus has to be read before the old buttons are retired. It is remembered by the item's
    // index, not by place in the strip, so it follows a tab that moves.
    for (QueueTabButton* button : std::as_const(m_buttons)) {
        if (button->hasFocus())
            focusedIndex = button->item().index;
    }
    for (QueueTabButton* button : std::as_const(m_buttons))
        retireWidget(button); // the tapped tab may be the one rebuilding the strip
    m_buttons.clear();
    // Deleting a layout item does not delete its widget. This also clears the previous trailing
    // stretch, which would otherwise pile up with each rebuild.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);
    for (const QueueTabItem& tab : tabs) {
        auto* button = new QueueTabButton(tab, tab.index == selectedIndex, m_row);
        // The index is copied because the tab reference ends with the loop. m_onSelect is read at
        // click time, so a callback set later is still used.
        connect(button, &QAbstractButton::clicked, this, [this, index = tab.index] {
            if (m_onSelect)
                m_onSelect(index);
        });
        m_buttons.append(button);
        m_layout->addWidget(button);
        // An empty focusedIndex equals no index, so a rebuild does not pull focus into the strip
        // when no tab had it.
        if (focusedIndex == tab.index)
            button->setFocus(Qt::OtherFocusReason);
    }
    // The stretch takes the spare width, keeping the tabs together at the leading edge.
    m_layout->addStretch(1);
}

// A scroll area receives its viewport's paint events here, which is why the painter opens on
// viewport() and not on the strip itself.
void QueueTabs::paintEvent(QPaintEvent* event)
{
    QScrollArea::paintEvent(event);
    // The strip's bottom line runs under the free space after the tabs too.
    QPainter p(viewport());
    p.setPen(AppColors::divider);
    p.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace widgets::desk
