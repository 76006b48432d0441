#pragma once

#include <QString>

namespace platform {

// What the build knows about this package.
class PackageInfo {
public:
    // The application's own version text, e.g. "1.0.0".
    static QString version();
    // The version this process runs as: the application's version when one is set, else the build's.
    static QString runningVersion();
    // Whether version is older than minimum, compared number by number ("1.10" is newer than "1.9");
    // other characters are ignored and a missing number counts as 0.
    static bool isOlder(const QString& version, const QString& minimum);
};

} // namespace platform
