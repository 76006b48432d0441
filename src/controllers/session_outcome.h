#pragma once

namespace controllers {

// How a patient's session ends at the end-of-session question: the amount typed, whether to collect it, and
// whether the unpaid rest becomes a discount (only when the amount is below what is due and the box is checked).
struct SessionOutcome {
    double amount = 0;
    bool collect = false;
    bool writeOff = false;

    friend bool operator==(const SessionOutcome&, const SessionOutcome&) = default;
};

} // namespace controllers
