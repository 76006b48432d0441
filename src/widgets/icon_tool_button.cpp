/*
 * Makes a flat button owned by its parent; the icon is made for the same 22 pixels the button
 * shows, and since it has no text, the tooltip names it.
 */
#include "widgets/icon_tool_button.h"

#include "widgets/icon_provider.h"

#include <QToolButton>

namespace widgets {

QToolButton* iconToolButton(QWidget* parent, const QString& objectName, const QString& icon, const QString& tooltip,
                            const QColor& color)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(IconProvider::icon(icon, color, 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

} // namespace widgets
