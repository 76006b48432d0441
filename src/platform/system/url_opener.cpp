#include "platform/system/url_opener.h"

#include <QDesktopServices>

namespace platform {

namespace {

UrlOpener::Handler& urlOpenerTestHandler()
{
    static UrlOpener::Handler handler;
    return handler;
}

} // namespace

bool UrlOpener::open(const QUrl& url)
{
    // A relative or malformed link would be resolved against whatever the handler thinks is current.
    if (!url.isValid() || url.isRelative())
        return false;
    if (const Handler& handler = urlOpenerTestHandler())
        return handler(url);
    return QDesktopServices::openUrl(url);
}

void UrlOpener::setHandlerForTesting(Handler handler)
{
    urlOpenerTestHandler() = std::move(handler);
}

} // namespace platform
