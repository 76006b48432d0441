#include "config/app_version.h"

#include "build_info.h"

#include <QCoreApplication>

QString AppVersion::current()
{
    const QString set = QCoreApplication::applicationVersion();
    return set.isEmpty() ? QStringLiteral(ORVANE_VERSION_TEXT) : set;
}
