#pragma once

#include "platform/cloud/value.h"

#include <optional>

namespace services {

// This window's copy of clinic_settings/config with the time it was read. One copy for the whole process:
// the queue service reads through it, and every writer of the document clears it after a successful write
// (the feature switches and vital signs through TreatmentService's hook, installed on first use), so the
// next read goes to the database. Another window keeps its own copy until it expires.
class ClinicConfigCache {
public:
    // The copy when it is younger than maxAgeSeconds by utils::Clock.
    static std::optional<cloud::ValueMap> fresh(int maxAgeSeconds);
    static void store(const cloud::ValueMap& config);
    static void clear();
};

} // namespace services
