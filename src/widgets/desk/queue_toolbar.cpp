#include "widgets/desk/queue_toolbar.h"

#include "branding/app_colors.h"
#include "widgets/drag_scroll.h"
#include "widgets/icon_provider.h"

#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

namespace widgets::desk {

namespace {

struct ToolbarButtonMetrics {
    int minWidth;
    int maxWidth;
    int iconSize;
    double labelPixels;
};

ToolbarButtonMetrics toolbarMetrics(bool compact)
{
    return compact ? ToolbarButtonMetrics{48, 74, 17, 9.5} : ToolbarButtonMetrics{58, 92, 19, 10.5};
}

QFont toolbarLabelFont(const QFont& base, bool compact)
{
    QFont font = base;
    font.setPixelSize(qRound(toolbarMetrics(compact).labelPixels));
    return font;
}

constexpr int kToolbarTipDelayMs = 600;

} // namespace

QueueToolbarButton::QueueToolbarButton(QueueAction action, bool compact, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)), m_compact(compact), m_tipTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("queueToolbarButton"));
    setText(m_action.label);
    setAccessibleName(m_action.label);
    setEnabled(bool(m_action.onTap));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_tipTimer->setSingleShot(true);
    m_tipTimer->setInterval(kToolbarTipDelayMs);
    connect(m_tipTimer, &QTimer::timeout, this, [this] {
        if (underMouse())
            QToolTip::showText(QCursor::pos(), m_action.label, this);
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action.onTap)
            m_action.onTap();
    });
}

QSize QueueToolbarButton::sizeHint() const
{
    const ToolbarButtonMetrics m = toolbarMetrics(m_compact);
    const QFontMetrics fm(toolbarLabelFont(font(), m_compact));
    const int width = std::clamp(fm.horizontalAdvance(m_action.label) + 12, m.minWidth, m.maxWidth);
    return {width, m.iconSize + fm.height() + 14};
}

bool QueueToolbarButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // shown by our own timer, after 600 ms rather than the style's delay
    case QEvent::Enter:
        m_tipTimer->start();
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
        m_tipTimer->stop();
        QToolTip::hideText();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void QueueToolbarButton::paintEvent(QPaintEvent*)
{
    const ToolbarButtonMetrics m = toolbarMetrics(m_compact);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_action.color.isValid() ? m_action.color : AppColors::onSurface;
    const bool filled = m_action.primary && isEnabled();
    QColor ink = filled ? AppColors::onPrimary : base;
    if (!isEnabled())
        ink = AppColors::withOpacity(base, 0.32);
    const QRectF box = QRectF(rect()).adjusted(1, 2, -1, -2);
    if (filled) {
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p.fillPath(path, isDown() ? AppColors::primary.darker(120) : AppColors::primary);
    } else if (isEnabled() && (underMouse() || isDown())) {
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p.fillPath(path, AppColors::withOpacity(base, isDown() ? 0.12 : 0.06));
    }
    const QFont labelFont = toolbarLabelFont(font(), m_compact);
    const QFontMetrics fm(labelFont);
    const int top = (height() - m.iconSize - fm.height() - 2) / 2;
    IconProvider::paint(&p, QRect((width() - m.iconSize) / 2, top, m.iconSize, m.iconSize), m_action.icon, ink);
    p.setFont(labelFont);
    p.setPen(ink);
    const QRect labelRect(4, top + m.iconSize + 2, width() - 8, fm.height());
    p.drawText(labelRect, Qt::AlignCenter, fm.elidedText(m_action.label, Qt::ElideRight, labelRect.width()));
    if (hasFocus()) {
        p.setPen(QPen(AppColors::withOpacity(AppColors::primary, 0.5), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box, 4, 4);
    }
}

QueueToolbar::QueueToolbar(QWidget* parent)
    : QScrollArea(parent), m_row(new QWidget), m_layout(new QHBoxLayout(m_row))
{
    setObjectName(QStringLiteral("queueToolbar"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setObjectName(QStringLiteral("queueToolbarRow"));
    m_layout->setContentsMargins(6, 2, 6, 2);
    m_layout->setSpacing(2);
    m_layout->addStretch(1);
    setWidget(m_row);
    enableDragScroll(this);
    setFixedHeight(m_row->sizeHint().height() + 4);
}

void QueueToolbar::setLeading(QWidget* leading)
{
    if (m_leading == leading)
        return;
    if (m_leading)
        m_leading->deleteLater();
    m_leading = leading;
    if (leading) {
        leading->setParent(m_row);
        // Items of the row never shrink: a narrow window scrolls the row instead of cutting the day's label.
        leading->setSizePolicy(QSizePolicy::Fixed, leading->sizePolicy().verticalPolicy());
    }
    rebuild();
}

void QueueToolbar::setGroups(const QList<QList<QueueAction>>& groups)
{
    m_groups = groups;
    rebuild();
}

void QueueToolbar::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    rebuild();
}

QList<QWidget*> QueueToolbar::rowItems() const
{
    return m_items;
}

QueueToolbarButton* QueueToolbar::buttonLabelled(const QString& label) const
{
    for (QWidget* item : m_items) {
        if (auto* button = qobject_cast<QueueToolbarButton*>(item); button && button->action().label == label)
            return button;
    }
    return nullptr;
}

void QueueToolbar::rebuild()
{
    // Rebuilt on every change of the actions: their callbacks capture the page's current selection. A button
    // may be rebuilding the bar from inside its own click, so the old ones go once the event has ended.
    for (QWidget* item : std::as_const(m_items)) {
        item->hide();
        item->deleteLater();
    }
    m_items.clear();
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);

    const auto addDivider = [this] {
        auto* divider = new QFrame(m_row);
        divider->setObjectName(QStringLiteral("queueToolbarDivider"));
        divider->setFixedSize(1, kDividerHeight);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::divider.name()));
        m_items.append(divider);
        m_layout->addWidget(divider, 0, Qt::AlignVCenter);
        m_layout->addSpacing(2);
    };
    if (m_leading) {
        m_layout->addWidget(m_leading, 0, Qt::AlignVCenter);
        m_layout->addSpacing(4);
        addDivider();
    }
    for (const QList<QueueAction>& group : std::as_const(m_groups)) {
        if (group.isEmpty())
            continue;
        if (!m_items.isEmpty() && m_items.last()->objectName() != QLatin1String("queueToolbarDivider"))
            addDivider();
        for (const QueueAction& action : group) {
            auto* button = new QueueToolbarButton(action, m_compact, m_row);
            m_items.append(button);
            m_layout->addWidget(button, 0, Qt::AlignVCenter);
        }
    }
    m_layout->addStretch(1);
    int height = kDividerHeight;
    for (QWidget* item : std::as_const(m_items))
        height = std::max(height, item->sizeHint().height());
    if (m_leading)
        height = std::max(height, m_leading->sizeHint().height());
    setFixedHeight(height + 8);
}

} // namespace widgets::desk
