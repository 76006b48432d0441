/*
 * Fills a clinic database with generated documents through batched writes. The writer queues each
 * document in the current batch, and whichever call brings it to 450 commits it, blocks until the
 * commit is done and starts a new one. The generator writes the patients first, then walks 365
 * days of visits with their linked documents. The last batch is usually part full, so the caller
 * has to call finish() once everything is queued.
 */
#include "support/batch_writer.h"

#include "platform/cloud/document_ref.h"
#include "support/bench_support.h"
#include "support/task_wait.h"

#include <QDateTime>

namespace bench {

BatchWriter::BatchWriter(cloud::Database database)
    : m_database(std::move(database))
    , m_batch(m_database.batch())
{
}

void BatchWriter::set(const cloud::DocumentRef& document, const cloud::ValueMap& fields)
{
    m_batch.set(document, fields);
    // Counts documents as they are queued, so a path set twice counts twice.
    ++m_documents;
    if (++m_pending == 450)
        commit();
}

void BatchWriter::set(const QString& path, const cloud::ValueMap& fields)
{
    set(m_database.doc(path), fields);
}

void BatchWriter::finish()
{
    // With nothing pending no commit is made, so an exact multiple of 450 adds no empty commit to
    // the timings.
    if (m_pending)
        commit();
}

void BatchWriter::commit()
{
    m_commitMs.push_back(timeMs([this] { cloudtest::waitTask(m_batch.commit()); }));
    m_batch = m_database.batch();
    m_pending = 0;
}

void writeYearOfVisits(BatchWriter& writer, const YearOfVisits& clinic)
{
    const cloud::Timestamp start = cloud::Timestamp::fromDateTime(QDateTime(QDate(2025, 3, 10), QTime(9, 0)));
    for (int i = 0; i < clinic.patients; ++i) {
        cloud::ValueMap fields = clinic.patientFields ? clinic.patientFields(i) : cloud::ValueMap {};
        // Patient 42 gets 07701000042; the number keeps its length below nine million patients.
        fields.insert(QStringLiteral("phone"), QStringLiteral("0770%1").arg(1000000 + i));
        // The cast comes before the product: in int, i * 1000000 would overflow from patient 2148
        // on.
        fields.insert(QStringLiteral("createdAt"), cloud::Timestamp { start.micros + qint64(i) * 1000000 });
        writer.set(QStringLiteral("patients/p%1").arg(i), fields);
    }
    for (int day = 0; day < 365; ++day) {
        for (int n = 0; n < clinic.perDay; ++n) {
            const int visit = day * clinic.perDay + n;
            // Visits go round the patients by running number: with 100 patients, visit 205 belongs
            // to p5. qMax keeps the modulo from dividing by zero when there are no patients.
            const QString patient = QStringLiteral("patients/p%1").arg(visit % qMax(1, clinic.patients));
            // In microseconds: day 1, n 3 falls a day and 30 minutes after the start.
            const cloud::Timestamp at { start.micros + qint64(day) * 86400000000 + qint64(n) * 600000000 };
            const QString visitPath = patient + QStringLiteral("/visits/v%1").arg(visit);
            cloud::ValueMap visitFields = clinic.visitFields;
            visitFields.insert(QStringLiteral("date"), at);
            writer.set(visitPath, visitFields);
            for (int item = 0; item < clinic.itemsPerVisit; ++item)
                writer.set(visitPath + QStringLiteral("/items/i%1").arg(item),
                    { { QStringLiteral("order"), item },
                        { QStringLiteral("text"), QStringLiteral("Amoxicillin 500 mg") } });
            writer.set(QStringLiteral("payments/pay%1").arg(visit),
                { { QStringLiteral("amount"), 15000.0 }, { QStringLiteral("createdAt"), at },
                    { QStringLiteral("type"), QStringLiteral("visit") } });
            writer.set(QStringLiteral("queue/q%1").arg(visit),
                { { QStringLiteral("position"), n }, { QStringLiteral("status"), QStringLiteral("completed") } });
            writer.set(patient + QStringLiteral("/treatments/t%1").arg(visit),
                { { QStringLiteral("price"), 25000.0 }, { QStringLiteral("completedAt"), at } });
        }
    }
}

} // namespace bench
