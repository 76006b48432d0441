#include "widgets/reading_direction.h"

#include <QWidget>

namespace widgets {

QString inReadingDirection(const QString& text, Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? QStringLiteral("\u200F") + text : text;
}

void makeLeftToRightField(QWidget* field, LtrField kind)
{
    static constexpr const char* kNames[] = {"time", "date", "phone", "amount", "code"};
    field->setLayoutDirection(Qt::LeftToRight);
    field->setProperty(kLeftToRightFieldProperty, QString::fromLatin1(kNames[int(kind)]));
}

} // namespace widgets
