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
