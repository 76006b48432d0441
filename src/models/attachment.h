#pragma once
// One picture attached to a visit (patients/{id}/visits/{id}/attachments/{id}); the image itself lives on
// the clinic's image host.

#include "platform/cloud/value.h"

#include <QDateTime>
#include <QString>

namespace models {

struct Attachment {
    QString id;
    QString url;
    QString publicId; // the image's id on the host, used to delete it
    QString note;
    QDateTime addedAt; // the adding computer's clock
    QString addedBy;

    // A missing document is read too: pass its data as an empty map, every field takes its default.
    static Attachment fromFirestore(const QString& id, const cloud::ValueMap& data);
    // addedAt is written as the time held, never as the server time.
    cloud::ValueMap toMap() const;
};

} // namespace models
