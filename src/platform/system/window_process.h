#pragma once

#include <QString>
#include <functional>

namespace platform {

// Every top-level window is its own process of this same executable, told its kind by its first argument.
// The application itself opens only the waiting-room display this way; a visit opens as a page of the
// window the doctor works in.
class WindowProcess {
public:
    using Starter = std::function<bool(const QString& launchArgument)>;

    // Starts another window process with the launch argument ("queue_display"); answers whether the process
    // started. The new process outlives this one.
    static bool start(const QString& launchArgument);
    // Tests watch what would start instead of starting it; an empty starter starts processes again.
    static void setStarterForTesting(Starter starter);
};

} // namespace platform
