#pragma once

#include "models/lab_test.h"
#include "services/lab/lab_test_service.h"
#include "services/media/cloudinary_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QStringList>

namespace services {

// One answer to a lab order as the result dialog edits it. Stored images are (address, id) pairs kept by
// position; an image stored without an id has "" at its place, so removing it never takes another's id.
struct LabResultDraft {
    models::LabTest test; // as it was opened
    models::DentalCaseStage stage = models::DentalCaseStage::ordered;
    QString note;
    QStringList imageUrls;
    QStringList imageIds;
    QStringList removedIds; // the hosted images to destroy once the document no longer names them
    QStringList newPaths;   // files to upload

    static LabResultDraft from(const models::LabTest& test);
    void removeStoredImage(int index);
    void removeNewImage(int index);
    // A changed case stage, a note (spaces count), a new image or a kept one.
    bool hasSomethingToSave() const;
};

// Saves a lab answer into one clinic: its database and its image-host account. The document never names
// an image that is not on the host: new images are uploaded first, then the document is written, and only
// then are the removed images destroyed (best effort). A failed upload or write destroys what this save
// uploaded and keeps the removed images.
class LabResultService {
public:
    LabResultService(LabTestService tests, CloudinaryAccount account);

    // Fails with the upload's or the write's error; the draft can be saved again.
    QCoro::Task<void> save(LabResultDraft draft, QDateTime now) const;

    // The document keys a save writes, given the image lists after its uploads.
    static cloud::ValueMap updateFor(const LabResultDraft& draft, const QStringList& urls, const QStringList& ids,
                                     const QDateTime& now);

private:
    LabTestService m_tests;
    CloudinaryAccount m_account;
};

} // namespace services
