#include "widgets/workspace/ribbon_scroller.h"

#include "branding/app_colors.h"
#include "widgets/drag_scroll.h"
#include "widgets/icon_provider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

namespace widgets {

namespace ribbon_scroller_detail {

QToolButton* arrowButton(const QString& name, QWidget* parent)
{
    auto* arrow = new QToolButton(parent);
    arrow->setObjectName(name);
    arrow->setAutoRaise(true);
    arrow->setFocusPolicy(Qt::NoFocus);
    arrow->setIconSize(QSize(18, 18));
    arrow->hide();
    return arrow;
}

} // namespace ribbon_scroller_detail

std::optional<QRect> drawnPartOf(const QWidget* item)
{
    if (qobject_cast<const QAbstractButton*>(item))
        return item->rect();
    const auto* label = qobject_cast<const QLabel*>(item);
    if (!label || label->text().isEmpty())
        return std::nullopt;
    const QFontMetrics fm = label->fontMetrics();
    const QSize text(fm.horizontalAdvance(label->text()), fm.height());
    return QStyle::alignedRect(label->layoutDirection(), label->alignment(), text, label->contentsRect());
}

RibbonScroller::RibbonScroller(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
    , m_edgeColour(AppColors::surface)
    , m_edgeMarkColour(AppColors::onSurface)
{
    namespace rsd = ribbon_scroller_detail;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    enableDragScroll(this);
    m_startArrow = rsd::arrowButton(QStringLiteral("ribbonMoreAtStart"), this);
    m_endArrow = rsd::arrowButton(QStringLiteral("ribbonMoreAtEnd"), this);
    connect(m_startArrow, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_endArrow, &QToolButton::clicked, this, [this] { step(1); });
    styleArrows();
    QScrollBar* bar = horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_keeping)
            m_wanted = value;
        placeArrows();
    });
    connect(bar, &QScrollBar::rangeChanged, this, &RibbonScroller::keepWanted);
    m_focusFollowed
        = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { bringIntoSight(now); });
    if (content)
        setContent(content);
}

// The scroll area deletes its content after this part of the object is gone: the extent it changes then must
// not reach the arrows, nor the focus that leaves a button of the row as it goes reach this row.
RibbonScroller::~RibbonScroller()
{
    disconnect(m_focusFollowed);
    horizontalScrollBar()->disconnect(this);
    if (widget())
        widget()->removeEventFilter(this);
}

void RibbonScroller::setContent(QWidget* content)
{
    const int offset = m_wanted;
    delete takeWidget();
    setWidget(content);
    // After setWidget, which turns the fill on: the row shows the bar it sits on (the dark top bar under the tabs).
    content->setAutoFillBackground(false);
    // Its items move inside it without the extent changing (a label made longer): the edges are looked at again.
    content->installEventFilter(this);
    updateGeometry();
    m_wanted = offset;
    keepWanted(horizontalScrollBar()->minimum(), horizontalScrollBar()->maximum());
}

// A button reached with Tab is scrolled into sight, a little clear of the edges. The scroll area's own way does
// it only for a move that starts inside the row, and reads the offset the wrong way round in a right-to-left row.
void RibbonScroller::giveFocusInPlace(QWidget* button)
{
    m_inPlace = true;
    button->setFocus(Qt::OtherFocusReason);
    m_inPlace = false;
}

void RibbonScroller::bringIntoSight(QWidget* focused)
{
    if (m_inPlace || !focused || !widget() || !widget()->isAncestorOf(focused))
        return;
    constexpr int kClear = 8;
    const int left = focused->mapTo(widget(), QPoint(0, 0)).x() - kClear;
    const int right = left + focused->width() + 2 * kClear;
    const int shownLeft = -widget()->x();
    const int shownWidth = viewport()->width();
    int wantedLeft = shownLeft;
    if (left < shownLeft)
        wantedLeft = left;
    else if (right > shownLeft + shownWidth)
        wantedLeft = right - shownWidth;
    if (wantedLeft == shownLeft)
        return;
    QScrollBar* bar = horizontalScrollBar();
    const int value = isRightToLeft() ? bar->maximum() - wantedLeft : wantedLeft;
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

void RibbonScroller::setEdgeColours(const QColor& ground, const QColor& mark)
{
    m_edgeColour = ground;
    m_edgeMarkColour = mark;
    styleArrows();
}

// As tall as the content of the moment (the scroll area would keep the first content's size), and as
// narrow as the window needs: what does not fit is scrolled to.
QSize RibbonScroller::sizeHint() const
{
    const QSize content = widget() ? widget()->sizeHint() : QSize();
    return { content.width(), content.height() };
}

QSize RibbonScroller::minimumSizeHint() const
{
    return { 0, widget() ? widget()->sizeHint().height() : 0 };
}

void RibbonScroller::wheelEvent(QWheelEvent* event)
{
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    const int dx = pixels.isNull() ? angle.x() : pixels.x();
    const int dy = pixels.isNull() ? angle.y() : pixels.y();
    if (dx != 0 || !widget()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    QScrollBar* bar = horizontalScrollBar();
    // Wheel down (a negative delta) moves towards the end of the line.
    const int next = std::clamp(bar->value() - dy, bar->minimum(), bar->maximum());
    if (next != bar->value())
        bar->setValue(next);
    event->accept();
}

bool RibbonScroller::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        QMetaObject::invokeMethod(this, &RibbonScroller::hideHalfShown, Qt::QueuedConnection);
    return QScrollArea::eventFilter(watched, event);
}

// The viewport shows the row less the items cut by its edges; the ground behind the strip shows in their place.
void RibbonScroller::hideHalfShown()
{
    QWidget* view = viewport();
    QWidget* row = widget();
    QRegion hidden;
    const QRect seen = view->rect();
    if (row && horizontalScrollBar()->maximum() > 0) {
        for (QWidget* item : row->findChildren<QWidget*>()) {
            const std::optional<QRect> drawn
                = item->isVisibleTo(row) ? drawnPartOf(item) : std::nullopt;
            if (!drawn)
                continue;
            const QRect at(item->mapTo(view, drawn->topLeft()), drawn->size());
            if (at.intersects(seen) && !seen.contains(at))
                hidden += at.intersected(seen);
        }
    }
    if (hidden.isEmpty()) {
        if (!view->mask().isEmpty())
            view->clearMask();
        return;
    }
    const QRegion shown = QRegion(seen) - hidden;
    if (view->mask() != shown)
        view->setMask(shown);
}

void RibbonScroller::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    placeArrows();
}

