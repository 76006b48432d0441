/*
 * Keeps each picture of a visit in two places: the image on the host and a document under the
 * visit with its URL and public id. Adding passes the doctor check, compression and the upload
 * before the document is written, so a new document names an image that is already there. Deleting
 * goes the other way, the document first and then the image through _destroy, which logs a failure
 * instead of raising it. The coroutines read the members before their first wait and afterwards
 * use locals and static functions, since the object may be gone by then.
 */
#include "services/patients/attachment_service.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/media/cloudinary_service.h"
#include "services/media/image_compression_service.h"
#include "services/signed_in_staff.h"
#include "utils/clock.h"

#include <QDebug>
#include <QFile>
#include <stdexcept>

namespace services {

namespace {


cloud::CollectionRef attachmentCollection(const cloud::Database& database, const QString& patientId,
                                          const QString& visitId)
{
    return database.collection(QStringLiteral("patients"))
        .doc(patientId)
        .collection(QStringLiteral("visits"))
        .doc(visitId)
        .collection(QStringLiteral("attachments"));
}

} // namespace

AttachmentService::AttachmentService()
    : AttachmentService(defaultClinicDatabase())
{
}

// Copies the database instead of moving it, because the next initialiser still reads the
// parameter.
AttachmentService::AttachmentService(cloud::Database database)
    : m_database(database)
    , m_directory(SignedInStaff::directoryFor(database))
{
}

AttachmentService::AttachmentService(cloud::Database database, cloud::UserDirectory directory)
    : m_database(std::move(database))
    , m_directory(std::move(directory))
{
}

// Both the upload target and the prefix that _destroy checks come from here; with another form,
// images stored earlier would fail that check and stay on the host.
QString AttachmentService::folderFor(const QString& patientId)
{
    return QStringLiteral("lab_results/") + patientId;
}

cloud::CollectionRef AttachmentService::_col(const QString& patientId, const QString& visitId) const
{
    return attachmentCollection(m_database, patientId, visitId);
}

QCoro::Task<std::optional<models::Attachment>> AttachmentService::addFromBytes(QString patientId, QString visitId,
                                                                               QString adderId, QByteArray bytes,
                                                                               QString baseName) const
{
    // Empty input ends before the doctor check, so it answers none whoever is signed in.
    if (bytes.isEmpty())
        co_return std::nullopt;
    const cloud::CollectionRef collection = _col(patientId, visitId);
    const SignedInStaff staff(m_database, m_directory);
    co_await staff.requireDoctor(QStringLiteral("The signed-in account may not add pictures to a visit."));

    const CompressedImage compressed
        = co_await ImageCompressionService::compress(std::move(bytes), baseName, ImageKind::clinical);
    const std::optional<CloudinaryUploadResult> uploaded
        = co_await CloudinaryService::uploadImageBytes(compressed.bytes, compressed.fileName, folderFor(patientId));
    if (!uploaded) {
        qDebug().noquote() << "[attachments] upload failed for " + patientId;
        co_return std::nullopt;
    }

    models::Attachment attachment;
    attachment.url = uploaded->secureUrl;
    attachment.publicId = uploaded->publicId;
    attachment.addedAt = utils::Clock::now();
    attachment.addedBy = adderId;
    const cloud::DocumentRef ref = collection.doc();
    // C++ allows no co_await inside a catch block, so the exception is kept and the image
    // destroyed after the handler. _destroy swallows its own failures, so the caller gets the
    // error of the write.
    std::exception_ptr writeFailure;
    try {
        co_await ref.set(attachment.toMap());
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (writeFailure) {
        // Without its document nobody could ever see or remove the picture again.
        co_await _destroy(patientId, uploaded->publicId);
        std::rethrow_exception(writeFailure);
    }
    attachment.id = ref.id();
    co_return attachment;
}

QCoro::Task<std::optional<models::Attachment>> AttachmentService::addFromFile(QString patientId, QString visitId,
                                                                              QString adderId, QString path) const
{
    const AttachmentService self = *this; // this instance may be gone after the first wait
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        file.close();
        const QString baseName = CloudinaryService::baseNameOf(path, QStringLiteral("attachment"));
        // Awaited inside the try, so that a refused doctor check or a failed document write, which
        // addFromBytes throws, also ends as none here.
        co_return co_await self.addFromBytes(patientId, visitId, adderId, bytes, baseName);
    } catch (...) {
        qDebug().noquote() << "[attachments] could not read " + path + ": " + failureText(std::current_exception());
    }
    co_return std::nullopt;
}

cloud::LiveStream<QList<models::Attachment>> AttachmentService::watch(QString patientId, QString visitId) const
{
    const cloud::Query query = _col(patientId, visitId).orderBy(QStringLiteral("addedAt"), true);
    // Every snapshot becomes a complete new list, not a set of changes to the one before.
    return cloud::snapshotStream(query).map<QList<models::Attachment>>([](const cloud::QuerySnapshot& snapshot) {
        QList<models::Attachment> attachments;
        for (const cloud::DocumentSnapshot& doc : snapshot.docs())
            attachments.append(models::Attachment::fromFirestore(doc.id(), doc.data()));
        return attachments;
    });
}

QCoro::Task<void> AttachmentService::remove(QString patientId, QString visitId, models::Attachment attachment) const
{
    const cloud::DocumentRef ref = _col(patientId, visitId).doc(attachment.id);
    const SignedInStaff staff(m_database, m_directory);
    // Asked before either deletion, so a refusal leaves document and image as they were.
    co_await staff.requireDoctor(QStringLiteral("The signed-in account may not remove pictures of a visit."));
    co_await ref.remove();
    co_await _destroy(patientId, attachment.publicId);
}

QCoro::Task<void> AttachmentService::removeAllFor(QString patientId, QString visitId) const
{
    const cloud::CollectionRef collection = _col(patientId, visitId);
    const SignedInStaff staff(m_database, m_directory);
    try {
        const cloud::QuerySnapshot snapshot = co_await collection.get();
        // A visit without pictures returns before the doctor check, so clearing it needs no
        // doctor.
        if (snapshot.empty())
            co_return;
        co_await staff.requireDoctor(QStringLiteral("The signed-in account may not remove pictures of a visit."));
        for (const cloud::DocumentSnapshot& doc : snapshot.docs()) {
            const models::Attachment attachment = models::Attachment::fromFirestore(doc.id(), doc.data());
            const cloud::DocumentRef ref = doc.reference();
            // A throw here ends the loop and leaves this image and the remaining pictures in
            // place, still with their documents. A host failure inside _destroy is swallowed
            // there, so the loop goes on to the next picture.
            co_await ref.remove();
            co_await _destroy(patientId, attachment.publicId);
        }
    } catch (...) {
        qDebug().noquote() << "[attachments] could not clear " + patientId + "/" + visitId + ": "
                + failureText(std::current_exception());
    }
}

// The slash after the folder matters: for patient p1 the prefix is "lab_results/p1/", so
// "lab_results/p12/x" is turned down, though it starts with the bare folder name.
QCoro::Task<void> AttachmentService::_destroy(QString patientId, QString publicId)
{
    if (publicId.isEmpty())
        co_return;
    // An attachment document names its own patient's folder; anything else was not written here.
    if (!publicId.startsWith(folderFor(patientId) + QLatin1Char('/'))) {
        qDebug().noquote() << "[attachments] could not delete " + publicId + ": not in the patient's folder";
        co_return;
    }
    try {
        co_await CloudinaryService::deleteImage(publicId);
    } catch (...) {
        qDebug().noquote() << "[attachments] could not delete " + publicId + ": " + failureText(std::current_exception());
    }
}

} // namespace services
