#pragma once
// A handler that runs after the current event: the workspace's parts rebuild on every change and the
// screen's handlers open dialogs, so a press must never run them while the pressed widget is on the stack.

#include <QCoreApplication>
#include <QTimer>
#include <functional>

namespace widgets {

// None stays none (a command that cannot run).
template <typename... Args>
std::function<void(Args...)> postedAction(std::function<void(Args...)> handler)
{
    if (!handler)
        return {};
    return [handler = std::move(handler)](Args... args) {
        QTimer::singleShot(0, QCoreApplication::instance(), [handler, args...] { handler(args...); });
    };
}

} // namespace widgets
