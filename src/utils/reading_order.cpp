/*
 * Tells left-to-right texts by two tests: isRtlText finds nothing, and some character is strongly
 * left to right.
 */
#include "utils/reading_order.h"

#include "utils/text_direction.h"

#include <algorithm>

namespace utils {

bool readsLeftToRight(const QString& text)
{
    if (isRtlText(text))
        return false;
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.direction() == QChar::DirL; });
}

} // namespace utils
