#include "platform/cloud/sqlite/sqlite_away_reader.h"

#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/cloud/sqlite/sqlite_decoded_documents.h"
#include "platform/cloud/value.h"

namespace cloud {

SqliteAwayReader::SqliteAwayReader(QString filePath)
    : m_filePath(std::move(filePath))
{
    // One thread, kept: reads run in the order they were asked, on the one connection.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

SqliteAwayReader::~SqliteAwayReader()
{
    m_pool.waitForDone();
}

SqliteQueryReader& SqliteAwayReader::open()
{
    if (!m_reader) {
        m_db = SqliteConnection::openReader(m_filePath);
        m_decoded = std::make_unique<SqliteDecodedDocuments>();
        m_reader = std::make_unique<SqliteQueryReader>(*m_db, *m_decoded,
            [this](const SqliteIndexScope& scope, const FieldPath& field, const FieldPath* orderField) {
                return indexedField(scope, field, orderField);
            });
    }
    return *m_reader;
}

void SqliteAwayReader::begin()
{
    m_db->exec("BEGIN");
}

void SqliteAwayReader::end()
{
    try {
        m_db->exec("COMMIT");
    } catch (const CloudError&) {
        // A read transaction holds nothing to keep: dropped, so that the next read starts afresh.
        try {
            m_db->exec("ROLLBACK");
        } catch (const CloudError&) {
        }
    }
}

// A field once filled stays filled: the answer is kept for the next reads.
qint64 SqliteAwayReader::indexedField(
    const SqliteIndexScope& scope, const FieldPath& field, const FieldPath* orderField)
{
    const QString key = sqlite_index::cacheKey(scope, field, orderField);
    if (auto it = m_indexed.constFind(key); it != m_indexed.constEnd())
        return *it;
    SqliteStatement s = m_db->statement("SELECT id, filled_to IS NULL FROM indexed_fields "
                                        "WHERE kind=?1 AND name=?2 AND field=?3 AND order_field=?4");
    s.bind(1, qint64(scope.kind)).bind(2, scope.value).bind(3, field.canonical());
    s.bind(4, orderField ? orderField->canonical() : QString());
    if (s.step() && s.integer(1) != 0) {
        const qint64 id = s.integer(0);
        m_indexed.insert(key, id);
        return id;
    }
    throw SqliteIndexNotReady { scope, field, orderField ? std::optional<FieldPath>(*orderField) : std::nullopt };
}

} // namespace cloud
