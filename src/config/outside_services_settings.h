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
    // The weather forecast service of the waiting-room display: https, or plain http on this computer only.
    // Empty (the default) means the display shows no weather. ORVANE_WEATHER_BASE, key weatherBase.
    static QString weatherBase();
    // Where the clinic is, in decimal degrees, for its weather. ORVANE_WEATHER_LATITUDE / weatherLatitude and
    // ORVANE_WEATHER_LONGITUDE / weatherLongitude; a value that is not a number reads as the default.
    static double weatherLatitude();
    static double weatherLongitude();
    // The generative-language service's API address: https, or plain http on this computer only (the local
    // stand-in). ORVANE_AI_BASE, key aiBase.
    static QString aiBase();
    // Where a doctor reports an AI answer (the recipient of the report e-mail). ORVANE_AI_SUPPORT_EMAIL, key
    // aiSupportEmail.
    static QString aiSupportEmail();

private:
    static double coordinate(const char* environmentName, const QString& fileKey, double defaultValue);
    static QString address(const char* environmentName, const QString& fileKey, const QString& defaultValue);
};
