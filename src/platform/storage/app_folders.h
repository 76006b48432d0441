#pragma once

#include <QString>

namespace platform {

// The standard folders the application writes to. Each getter creates its folder when missing.
// Tests (and the settings file of a portable install) move all of them under one root.
class AppFolders {
public:
    static QString applicationSupport();
    static QString temporary();
    static QString downloads();

    // Every folder lives below root from now on ("support", "tmp", "downloads"); empty restores the defaults.
    static void overrideRoot(const QString& root);
    static QString overriddenRoot();
};

} // namespace platform
