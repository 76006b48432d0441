#pragma once
// The saves of the crash campaign, rebuilt from the one line the helper writes before each save, so that
// the checker knows what every save should have stored.

#include "platform/cloud/database.h"
#include "services/visits/pending_save_service.h"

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

    QList<models::VisitItem> items() const;
    services::PendingVisitSave toPendingSave(const QDateTime& startedAt) const;
};

// The clinic-day steps of the campaign: each leaves a marker document, written with a plain set so that a
// repeat writes the same document.
services::PendingSaveSteps campaignSteps(const cloud::Database& database);

// The embedded project of the campaign under root (all application folders move there).
cloud::Database openCampaignProject(const QString& root);
QString journalFolder(const QString& root);

} // namespace crash_campaign