void RibbonScroller::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange)
        styleArrows();
}

// An extent that changes for a moment (the row made again, the strip squeezed while its neighbours are
// replaced) clamps the offset; once there is room again the row goes back to where it was.
void RibbonScroller::keepWanted(int minimum, int maximum)
{
    QScrollBar* bar = horizontalScrollBar();
    const int target = std::clamp(m_wanted, minimum, std::max(minimum, maximum));
    if (bar->value() != target) {
        m_keeping = true;
        bar->setValue(target);
        m_keeping = false;
    }
    placeArrows();
}

void RibbonScroller::step(int direction)
{
    QScrollBar* bar = horizontalScrollBar();
    const int distance = std::max(kArrowWidth * 2, viewport()->width() * 2 / 3);
    bar->setValue(std::clamp(bar->value() + direction * distance, bar->minimum(), bar->maximum()));
}

// The arrows take room of their own at both ends while the row is cut, so they never cover a button of it.
// Whether it is cut is measured against the whole width, so taking that room does not change the answer.
void RibbonScroller::placeArrows()
{
    // Taking room for the arrows changes the extent, which comes back here while the room is being taken. The
    // mark is this row's own: taking room here may resize another row (the workspace has two), whose arrows must
    // still be placed.
    if (m_placing)
        return;
    m_placing = true;
    const auto placed = qScopeGuard([this] {
        m_placing = false;
        hideHalfShown();
    });
    const QScrollBar* bar = horizontalScrollBar();
    const int margin = viewportMargins().left();
    const int contentWidth = bar->maximum() > 0 ? bar->maximum() + viewport()->width() : 0;
    const bool cut = widget() && contentWidth > width() && width() > 4 * kArrowWidth;
    const int wantedMargin = cut ? kArrowWidth : 0;
    if (wantedMargin != margin)
        setViewportMargins(wantedMargin, 0, wantedMargin, 0);
    m_startArrow->setVisible(cut);
    m_endArrow->setVisible(cut);
    if (!cut)
        return;
    // A right-to-left row starts on the right and goes on to the left.
    const bool rtl = isRightToLeft();
    const QRect left(0, 0, kArrowWidth, height());
    const QRect right(width() - kArrowWidth, 0, kArrowWidth, height());
    m_startArrow->setGeometry(rtl ? right : left);
    m_endArrow->setGeometry(rtl ? left : right);
    m_startArrow->setEnabled(bar->value() > bar->minimum());
    m_endArrow->setEnabled(bar->value() < bar->maximum());
    m_startArrow->raise();
    m_endArrow->raise();
}

void RibbonScroller::styleArrows()
{
    const bool rtl = isRightToLeft();
    // Each chevron points out of the side the row goes on past.
    m_startArrow->setIcon(IconProvider::icon(
        rtl ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left"), m_edgeMarkColour, 18));
    m_endArrow->setIcon(IconProvider::icon(
        rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"), m_edgeMarkColour, 18));
    // No touch-sized minimum from the theme: an arrow wider than its room would lie over the row's first button.
    const QString style = QStringLiteral("QToolButton { background: %1; border: none; border-radius: 4px;"
                                         " min-width: 0px; min-height: 0px; padding: 0px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(m_edgeColour.name(QColor::HexArgb),
                                  AppColors::withOpacity(m_edgeMarkColour, 0.12).name(QColor::HexArgb));
    m_startArrow->setStyleSheet(style);
    m_endArrow->setStyleSheet(style);
    placeArrows();
}

} // namespace widgets
