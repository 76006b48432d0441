#pragma once

#include <QString>

class QUrl;

namespace services {

// The clinic's rules for patients' phone numbers and the telephone and messaging links. No state; callers
// make one where they need it. Links go through platform::UrlOpener, which tests replace to record them.
class ContactService {
public:
    // The number forms (see utils/phone_format.h).
    static QString localDigits(const QString& phone);
    static QString normalize(const QString& phone);
    static QString dialable(const QString& phone);
    static bool isValidMobile(const QString& phone);
    static QString shown(const QString& phone);

    // "tel:" + the dialable form; whether a handler took it.
    bool call(const QString& phone) const;
    // The messaging application's own link first, then the service's web click-to-chat address; a non-empty
    // message goes along percent-encoded. Whether either opened.
    bool whatsapp(const QString& phone, const QString& message = QString()) const;

    static QString appLink(const QString& phone, const QString& message);
    static QString webLink(const QString& phone, const QString& message);

private:
    bool _launch(const QString& link) const;
};

} // namespace services
