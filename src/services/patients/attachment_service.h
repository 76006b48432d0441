#pragma once

#include "models/attachment.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"
#include "platform/cloud/user_directory.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace services {

// The pictures of a visit: the image on the clinic's image host, one small document per picture under
// patients/{patientId}/visits/{visitId}/attachments. Pictures are visit content, which only doctors see:
// adding and removing them needs a doctor signed in. Holds only its clients.
class AttachmentService {
public:
    AttachmentService();
    explicit AttachmentService(cloud::Database database);
    AttachmentService(cloud::Database database, cloud::UserDirectory directory);

    // Compresses, uploads into folderFor(patientId) and writes the document. None when the bytes are empty
    // or the upload failed. A failed document write reaches the caller, and the image just uploaded is
    // destroyed again so that no picture stays on the host without its document.
    QCoro::Task<std::optional<models::Attachment>> addFromBytes(QString patientId, QString visitId, QString adderId,
                                                                QByteArray bytes, QString baseName) const;
    // Reads the file and goes on as addFromBytes; any failure is logged and answers none.
    QCoro::Task<std::optional<models::Attachment>> addFromFile(QString patientId, QString visitId, QString adderId,
                                                               QString path) const;
    // Newest first.
    cloud::LiveStream<QList<models::Attachment>> watch(QString patientId, QString visitId) const;
    // Deletes the document (a failure reaches the caller), then destroys the hosted image.
    QCoro::Task<void> remove(QString patientId, QString visitId, models::Attachment attachment) const;
    // Every attachment of the visit, one after another; the first failure is logged and ends it. Never fails.
    QCoro::Task<void> removeAllFor(QString patientId, QString visitId) const;

    static QString folderFor(const QString& patientId);

private:
    cloud::CollectionRef _col(const QString& patientId, const QString& visitId) const;
    // Best effort: only images in the patient's own folder, a failure is logged.
    static QCoro::Task<void> _destroy(QString patientId, QString publicId);

    cloud::Database m_database;
    cloud::UserDirectory m_directory;
};

} // namespace services
