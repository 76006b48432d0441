/*
 * Turns an edited lab answer into one document update, with image uploads before it and deletions
 * after it. LabResultDraft::from copies the opened test into editable lists, the remove methods
 * change them, and save uploads the new files, builds the fields with updateFor and passes them to
 * LabTestService::updateLabTest. The draft and save keep the address and id lists equal in length,
 * because entries are paired by position.
 */
#include "services/lab/lab_result_service.h"

#include "services/failure_text.h"

#include <QDebug>
#include <exception>
#include <stdexcept>

namespace services {
namespace {

cloud::Value textList(const QStringList& texts)
{
    cloud::ValueList list;
    for (const QString& text : texts)
        list.append(text);
    return list;
}

// Takes its arguments by value so the coroutine owns them while it waits. Each deletion has its
// own try, so a failed one is logged and the rest are still attempted.
QCoro::Task<void> destroyQuietly(CloudinaryAccount account, QStringList ids)
{
    for (const QString& id : ids) {
        if (id.isEmpty())
            continue;
        try {
            const QString named = id;
            co_await CloudinaryService::deleteImageFor(account, named);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Failed to delete removed image: ") + failureText(std::current_exception());
        }
    }
}

} // namespace

LabResultDraft LabResultDraft::from(const models::LabTest& test)
{
    LabResultDraft draft;
    draft.test = test;
    draft.stage = test.stage;
    draft.note = test.result.value_or(QString());
    // A present list wins even when it is empty; the single-image fields are read only when the
    // list is absent.
    if (test.resultImageUrls) {
        draft.imageUrls = *test.resultImageUrls;
        const QStringList ids = test.cloudinaryPublicIds.value_or(QStringList());
        // value(i) gives an empty string past the end, so three addresses with the one id "a"
        // become "a", "", "".
        for (int i = 0; i < draft.imageUrls.size(); ++i)
            draft.imageIds.append(ids.value(i));
    } else if (test.resultImageUrl && !test.resultImageUrl->isEmpty()) {
        draft.imageUrls = {*test.resultImageUrl};
        draft.imageIds = {test.cloudinaryPublicId.value_or(QString())};
    }
    return draft;
}

void LabResultDraft::removeStoredImage(int index)
{
    if (index < 0 || index >= imageUrls.size())
        return;
    // Both lists lose the same index, so later pairs still match. The id then waits in removedIds
    // until save has written the document.
    imageUrls.removeAt(index);
    const QString id = imageIds.takeAt(index);
    if (!id.isEmpty())
        removedIds.append(id);
}

void LabResultDraft::removeNewImage(int index)
{
    if (index >= 0 && index < newPaths.size())
        newPaths.removeAt(index);
}

bool LabResultDraft::hasSomethingToSave() const
{
    // The stage counts only for a dental case, since updateFor writes it only then.
    const bool stageChanged = test.isDentalCase() && stage != test.stage;
    return stageChanged || !note.isEmpty() || !newPaths.isEmpty() || !imageUrls.isEmpty();
}

LabResultService::LabResultService(LabTestService tests, CloudinaryAccount account)
    : m_tests(std::move(tests)), m_account(std::move(account))
{
}

cloud::ValueMap LabResultService::updateFor(const LabResultDraft& draft, const QStringList& urls,
                                            const QStringList& ids, const QDateTime& now)
{
    cloud::ValueMap update;
    // The key goes in even for an empty note, so the update also covers a result stored earlier.
    update.insert(QStringLiteral("result"), draft.note.isEmpty() ? cloud::Value() : cloud::Value(draft.note));
    const cloud::Value time = cloud::Timestamp::fromDateTime(now);
    if (draft.test.isDentalCase()) {
        const bool delivered = draft.stage == models::DentalCaseStage::delivered;
        update.insert(QStringLiteral("stage"), models::dentalCaseStageName(draft.stage));
        update.insert(QStringLiteral("status"), delivered ? models::LabTestStatus::completed : models::LabTestStatus::pending);
        if (delivered)
            update.insert(QStringLiteral("completedAt"), time);
    } else {
        update.insert(QStringLiteral("status"), models::LabTestStatus::completed);
        update.insert(QStringLiteral("completedAt"), time);
    }
    if (urls.isEmpty()) {
        for (const char* key : {"resultImageUrls", "cloudinaryPublicIds", "resultImageUrl", "cloudinaryPublicId"})
            update.insert(QString::fromLatin1(key), cloud::Value());
    } else {
        update.insert(QStringLiteral("resultImageUrls"), textList(urls));
        update.insert(QStringLiteral("cloudinaryPublicIds"), textList(ids));
        // The single-image fields repeat the first pair of the lists, so they must be written
        // together with them.
        update.insert(QStringLiteral("resultImageUrl"), urls.first());
        const QString firstId = ids.value(0);
        update.insert(QStringLiteral("cloudinaryPublicId"), firstId.isEmpty() ? cloud::Value() : cloud::Value(firstId));
    }
    return update;
}

QCoro::Task<void> LabResultService::save(LabResultDraft draft, QDateTime now) const
{
    // Copied before the first wait, so the running save does not depend on this service object
    // staying alive.
    const LabTestService tests = m_tests;
    const CloudinaryAccount account = m_account;
    const QString folder = QStringLiteral("lab_results/") + draft.test.patientId;
    QStringList urls = draft.imageUrls;
    QStringList ids = draft.imageIds;
    QStringList uploaded;
    std::exception_ptr failure;
    try {
        for (const QString& path : draft.newPaths) {
            const QString file = path;
            const std::optional<CloudinaryUploadResult> result = co_await CloudinaryService::uploadImageFor(account, file, folder);
            if (!result)
                throw std::runtime_error("Failed to upload an image to Cloudinary");
            // Recorded before the next upload starts: if the second of three fails, the cleanup
            // destroys just the first.
            uploaded.append(result->publicId);
            urls.append(result->secureUrl);
            ids.append(result->publicId);
        }
        const cloud::ValueMap update = updateFor(draft, urls, ids, now);
        const QString patientId = draft.test.patientId;
        const QString testId = draft.test.id;
        co_await tests.updateLabTest(patientId, testId, update);
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the error is kept here and
        // rethrown after the cleanup below.
        failure = std::current_exception();
    }
    if (failure) {
        // Nothing names what this save uploaded: it goes, and the removed images stay where the document
        // still points at them.
        co_await destroyQuietly(account, uploaded);
        std::rethrow_exception(failure);
    }
    co_await destroyQuietly(account, draft.removedIds);
}

} // namespace services
