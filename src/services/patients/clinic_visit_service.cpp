/*
 * Builds the visit store with two hooks, one that compresses and uploads a drawing and answers its
 * URL, and one that clears a visit's attachments. The store calls them without knowing the image
 * host or AttachmentService.
 */
#include "services/patients/clinic_visit_service.h"

#include "services/media/cloudinary_service.h"
#include "services/media/image_compression_service.h"
#include "services/patients/attachment_service.h"

namespace services {

namespace clinic_visit_detail {

QCoro::Task<std::optional<QString>> uploadDrawing(QByteArray png, QString baseName, QString folder)
{
    const CompressedImage compressed = co_await ImageCompressionService::compress(png, baseName, ImageKind::doctorNote);
    const std::optional<CloudinaryUploadResult> uploaded =
        co_await CloudinaryService::uploadImageBytes(compressed.bytes, compressed.fileName, folder);
    if (!uploaded)
        co_return std::nullopt;
    co_return uploaded->secureUrl;
}

QCoro::Task<void> removeAttachments(cloud::Database database, QString patientId, QString visitId)
{
    // Lives in this coroutine's frame, so it outlasts the removal awaited below.
    const AttachmentService attachments(database);
    co_await attachments.removeAllFor(patientId, visitId);
}

} // namespace clinic_visit_detail

VisitService clinicVisitService(cloud::Database database)
{
    VisitStoreHooks hooks;
    hooks.uploadDrawing = clinic_visit_detail::uploadDrawing;
    // A plain lambda, not a coroutine: its captured database is copied into the by-value parameter
    // of removeAttachments, so the running task does not depend on the lambda staying alive.
    hooks.removeAttachments = [database](QString patientId, QString visitId) {
        return clinic_visit_detail::removeAttachments(database, patientId, visitId);
    };
    return VisitService(database, hooks);
}

} // namespace services
