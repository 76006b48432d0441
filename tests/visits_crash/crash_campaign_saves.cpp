#include "crash_campaign_saves.h"

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "services/visits/visit_service.h"

#include <QDir>
#include <QStringList>

namespace crash_campaign {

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
    if (parts.size() != 5 || parts.at(0) != QLatin1String("start"))
        return std::nullopt;
    CampaignSave save;
    save.index = parts.at(1).toInt();
    save.patientId = parts.at(2);
    save.update = parts.at(3) == QLatin1String("update");
    save.itemCount = parts.at(4).toInt();
    return save;
}

QList<models::VisitItem> CampaignSave::items() const
{
    QList<models::VisitItem> list;
    for (int i = 0; i < itemCount; ++i) {
        models::VisitItem item;
        item.type = i % 3 == 0 ? models::VisitItemType::medicine : models::VisitItemType::note;
        item.title = QStringLiteral("Item");
        item.textContent = QStringLiteral("save %1 line %2").arg(index).arg(i);
        item.createdAt = QDateTime(QDate(2026, 3, 9), QTime(9, 0));
        item.order = i;
        list << item;
    }
    return list;
}

services::PendingVisitSave CampaignSave::toPendingSave(const QDateTime& startedAt) const
{
    services::PendingVisitSave save;
    save.patientId = patientId;
    save.doctorId = QStringLiteral("doctor");
    save.doctorName = QStringLiteral("Doctor");
    if (update)
        save.visitId = services::VisitService::dailyVisitId(startedAt);
    save.queueEntryId = QStringLiteral("q%1").arg(index);
    save.completeSession = true;
    save.recordFee = true;
    save.items = items();
    save.followUp = services::PendingFollowUp{QStringLiteral("2026-04-01"), QStringLiteral("Check"), {}, {}};
    save.startedAt = startedAt;
    return save;
}

services::PendingSaveSteps campaignSteps(const cloud::Database& database)
{
    services::PendingSaveSteps steps = services::PendingSaveSteps::forDatabase(database);
    steps.recordVisitFee = [database](QString entry, QString, QString, QDate day) -> QCoro::Task<void> {
        const cloud::DocumentRef ref = database.collection(QStringLiteral("crash_fees")).doc(entry);
        const cloud::ValueMap data{{QStringLiteral("day"), day.toString(Qt::ISODate)}};
        co_await ref.set(data);
    };
    steps.bookFollowUp = [database](services::FollowUpBookingRequest request) -> QCoro::Task<void> {
        const cloud::DocumentRef ref
            = database.collection(QStringLiteral("crash_followups")).doc(request.patientId + "-" + request.date);
        const cloud::ValueMap data{{QStringLiteral("title"), request.title}};
        co_await ref.set(data);
    };
    return steps;
}

cloud::Database openCampaignProject(const QString& root)
{
    platform::AppFolders::overrideRoot(root);
    cloud::CloudOptions options;
    options.projectId = kProjectId;
    options.apiKey = options.appId = QStringLiteral("crash");
    return cloud::CloudApp::initializeApp(options).database();
}

QString journalFolder(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("journal"));
}

} // namespace crash_campaign
