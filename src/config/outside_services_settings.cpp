/*
 * Reads the outside-service settings through ConnectionSettings::value, which this class may call
 * as its friend, adding the defaults for each. Web addresses pass through address(), which strips
 * trailing slashes, and the clinic's position passes through coordinate(), which turns text into a
 * number. The mail domain and the support e-mail are plain text and skip both.
 */
#include "config/outside_services_settings.h"

#include "config/connection_settings.h"

QString OutsideServicesSettings::address(const char* environmentName, const QString& fileKey,
                                        const QString& defaultValue)
{
    QString text = ConnectionSettings::value(environmentName, fileKey, defaultValue);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString OutsideServicesSettings::messagingWebBase()
{
    return address("ORVANE_MESSAGING_WEB_BASE", QStringLiteral("messagingWebBase"),
                          QStringLiteral("https://wa.me"));
}

QString OutsideServicesSettings::imageHostBase()
{
    return address("ORVANE_IMAGE_HOST_BASE", QStringLiteral("imageHostBase"),
                          QStringLiteral("https://api.cloudinary.com"));
}

QString OutsideServicesSettings::portalMailDomain()
{
    return ConnectionSettings::value("ORVANE_PORTAL_MAIL_DOMAIN", QStringLiteral("portalMailDomain"),
                                     QStringLiteral("portal.orvane.local"));
}

QString OutsideServicesSettings::weatherBase()
{
    return address("ORVANE_WEATHER_BASE", QStringLiteral("weatherBase"), QString());
}

double OutsideServicesSettings::coordinate(const char* environmentName, const QString& fileKey, double defaultValue)
{
    bool ok = false;
    const double value = ConnectionSettings::value(environmentName, fileKey, QString()).trimmed().toDouble(&ok);
    return ok ? value : defaultValue;
}

// Erbil until the clinic says where it is.
double OutsideServicesSettings::weatherLatitude()
{
    return coordinate("ORVANE_WEATHER_LATITUDE", QStringLiteral("weatherLatitude"), 36.19);
}

// Falls back independently of the latitude, so moving the place takes both settings.
double OutsideServicesSettings::weatherLongitude()
{
    return coordinate("ORVANE_WEATHER_LONGITUDE", QStringLiteral("weatherLongitude"), 44.01);
}

QString OutsideServicesSettings::aiBase()
{
    return address("ORVANE_AI_BASE", QStringLiteral("aiBase"),
                   QStringLiteral("https://generativelanguage.googleapis.com"));
}

QString OutsideServicesSettings::aiSupportEmail()
{
    return ConnectionSettings::value("ORVANE_AI_SUPPORT_EMAIL", QStringLiteral("aiSupportEmail"),
                                     QStringLiteral("support@orvane.app")).trimmed();
}
