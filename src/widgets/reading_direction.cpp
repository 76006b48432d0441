#include "widgets/reading_direction.h"

namespace widgets {

QString inReadingDirection(const QString& text, Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? QStringLiteral("\u200F") + text : text;
}

} // namespace widgets
