/*
 * Answers the running program's version by asking the platform's package info.
 */
#include "config/app_version.h"

#include "platform/system/package_info.h"

QString AppVersion::current()
{
    return platform::PackageInfo::runningVersion();
}
