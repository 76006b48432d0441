#pragma once

#include "models/visit.h"

#include <stdexcept>

namespace services {

// Creating the visit of a day for a patient who already has one. Carries the visit that is there, so that
// the caller can open or update it instead.
class VisitAlreadyExistsToday : public std::runtime_error {
public:
    explicit VisitAlreadyExistsToday(models::Visit existing)
        : std::runtime_error("visit already exists today")
        , m_existing(std::move(existing))
    {
    }
    const models::Visit& existing() const { return m_existing; }

private:
    models::Visit m_existing;
};

} // namespace services
