#pragma once

#include <QCoroTask>

namespace services {

// The lab clinics connected on this computer. Here only forgetting them all, which switching clinic needs;
// connecting them belongs to the laboratory.
class LabClinicService {
public:
    // For every saved code, in order: drops it from the saved list, deletes its stored sign-in e-mail and
    // password and its cloud app. Every step ignores its own failure; the operation never fails.
    static QCoro::Task<void> clearAll();
};

} // namespace services
