/*
 * Paints the whole menu with one painter that carries the menu's own layout direction: the panel
 * first, then the items the update touches, then the space no item covers, and the frame last. The
 * items' places are cut out of one region along the way, and what remains of it bounds the
 * empty-area step.
 */
#include "widgets/directional_menu.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>

namespace widgets {

DirectionalMenu::DirectionalMenu(QWidget* parent)
    : QMenu(parent)
{
}

void DirectionalMenu::paintEvent(QPaintEvent* event)
{
    // The toolkit's own painting, with the menu's direction on the painter (the menus here neither scroll nor
    // tear off).
    QPainter painter(this);
    painter.setLayoutDirection(layoutDirection());

    QStyleOptionMenuItem panel;
    panel.initFrom(this);
    panel.state = QStyle::State_None;
    panel.checkType = QStyleOptionMenuItem::NotCheckable;
    panel.maxIconWidth = 0;
    panel.reservedShortcutWidth = 0;
    panel.rect = rect();
    style()->drawPrimitive(QStyle::PE_PanelMenu, &panel, &painter, this);

    const int frameWidth = style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, this);
    QRegion empty(rect().adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth));
    for (QAction* action : actions()) {
        const QRect place = actionGeometry(action);
        if (!action->isVisible() || place.isEmpty())
            continue;
        // Cut out before the skip below, so that an item outside the update or one painted by its
        // widget is not painted over by the empty-area step.
        empty -= place;
        // A widget's place is painted by its widget.
        if (!event->rect().intersects(place) || qobject_cast<QWidgetAction*>(action))
            continue;
        QStyleOptionMenuItem item;
        initStyleOption(&item, action);
        item.rect = place;
        painter.setClipRect(place);
        style()->drawControl(QStyle::CE_MenuItem, &item, &painter, this);
    }
    painter.setClipRegion(empty);
    QStyleOptionMenuItem rest;
    rest.initFrom(this);
    rest.menuItemType = QStyleOptionMenuItem::EmptyArea;
    rest.checkType = QStyleOptionMenuItem::NotCheckable;
    rest.rect = rect();
    rest.menuRect = rect();
    style()->drawControl(QStyle::CE_MenuEmptyArea, &rest, &painter, this);
    painter.setClipping(false);

    if (frameWidth > 0) {
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = rect();
        frame.lineWidth = frameWidth;
        frame.midLineWidth = 0;
        const QRect inside = rect().adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth);
        // Only the band between the outer edge and the inside is open to the frame, so a style
        // that fills its frame cannot cover the items: in a 200 by 100 menu with a frame of 2, the
        // inner 196 by 96 stays untouched.
        painter.setClipRegion(QRegion(rect()) - QRegion(inside));
        style()->drawPrimitive(QStyle::PE_FrameMenu, &frame, &painter, this);
    }
}

} // namespace widgets
