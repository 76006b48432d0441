#pragma once

#include "platform/cloud/database.h"
#include "platform/cloud/value.h"
#include "platform/cloud/write_batch.h"

#include <QString>
#include <functional>
#include <vector>

namespace cloud {
class DocumentRef;
}

namespace bench {

// A benchmark clinic's documents written in batches of 450, each committed and waited for before the next is
// filled. Counts the documents and keeps each commit's time.
class BatchWriter {
public:
    explicit BatchWriter(cloud::Database database);

    void set(const cloud::DocumentRef& document, const cloud::ValueMap& fields);
    void set(const QString& path, const cloud::ValueMap& fields);
    // Commits the batch not yet full.
    void finish();

    qint64 documents() const { return m_documents; }
    const std::vector<double>& commitMs() const { return m_commitMs; }

private:
    void commit();

    cloud::Database m_database;
    cloud::WriteBatch m_batch;
    int m_pending = 0;
    qint64 m_documents = 0;
    std::vector<double> m_commitMs;
};

// A clinic with a year of history from 10/03/2025 09:00: patients p0.. created a second apart, and every day
// perDay visits ten minutes apart, of the patients in turn, each visit with its items, a payment of 15,000, a
// completed queue entry and a procedure of 25,000.
struct YearOfVisits {
    int patients = 100000;
    int perDay = 60;
    int itemsPerVisit = 2;
    // A patient's fields beside its phone and creation time.
    std::function<cloud::ValueMap(int patient)> patientFields;
    // A visit's fields beside its date.
    cloud::ValueMap visitFields;
};

void writeYearOfVisits(BatchWriter& writer, const YearOfVisits& clinic);

} // namespace bench
