#pragma once
// The saves of the crash campaign, rebuilt from the one line the helper writes before each save, so that
// the checker knows what every save should have stored.

#include "platform/cloud/database.h"
#include "services/visits/pending_save_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

namespace crash_campaign {

inline const QString kProjectId = QStringLiteral("visits-crash-campaign");

struct CampaignSave {
    int index = 0;
    QString patientId;
    bool update = false; // an existing visit of the day gets new items
    int itemCount = 0;

    // "start <index> <patient> <new|update> <items>"
    QString startLine() const;
    static std::optional<CampaignSave> fromStartLine(const QString& line);

    // The typed lines, then a handwriting paper whose points the save must keep whatever moment it is killed.
    QList<models::VisitItem> items() const;
    QList<models::HandwritingPoint> drawingPoints() const;
    services::PendingVisitSave toPendingSave(const QDateTime& startedAt) const;
};

inline constexpr double kCampaignVisitPrice = 1000;
inline const QString kCampaignFollowUpDay = QStringLiteral("2026-04-01");

// What the desk did before the doctor saved: the clinic's visit price and the save's queue entry, in progress
// today. The saves' clinic-day steps then run through the clinic's own queue, fee and booking services.
QCoro::Task<void> putCampaignPricing(cloud::Database database);
QCoro::Task<void> putCampaignQueueEntry(cloud::Database database, CampaignSave save);

// What a stored or expected item list holds, item by item: the text and any drawing points.
QStringList contentsOf(const QList<models::VisitItem>& items);

// The embedded project of the campaign under root (all application folders move there).
cloud::Database openCampaignProject(const QString& root);
QString journalFolder(const QString& root);

} // namespace crash_campaign
