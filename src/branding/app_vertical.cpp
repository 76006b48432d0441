/*
 * Keeps the process-wide edition in one plain static, without a lock, and converts editions to and
 * from text; what name() writes, parse() reads back as the same edition.
 */
#include "branding/app_vertical.h"

AppVertical Vertical::s_current = AppVertical::medical;

AppVertical Vertical::current()
{
    return s_current;
}

void Vertical::setCurrent(AppVertical vertical)
{
    s_current = vertical;
}

AppVertical Vertical::parse(const std::optional<QString>& text)
{
    if (text && text->trimmed().toLower() == QLatin1String("dental"))
        return AppVertical::dental;
    return AppVertical::medical;
}

QString Vertical::name(AppVertical vertical)
{
    return vertical == AppVertical::dental ? QStringLiteral("dental") : QStringLiteral("medical");
}
