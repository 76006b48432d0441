/*
 * Reads, watches and changes a patient's tooth chart, which is one document with a "teeth" map
 * keyed by tooth number and a server-set "updatedAt". Reads and live updates turn the whole
 * document into a chart, while writes address a single key of the map. Saving an empty record is
 * passed on to clearing, so an unmarked tooth has no entry.
 */
#include "services/treatments/tooth_chart_service.h"

#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/cloud/field_path.h"
#include "platform/cloud/set_options.h"

#include <stdexcept>

using models::ToothChart;

namespace services {

ToothChartService::ToothChartService(cloud::Database database) : m_database(std::move(database)) {}

cloud::DocumentRef ToothChartService::chartDoc(const QString& patientId) const
{
    return m_database.doc(QStringLiteral("patients/") + patientId + QStringLiteral("/care/chart"));
}

QCoro::Task<ToothChart> ToothChartService::getChart(QString patientId) const
{
    try {
        const cloud::DocumentRef ref = chartDoc(patientId);
        const cloud::DocumentSnapshot doc = co_await ref.get();
        co_return ToothChart::fromDoc(doc);
    } catch (const std::exception&) {
        co_return ToothChart();
    }
}

QCoro::Task<ToothChart> ToothChartService::readChart(QString patientId) const
{
    const cloud::DocumentRef ref = chartDoc(patientId);
    const cloud::DocumentSnapshot doc = co_await ref.get();
    co_return ToothChart::fromDoc(doc);
}

cloud::LiveStream<ToothChart> ToothChartService::watchChart(const QString& patientId) const
{
    const cloud::DocumentRef ref = chartDoc(patientId);
    // The reference is captured by value because the stream can start listening after this method
    // has returned.
    return cloud::LiveStream<ToothChart>([ref](cloud::LiveStream<ToothChart>::Sink sink) -> std::unique_ptr<QObject> {
        // Copied out of the sink, since the listener goes on calling it after this function has
        // ended.
        auto onValue = sink.onValue;
        return ref.listen([onValue](const cloud::DocumentSnapshot& doc) { onValue(ToothChart::fromDoc(doc)); },
                          sink.onError);
    });
}

QCoro::Task<void> ToothChartService::saveTooth(QString patientId, int tooth, models::ToothRecord record) const
{
    if (record.isEmpty()) {
        co_await clearTooth(patientId, tooth);
        co_return;
    }
    const QString key = QString::number(tooth);
    const cloud::DocumentRef ref = chartDoc(patientId);
    const cloud::ValueMap data{{QStringLiteral("teeth"), cloud::ValueMap{{key, record.toMap()}}},
                               {QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp()}};
    // Limits the write to the named fields. For tooth 16 these are "teeth.16" and "updatedAt", so
    // the other teeth stay untouched although the data holds a "teeth" map with one entry.
    const cloud::SetOptions fields =
        cloud::SetOptions::mergeFields({QStringLiteral("teeth.") + key, QStringLiteral("updatedAt")});
    co_await ref.set(data, fields);
}

QCoro::Task<void> ToothChartService::clearTooth(QString patientId, int tooth) const
{
    const cloud::DocumentRef ref = chartDoc(patientId);
    const cloud::FieldUpdates change{
        {cloud::FieldPath({QStringLiteral("teeth"), QString::number(tooth)}), cloud::FieldValue::deleteField()},
        {cloud::FieldPath({QStringLiteral("updatedAt")}), cloud::FieldValue::serverTimestamp()}};
    try {
        co_await ref.update(change);
    } catch (const cloud::CloudError& error) {
        // Only a missing document is accepted; other errors reach the caller, also when saveTooth
        // came here with an empty record.
        if (error.code() != QLatin1String("not-found"))
            throw;
    }
}

} // namespace services
