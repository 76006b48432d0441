/*
 * Turns the four values of a CampaignSave into what the campaign writes and later expects to find.
 * startLine and fromStartLine carry them through a text file, items and drawingPoints derive the
 * content from them, and toPendingSave wraps it for the journal. contentsOf reduces item lists to
 * strings that compare directly. Since the checker rebuilds the items in another process, they may
 * depend on nothing but those four values, neither the clock nor chance.
 */
#include "crash_campaign_saves.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "services/visits/visit_service.h"

#include <QDir>
#include <QStringList>

namespace crash_campaign {

// Save 17 of p3, an update with 4 items, gives "start 17 p3 update 4". The line is split at spaces
// again, so a patient id must not contain one.
QString CampaignSave::startLine() const
{
    return QStringLiteral("start %1 %2 %3 %4")
        .arg(index)
        .arg(patientId, update ? QStringLiteral("update") : QStringLiteral("new"))
        .arg(itemCount);
}

std::optional<CampaignSave> CampaignSave::fromStartLine(const QString& line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    // A "done 17" line has two parts and gives no save, which is how the log reader tells the two
    // kinds apart.
    if (parts.size() != 5 || parts.at(0) != QLatin1String("start"))
        return std::nullopt;
    CampaignSave save;
    save.index = parts.at(1).toInt();
    save.patientId = parts.at(2);
    save.update = parts.at(3) == QLatin1String("update");
    save.itemCount = parts.at(4).toInt();
    return save;
}

// Holds itemCount + 1 items, so even a count of 0 leaves the drawing to compare.
QList<models::VisitItem> CampaignSave::items() const
{
    QList<models::VisitItem> list;
    for (int i = 0; i < itemCount; ++i) {
        models::VisitItem item;
        // Items 0, 3, 6 and so on are medicines, the rest notes, so the typed lines mix two types.
        item.type = i % 3 == 0 ? models::VisitItemType::medicine : models::VisitItemType::note;
        item.title = QStringLiteral("Item");
        // The index in the text sets the lists of two saves apart, even for the same patient and
        // count.
        item.textContent = QStringLiteral("save %1 line %2").arg(index).arg(i);
        item.createdAt = QDateTime(QDate(2026, 3, 9), QTime(9, 0));
        item.order = i;
        list << item;
    }
    models::VisitItem drawing;
    drawing.type = models::VisitItemType::other;
    drawing.title = QStringLiteral("Other");
    drawing.paperId = QStringLiteral("handwriting");
    drawing.drawingPoints = drawingPoints();
    drawing.createdAt = QDateTime(QDate(2026, 3, 9), QTime(9, 0));
    // The typed lines take the orders 0 to itemCount - 1, so the drawing comes last when sorted.
    drawing.order = itemCount;
    list << drawing;
    return list;
}

QList<models::HandwritingPoint> CampaignSave::drawingPoints() const
{
    // Sixteenths: exact through every text and number form the journal and the store use.
    QList<models::HandwritingPoint> points;
    const int count = 2 + index % 7;
    // There are 2 to 8 points. The remainders run from 0 to 16, which keeps both coordinates
    // within 0 and 0.9375. For index 4 the first point has x = 4 / 16 * 0.9375 = 0.234375, and
    // points 0, 3 and 6 have move false.
    for (int k = 0; k < count; ++k)
        points << models::HandwritingPoint{((index + 3 * k) % 17) / 16.0 * 0.9375, ((index * 5 + k) % 17) / 16.0 * 0.9375,
                                           k % 3 != 0, 1};
    return points;
}

// Position in the list counts, but type, title and times do not enter. A missing text reads the
// same as an empty one.
QStringList contentsOf(const QList<models::VisitItem>& items)
{
    QStringList contents;
    for (const models::VisitItem& item : items) {
        QString content = item.textContent.value_or(QString());
        for (const models::HandwritingPoint& p : item.drawingPoints)
            content += QStringLiteral(" (%1 %2 %3)").arg(p.x).arg(p.y).arg(p.move ? 1 : 0);
        contents << content;
    }
    return contents;
}

services::PendingVisitSave CampaignSave::toPendingSave(const QDateTime& startedAt) const
{
    services::PendingVisitSave save;
    save.patientId = patientId;
    save.doctorId = QStringLiteral("doctor");
    save.doctorName = QStringLiteral("Doctor");
    // Only an update names its visit. The id comes from the day of startedAt, so that has to be
    // the day the visit was created for.
    if (update)
        save.visitId = services::VisitService::dailyVisitId(startedAt);
    // putCampaignQueueEntry stores the entry under this same form of id, and the checker looks it
    // up so; the three must stay alike.
    save.queueEntryId = QStringLiteral("q%1").arg(index);
    save.completeSession = true;
    save.recordFee = true;
    save.items = items();
    save.followUp = services::PendingFollowUp{kCampaignFollowUpDay, QStringLiteral("Check"), {}, {}};
    save.startedAt = startedAt;
    return save;
}

QCoro::Task<void> putCampaignPricing(cloud::Database database)
{
    const cloud::DocumentRef ref = database.collection(QStringLiteral("clinic_settings")).doc(QStringLiteral("pricing"));
    // The checker compares the stored fees with this same constant.
    const cloud::ValueMap pricing{{QStringLiteral("visitPrice"), kCampaignVisitPrice},
                                  {QStringLiteral("currency"), QStringLiteral("IQD")}};
    co_await ref.set(pricing);
    // The doctor whose saves the campaign replays: a journal's follow-up books with that account's role.
    const cloud::DocumentRef doctor = database.collection(QStringLiteral("users")).doc(QStringLiteral("doctor"));
    const cloud::ValueMap record{{QStringLiteral("role"), QStringLiteral("doctor")},
                                 {QStringLiteral("displayName"), QStringLiteral("Doctor")}};
    co_await doctor.set(record);
}

QCoro::Task<void> putCampaignQueueEntry(cloud::Database database, CampaignSave save)
{
    const cloud::DocumentRef ref = database.collection(QStringLiteral("queue")).doc(QStringLiteral("q%1").arg(save.index));
    // Starts as in_progress, so the "completed" the checker asks for can only come from a later
    // step.
    const cloud::ValueMap entry{{QStringLiteral("patientId"), save.patientId},
                                {QStringLiteral("patientName"), QStringLiteral("Patient ") + save.patientId},
                                {QStringLiteral("doctorId"), QStringLiteral("doctor")},
                                {QStringLiteral("status"), QStringLiteral("in_progress")},
                                {QStringLiteral("stage"), QStringLiteral("queue")},
                                {QStringLiteral("position"), 1},
                                {QStringLiteral("date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))}};
    co_await ref.set(entry);
}

cloud::Database openCampaignProject(const QString& root)
{
    // The folders are moved before the app is initialised, so that its data lands under root.
    platform::AppFolders::overrideRoot(root);
    cloud::CloudOptions options;
    // A constant id lets each new process open the data the last one left under the same root.
    options.projectId = kProjectId;
    options.apiKey = options.appId = QStringLiteral("crash");
    return cloud::CloudApp::initializeApp(options).database();
}

// Only builds the path; the folder is not created here.
QString journalFolder(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("journal"));
}

} // namespace crash_campaign
