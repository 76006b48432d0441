#pragma once

#include <QUrl>

namespace platform {

// Which addresses this program fetches from: https everywhere, plain http only on this computer's
// loopback interface (the local stand-ins and test servers). Anything else could be read or changed on the way.
class SecureUrl {
public:
    static bool isAllowed(const QUrl& url);
    static bool isLoopbackHost(const QString& host);
};

} // namespace platform
