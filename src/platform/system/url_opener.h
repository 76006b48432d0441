#pragma once

#include <QUrl>
#include <functional>

namespace platform {

// Hands a link (web page, telephone, messaging application, local file) to the system's handler for it.
class UrlOpener {
public:
    using Handler = std::function<bool(const QUrl&)>;

    // False when the link is not a complete URL or no handler took it.
    static bool open(const QUrl& url);

    // Replaces the system's handler (tests record the links and decide which ones "open"); empty restores it.
    static void setHandlerForTesting(Handler handler);
};

} // namespace platform
