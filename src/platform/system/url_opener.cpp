#include "platform/system/url_opener.h"

#include <QDesktopServices>

namespace platform {

bool UrlOpener::open(const QUrl& url)
{
    // A relative or malformed link would be resolved against whatever the handler thinks is current.
    if (!url.isValid() || url.isRelative())
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace platform
