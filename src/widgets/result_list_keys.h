#pragma once

#include <functional>

class QAbstractItemView;
class QLineEdit;

namespace widgets {

// Lets a search field drive the list of what it found, as desktop search boxes do: Down and Up mark a row while
// the typing stays in the field, and Enter takes the marked row (or the only one there is) as a click on it
// would. Typing drops the mark. While `searching` says a newer search is on its way, Enter is left to the field
// (the rows shown are an older answer, not what was typed); with nothing to take, Enter does nothing.
void attachResultListKeys(
    QLineEdit* field, QAbstractItemView* list, std::function<void(int row)> choose, std::function<bool()> searching);

} // namespace widgets
