#pragma once

#include <QUrl>

namespace platform {

// Hands a link (web page, telephone, messaging application, local file) to the system's handler for it.
class UrlOpener {
public:
    // False when the link is not a complete URL or no handler took it.
    static bool open(const QUrl& url);
};

} // namespace platform
