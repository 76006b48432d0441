#pragma once

#include <QString>

namespace widgets {

// A catalogue text on a button: Qt reads "&" as a keyboard-shortcut mark, so "Save & collect" would show as
// "Save  collect" with an underlined letter. Doubling it shows the ampersand itself.
inline QString buttonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace widgets
