#pragma once

#include <QString>

namespace platform {

// What the build knows about this package.
class PackageInfo {
public:
    // The application's own version text, e.g. "1.0.0".
    static QString version();
};

} // namespace platform
