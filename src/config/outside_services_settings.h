#pragma once

#include <QString>

// Addresses of the outside services the patient pages reach, read like the connection settings: the
// environment variable, else the key of the settings file, else the default.
class OutsideServicesSettings {
public:
    // The messaging service's web click-to-chat address ("/" + the international number is appended).
    // ORVANE_MESSAGING_WEB_BASE, key messagingWebBase.
    static QString messagingWebBase();
    // The image host's API address: https, or plain http on this computer only (the local image host).
    // ORVANE_IMAGE_HOST_BASE, key imageHostBase.
    static QString imageHostBase();
    // The mail domain of patient-portal sign-ins (the part after the at sign).
    // ORVANE_PORTAL_MAIL_DOMAIN, key portalMailDomain.
    static QString portalMailDomain();

private:
    static QString address(const char* environmentName, const QString& fileKey, const QString& defaultValue);
};
