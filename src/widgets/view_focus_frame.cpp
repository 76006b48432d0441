/*
 * Appends a focus frame rule for the view's class to its style sheet; a later setStyleSheet on the
 * view would replace it.
 */
#include "widgets/view_focus_frame.h"

#include "branding/app_colors.h"

#include <QAbstractScrollArea>

namespace widgets {

void showViewFocusFrame(QAbstractScrollArea* view)
{
    const QString type = QString::fromLatin1(view->metaObject()->className());
    view->setStyleSheet(view->styleSheet()
        + QStringLiteral(" %1 { border: 2px solid transparent; } %1:focus { border: 2px solid %2; }")
              .arg(type, AppColors::primary.name()));
}

} // namespace widgets
