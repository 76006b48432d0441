#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <utility>

namespace l10n {

// Replaces each "{name}" of the given names by its value in one pass, so a value that itself reads like a
// placeholder (the message templates are filled with their own tokens) is never replaced again. Braces that
// name no given argument stay as they are.
QString fillPlaceholders(QStringView text, std::initializer_list<std::pair<QStringView, QString>> values);

} // namespace l10n
