#include "widgets/sidebar_item_button.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>

namespace widgets {
namespace {

QColor mix(const QColor& from, const QColor& to, qreal t)
{
    const auto channel = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
        channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

QColor faded(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * float(opacity));
    return color;
}

QVariantAnimation* makeFade(QWidget* owner, qreal& value)
{
    auto* fade = new QVariantAnimation(owner);
    QObject::connect(fade, &QVariantAnimation::valueChanged, owner, [owner, &value](const QVariant& v) {
        value = v.toReal();
        owner->update();
    });
    return fade;
}

// From the value where it stands now, so a fade turned back midway takes only the time already spent.
void fadeTo(QVariantAnimation* fade, qreal from, qreal to)
{
    fade->stop();
    if (qFuzzyCompare(from, to))
        return;
    fade->setStartValue(from);
    fade->setEndValue(to);
    fade->setDuration(std::max(1, int(SidebarItemButton::kFadeMs * std::abs(to - from))));
    fade->start();
}

} // namespace

SidebarItemButton::SidebarItemButton(const QString& iconName, int iconSize, bool iconOnly, QWidget* parent)
    : RowButton(parent)
    , m_iconName(iconName)
    , m_selectFade(makeFade(this, m_selectedness))
    , m_hoverFade(makeFade(this, m_hover))
{
    setIcon(IconProvider::icon(iconName, AppColors::sidebarInactiveItem, iconSize));
    setIconSize(QSize(iconSize, iconSize));
    setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    setCursor(Qt::PointingHandCursor);
}

void SidebarItemButton::setSelected(bool selected)
{
    m_selected = selected;
    fadeTo(m_selectFade, m_selectedness, selected ? 1 : 0);
}

void SidebarItemButton::setSelectedness(qreal value)
{
    m_selectFade->stop();
    m_selectedness = std::clamp(value, 0.0, 1.0);
    update();
}

// The hover colour comes at once and fades out: a sidebar built anew (collapsed or expanded) shows its rows under
// a pointer that has not moved, and a fading-in hover would blink the background of the row under it.
void SidebarItemButton::enterEvent(QEnterEvent* event)
{
    RowButton::enterEvent(event);
    m_hoverFade->stop();
    m_hover = 1;
    update();
}

void SidebarItemButton::leaveEvent(QEvent* event)
{
    RowButton::leaveEvent(event);
    fadeTo(m_hoverFade, m_hover, 0);
}

void SidebarItemButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Chosen and hovered rows share the hover colour behind them.
    if (const qreal behind = std::max(m_selectedness, m_hover); behind > 0) {
        painter.setBrush(faded(AppColors::sidebarHover, behind));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    // Reached from the keys: a ring in the active colour shows where the focus is; the style's own mark would be
    // dark on the dark sidebar.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(AppColors::sidebarActiveItem, 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        painter.setPen(Qt::NoPen);
    }
    // The ink follows its ground: lighter while the hover colour stands behind the row.
    const QColor unchosen = mix(AppColors::sidebarInactiveItem, AppColors::sidebarHoveredItem, m_hover);
    const QColor color = mix(unchosen, AppColors::sidebarActiveItem, m_selectedness);
    IconProvider::paint(&painter, iconArea(), m_iconName, color);
    if (toolButtonStyle() == Qt::ToolButtonIconOnly)
        return;
    // The weight turns midway: it changes the label's width, never the row's.
    QFont labelFont = font();
    labelFont.setWeight(m_selectedness >= 0.5 ? QFont::DemiBold : QFont::Normal);
    paintLabel(painter, color, labelFont);
    if (m_selectedness > 0) {
        painter.setPen(Qt::NoPen);
        constexpr int markerWidth = 4;
        constexpr int markerHeight = 20;
        const QRect marker(width() - markerWidth, (height() - markerHeight) / 2, markerWidth, markerHeight);
        painter.setBrush(faded(AppColors::sidebarActiveItem, m_selectedness));
        painter.drawRoundedRect(QStyle::visualRect(layoutDirection(), rect(), marker), 2, 2);
    }
}

} // namespace widgets
