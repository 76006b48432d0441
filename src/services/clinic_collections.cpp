#include "services/clinic_collections.h"

namespace services::ClinicCollections {

const QStringList& topLevel()
{
    // Written by: patients (patient service), payments, expenses and sales (money services), queue and
    // queue_day_guards (the queue service: one guard document per day that every add and move writes),
    // bookings, users (staff), clinic_settings (every settings group), public_schedule (bookings and queue
    // counters), reservation_requests (the patient portal). New names go last: older files keep their order.
    static const QStringList names{QStringLiteral("patients"),         QStringLiteral("payments"),
                                   QStringLiteral("expenses"),         QStringLiteral("sales"),
                                   QStringLiteral("queue"),            QStringLiteral("bookings"),
                                   QStringLiteral("users"),            QStringLiteral("clinic_settings"),
                                   QStringLiteral("public_schedule"),  QStringLiteral("reservation_requests"),
                                   QStringLiteral("queue_day_guards")};
    return names;
}

const QStringList& nested()
{
    // Under patients/<id>: visits, treatments, lab_tests, care, dental; under a visit: items and attachments
    // (the records of the pictures and files; the pictures themselves stay on the image host); under
    // users/<uid>: settings (the account's own workspace layouts).
    static const QStringList names{QStringLiteral("visits"),      QStringLiteral("items"),
                                   QStringLiteral("treatments"),  QStringLiteral("lab_tests"),
                                   QStringLiteral("care"),        QStringLiteral("dental"),
                                   QStringLiteral("attachments"), QStringLiteral("settings")};
    return names;
}

bool holds(const QString& documentPath)
{
    const QStringList segments = documentPath.split(QLatin1Char('/'));
    if (segments.size() < 2 || segments.size() % 2 != 0)
        return false;
    if (segments.size() == 2)
        return topLevel().contains(segments.first());
    return nested().contains(segments.at(segments.size() - 2));
}

} // namespace services::ClinicCollections
