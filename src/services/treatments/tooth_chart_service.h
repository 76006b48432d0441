#pragma once

#include "models/tooth_chart.h"
#include "platform/cloud/database.h"
#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QString>

namespace services {

// One patient's tooth chart in patients/{patientId}/care/chart. Every write names one tooth's field only,
// so teeth charted meanwhile by other windows are never overwritten.
class ToothChartService {
public:
    explicit ToothChartService(cloud::Database database);

    // Never fails: any failure gives the empty chart.
    QCoro::Task<models::ToothChart> getChart(QString patientId) const;
    // For a screen that edits the chart: failures reach the caller, so an unread chart is never shown as
    // an unmarked one.
    QCoro::Task<models::ToothChart> readChart(QString patientId) const;
    cloud::LiveStream<models::ToothChart> watchChart(const QString& patientId) const;
    // An empty record clears the tooth instead.
    QCoro::Task<void> saveTooth(QString patientId, int tooth, models::ToothRecord record) const;
    // A patient without a chart document is nothing to clear.
    QCoro::Task<void> clearTooth(QString patientId, int tooth) const;

    cloud::DocumentRef chartDoc(const QString& patientId) const;

private:
    cloud::Database m_database;
};

} // namespace services
