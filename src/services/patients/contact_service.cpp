/*
 * Turns a patient's phone number into telephone and messaging links and hands them to the system's
 * URL opener. The number rules are those of utils::phone, and both messaging links use the
 * normalized form. Failures come back as false, which whatsapp() uses to move from the application
 * link to the web link.
 */
#include "services/patients/contact_service.h"

#include "config/outside_services_settings.h"
#include "platform/system/url_opener.h"
#include "utils/phone_format.h"

#include <QDebug>
#include <QUrl>
#include <exception>

namespace services {

namespace {

// Encodes separators too, so a message cannot cut its own parameter short: "a & b" becomes
// "a%20%26%20b". The result is pure ASCII, which is why Latin-1 is enough.
QString encodedMessage(const QString& message)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(message));
}

} // namespace

QString ContactService::localDigits(const QString& phone)
{
    return utils::phone::localDigits(phone);
}

QString ContactService::normalize(const QString& phone)
{
    return utils::phone::normalize(phone);
}

QString ContactService::dialable(const QString& phone)
{
    return utils::phone::dialable(phone);
}

bool ContactService::isValidMobile(const QString& phone)
{
    return utils::phone::isValidMobile(phone);
}

QString ContactService::shown(const QString& phone)
{
    return utils::phone::shown(phone);
}

QString ContactService::appLink(const QString& phone, const QString& message)
{
    QString link = QStringLiteral("whatsapp://send?phone=") + normalize(phone);
    if (!message.isEmpty())
        link += QStringLiteral("&text=") + encodedMessage(message);
    return link;
}

QString ContactService::webLink(const QString& phone, const QString& message)
{
    // The number is part of the path here, so the message opens the query with "?"; in appLink the
    // phone already did, hence "&" there.
    QString link = OutsideServicesSettings::messagingWebBase() + QLatin1Char('/') + normalize(phone);
    if (!message.isEmpty())
        link += QStringLiteral("?text=") + encodedMessage(message);
    return link;
}

bool ContactService::call(const QString& phone) const
{
    return _launch(QStringLiteral("tel:") + dialable(phone));
}

bool ContactService::whatsapp(const QString& phone, const QString& message) const
{
    if (_launch(appLink(phone, message)))
        return true;
    return _launch(webLink(phone, message));
}

bool ContactService::_launch(const QString& link) const
{
    try {
        // The link is already percent-encoded: strict parsing keeps it exactly as built.
        const QUrl url(link, QUrl::StrictMode);
        return platform::UrlOpener::open(url);
    } catch (const std::exception& error) {
        qDebug().noquote() << "ContactService: could not launch " + link + QStringLiteral(" — ")
                + QString::fromUtf8(error.what());
        return false;
    }
}

} // namespace services
