/*
 * Points TZ at the zone file, unless TZ is set, even to nothing, or the file does not exist.
 */
#include "platform/system/local_time_zone.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

namespace platform {

void pinLocalTimeZone()
{
    static const char zoneFile[] = "/etc/localtime";
    if (qEnvironmentVariableIsSet("TZ") || !QFile::exists(QString::fromLatin1(zoneFile)))
        return;
    // The leading colon marks a file, not a zone rule.
    qputenv("TZ", QByteArray(":") + zoneFile);
}

} // namespace platform
