#include "widgets/reading_direction.h"

#include <QDateTimeEdit>
#include <QLocale>
#include <QWidget>

namespace widgets {

QString inReadingDirection(const QString& text, Qt::LayoutDirection direction)
{
    return direction == Qt::RightToLeft ? QStringLiteral("\u200F") + text : text;
}

void makeLeftToRightField(QWidget* field, LtrField kind)
{
    static constexpr const char* kNames[] = { "time", "date", "phone", "amount", "code", "chart", "wording" };
    // A date or time field reverses its sections when its format is set while it lays out right to left
    // (09:00 reads 00:09 and Up changes the hours), and keeps them reversed when its direction changes later.
    // Its format, read while the direction is still the one it was set with, is set again once it is left to
    // right, with the toolkit's locale (Western digits, like every time the system shows).
    auto* edit = qobject_cast<QDateTimeEdit*>(field);
    const QString format = edit ? edit->displayFormat() : QString();
    field->setLayoutDirection(Qt::LeftToRight);
    field->setProperty(kLeftToRightFieldProperty, QString::fromLatin1(kNames[int(kind)]));
    if (edit) {
        edit->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        edit->setDisplayFormat(format);
    }
}

} // namespace widgets
