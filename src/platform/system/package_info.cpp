#include "platform/system/package_info.h"

#include "build_info.h"

namespace platform {

QString PackageInfo::version()
{
    return QStringLiteral(ORVANE_VERSION_TEXT);
}

} // namespace platform
