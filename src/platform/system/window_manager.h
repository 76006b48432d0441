#pragma once

#include <functional>

namespace platform {

// What a screen may ask of the top-level window it lives in: to hear the window's close request instead of
// the window closing at once (prevent-close), and to close or destroy the window itself. A window that
// offers this implements it; a screen outside such a window has none and closes nothing.
class WindowManager {
public:
    using CloseListener = std::function<void()>;

    virtual ~WindowManager() = default;
    // One listener at a time; a later one replaces the earlier. The listener runs when the close button (or
    // a close asked for while prevent-close is on) would close the window.
    virtual void setCloseListener(CloseListener listener) = 0;
    virtual void clearCloseListener() = 0;
    virtual void setPreventClose(bool on) = 0;
    virtual bool preventClose() const = 0;
    // Asks the window to close; answers whether it did.
    virtual bool closeWindow() = 0;
    // Takes the window down without asking anybody.
    virtual bool destroyWindow() = 0;
};

} // namespace platform
