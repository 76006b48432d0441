#pragma once

#include "platform/cloud/cloud_options.h"

#include <QString>

namespace testing_support {

// Writes <folder>/medical/<code>.json, a clinic configuration as the clinic directory serves it, for a clinic
// with these options (its database server's address included when it has one). False when it cannot be written.
bool writeClinicConfig(const QString& folder, const QString& code, const cloud::CloudOptions& options);

} // namespace testing_support
