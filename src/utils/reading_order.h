#pragma once

#include <QString>

namespace utils {

// Whether a text reads left to right wherever it stands: it has Latin letters and none in Arabic script (an
// amount "0 IQD", a Latin name). Laid out right to left such a text would show "IQD 0". A text without
// letters ("16/12/2026") answers false: it follows what it stands in. Screens and printed documents decide by it.
bool readsLeftToRight(const QString& text);

} // namespace utils
