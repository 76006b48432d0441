#pragma once

#include <QString>

namespace platform {

// Every top-level window is its own process of this same executable, told its kind by its first argument.
class WindowProcess {
public:
    // Starts another window process with the launch argument ("queue_display", "visit_workspace:{...}");
    // answers whether the process started. The new process outlives this one.
    static bool start(const QString& launchArgument);
};

} // namespace platform
