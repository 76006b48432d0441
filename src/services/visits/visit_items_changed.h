#pragma once

#include <stdexcept>

namespace services {

// Replacing a visit's items made from items read earlier, when the visit holds other items by the time of the
// write (another window saved it meanwhile). Nothing of the replacement is written; the caller reads again.
class VisitItemsChanged : public std::runtime_error {
public:
    VisitItemsChanged()
        : std::runtime_error("the visit's items changed since they were read")
    {
    }
};

} // namespace services
