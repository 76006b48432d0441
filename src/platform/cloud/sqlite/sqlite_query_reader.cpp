/*
 * Answers reads by path, queries and counts from the tables documents and field_index. answerQuery
 * takes the first route that fits: documents named by id, one range of pair rows, rows of equality
 * keys, rows in the key order of the first orderBy field, or a scan in path order. SQL only
 * narrows the candidates; QueryEngine decides what belongs in the result and how it is ordered.
 * Index routes ask m_indexOf for the field's id before they read index rows, and whatever it
 * throws passes through to the caller. answerCount counts rows in SQL where that is exact and
 * otherwise runs the whole query.
 */
#include "platform/cloud/sqlite/sqlite_query_reader.h"

#include "platform/cloud/internal/field_index_rows.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/sqlite/sqlite_connection.h"
#include "platform/cloud/sqlite/sqlite_decoded_documents.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace cloud {

namespace sqlite_index {

// The length is written as four bytes, highest first: a key of 300 bytes starts with 00 00 01 2C.
// Without it, rows for a value whose key begins with another value's key could fall inside that
// other value's range.
QByteArray pairPrefix(const QByteArray& equalityKey)
{
    const quint32 n = quint32(equalityKey.size());
    QByteArray out;
    out.reserve(equalityKey.size() + 4);
    out.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return out + equalityKey;
}

QString cacheKey(const SqliteIndexScope& scope, const FieldPath& field, const FieldPath* orderField)
{
    // A pair's name leads with the equality field's length, so it is unambiguous.
    QString name = field.canonical();
    // With the canonical names "a" and "bc" this gives "1:abc", with "ab" and "c" it gives
    // "2:abc"; joined without the length, both pairs would share one cache entry.
    if (orderField)
        name = QString::number(name.size()) + QLatin1Char(':') + name + orderField->canonical();
    // The last part is 1 for a pair and 0 for a single field, so the two never share a name.
    return QString::number(scope.kind) + QLatin1Char('|') + scope.value + QLatin1Char('|') + name + QLatin1Char('|')
        + QString::number(orderField != nullptr);
}

} // namespace sqlite_index

namespace {

// With `only`, just those fields are decoded, past the decoded documents (which hold whole ones).
StoredDocument readRow(const SqliteStatement& s, int first, SqliteDecodedDocuments& decoded,
    const std::optional<QSet<QByteArray>>& only = std::nullopt)
{
    // The five columns must follow each other from first on: path, data, create_time, update_time,
    // version. Statements that select the index key in front pass 1 instead of 0.
    StoredDocument d;
    d.path = s.text(first);
    d.data = only ? ValueCodec::decodeFields(s.blobData(first + 1), s.blobSize(first + 1), *only)
                  : decoded.decode(d.path, s.blobData(first + 1), s.blobSize(first + 1));
    d.createTime = Timestamp { s.integer(first + 2) };
    d.updateTime = Timestamp { s.integer(first + 3) };
    d.version = s.integer(first + 4);
    return d;
}

} // namespace

SqliteQueryReader::SqliteQueryReader(SqliteConnection& db, SqliteDecodedDocuments& decoded, IndexOf indexOf)
    : m_db(db)
    , m_decoded(decoded)
    , m_indexOf(std::move(indexOf))
{
}

SqliteIndexScope SqliteQueryReader::scopeOf(const QuerySpec& spec)
{
    // The kind keeps a group apart from a collection in cacheKey even when their values are equal;
    // the value is also what the scans and counts on documents bind as ?1.
    if (spec.isCollectionGroup())
        return { 1, "grp", spec.collectionGroup };
    return { 0, "parent", spec.parent.toString() };
}

std::optional<StoredDocument> SqliteQueryReader::readDocument(const QString& path)
{
    SqliteStatement s
        = m_db.statement("SELECT path, data, create_time, update_time, version FROM documents WHERE path=?1");
    s.bind(1, path);
    if (!s.step())
        return std::nullopt;
    return readRow(s, 0, m_decoded);
}

// One statement is bound anew for each path. A path without a document is skipped, so the result
// can be shorter than paths and positions need not correspond; a path given twice is returned
// twice.
QList<StoredDocument> SqliteQueryReader::readDocuments(const QStringList& paths, const QStringList& fields)
{
    QuerySpec spec;
    spec.fields = fields;
    const std::optional<QSet<QByteArray>> only = spec.decodedFields();
    QList<StoredDocument> found;
    SqliteStatement s
        = m_db.statement("SELECT path, data, create_time, update_time, version FROM documents WHERE path=?1");
    for (const QString& path : paths) {
        s.bind(1, path);
        if (s.step())
            found.append(readRow(s, 0, m_decoded, only));
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // runs whether or not a row was found, and only after readRow has used the row's data.
        s.reset();
    }
    return found;
}

QList<StoredDocument> SqliteQueryReader::answerQuery(const QuerySpec& spec)
{
    // The first order is taken below without a check, so the engine has to report at least one
    // even when the spec names none.
    const QueryEngine engine(spec);
    for (const QueryFilter& f : spec.filters) {
        // A filter on the document id names its few candidates, so no index is needed. These rows
        // have not been matched here, neither against the scope nor against the other filters,
        // which is why they go to finish and not to orderMatched.
        if (f.field.isDocumentId() && (f.op == Op::Eq || f.op == Op::In)) {
            QList<StoredDocument> found;
            const ValueList paths = f.op == Op::Eq ? ValueList { f.value } : f.value.toList();
            QSet<QString> seen;
            for (const Value& p : paths) {
                // An In list may repeat a path: for a, b, a the document a is read and appended
                // once.
                if (seen.contains(p.toString()))
                    continue;
                seen.insert(p.toString());
                if (auto d = readDocument(p.toString()))
                    found.append(std::move(*d));
            }
            return engine.finish(std::move(found));
        }
    }
    // Equality on one field ordered by another, cut to a limit or narrowed to a range of the other (a
    // period of a collection that holds years of them): the pair's rows come in result order, and only
    // the matching ones are read.
    const QueryOrder& firstOrder = engine.orders().first();
    // A range on the first order field bounds the pair's rows at both ends, which makes the pair
    // worth using even without a limit.
    const bool rangeOnOrder = std::any_of(spec.filters.begin(), spec.filters.end(),
        [&firstOrder](const QueryFilter& f) { return isRangeOp(f.op) && f.field == firstOrder.field; });
    if ((spec.limit || rangeOnOrder) && !firstOrder.field.isDocumentId()) {
        for (const QueryFilter& f : spec.filters) {
            // Only Eq qualifies, because an In list would need one key range per value. An
            // equality on the order field itself is passed over, as a pair needs two different
            // fields. The first fitting filter is used; further ones are left to engine.matches.
            if (f.op == Op::Eq && !f.field.isDocumentId() && !(f.field == firstOrder.field))
                return queryByOrder(spec, engine, &f);
        }
    }
    // This comes after the pair test on purpose: an equality that could drive a pair would
    // otherwise be caught here, and all rows of its value would be read before the limit applies.
    if (equalityDriver(spec))
        return queryByIndexEquality(spec, engine);
    if (!engine.orders().first().field.isDocumentId())
        return queryByOrder(spec, engine);
    return queryByPath(spec, engine);
}

QList<StoredDocument> SqliteQueryReader::queryByIndexEquality(const QuerySpec& spec, const QueryEngine& engine)
{
    const QueryFilter* driver = equalityDriver(spec);
    const SqliteIndexScope scope = scopeOf(spec);
    const qint64 fieldId = m_indexOf(scope, driver->field, nullptr);
    // With one key and the result in path order, the index rows come in result order: stop at the limit.
    const QueryOrder& first = engine.orders().first();
    // In is left out because path order holds only within one key. If key x has the paths a and d
    // and key y has b, stopping at a limit of 2 would keep a and d, although a and b come first.
    const bool inPathOrder = first.field.isDocumentId() && driver->op != Op::In && spec.limit;
    // SQLite does not reorder the tables of a CROSS JOIN, so the index rows form the outer loop
    // and each document is then looked up by its path.
    const QByteArray sql = QByteArray("SELECT d.path, d.data, d.create_time, d.update_time, d.version FROM "
                                      "field_index f CROSS JOIN documents d ON d.path = f.path WHERE "
                                      "f.field_id=?1 AND f.mode=?3 AND f.key=?4")
        + (inPathOrder ? (first.descending ? " ORDER BY f.path DESC" : " ORDER BY f.path ASC") : "");
    const QList<QByteArray> keys = equalityKeys(*driver);
    const int mode = equalityMode(*driver);
    // When only some candidates make the result, each is first read for the fields the query looks at;
    // the whole document is decoded for those that make it.
    const bool partial = !inPathOrder && spec.limit;
    const std::optional<QSet<QByteArray>> only = spec.decodedFields();
    // Fields are decoded by top-level name, so a filter on address.city needs address. The orders
    // come from the engine, not the spec, so that one the engine adds itself is covered too.
    QSet<QByteArray> needed;
    for (const QueryFilter& f : spec.filters)
        needed.insert(f.field.segments().first().toUtf8());
    for (const QueryOrder& o : engine.orders())
        needed.insert(o.field.segments().first().toUtf8());
    // Encoded data of the accepted candidates by path, so that the documents left after finish can
    // be decoded again without another read.
    QHash<QString, QByteArray> blobs;

    QList<StoredDocument> candidates;
    QSet<QString> seen;
    for (const QByteArray& key : std::as_const(keys)) {
        SqliteStatement s = m_db.statement(sql);
        s.bind(1, fieldId).bind(3, qint64(mode)).bindBlob(4, key);
        while (s.step()) {
            StoredDocument d;
            if (partial) {
                d.path = s.text(0);
                d.data = ValueCodec::decodeFields(s.blobData(1), s.blobSize(1), needed);
                d.createTime = Timestamp { s.integer(2) };
                d.updateTime = Timestamp { s.integer(3) };
                d.version = s.integer(4);
            } else {
                d = readRow(s, 0, m_decoded, only);
            }
            // With several keys the same document can come up more than once; seen lets it become
            // a candidate only once, so it cannot take two places under the limit.
            if (!seen.contains(d.path) && engine.matches(d) && engine.isAfterCursor(d)) {
                seen.insert(d.path);
                if (partial)
                    blobs.insert(d.path, s.blob(1));
                candidates.append(std::move(d));
                if (inPathOrder && candidates.size() >= *spec.limit)
                    break;
            }
        }
    }
    QList<StoredDocument> result = engine.finish(std::move(candidates));
    if (partial) {
        // Until here data holds only the fields needed for matching and ordering, so it is
        // replaced for each document returned. With 500 matching rows and a limit of 10, 500 are
        // decoded in part and 10 as the caller asked.
        for (StoredDocument& d : result) {
            const QByteArray& blob = blobs[d.path];
            d.data = only ? ValueCodec::decodeFields(blob.constData(), blob.size(), *only)
                          : m_decoded.decode(d.path, blob.constData(), int(blob.size()));
        }
    }
    return result;
}

QList<StoredDocument> SqliteQueryReader::queryByOrder(
    const QuerySpec& spec, const QueryEngine& engine, const QueryFilter* equality)
{
    const QueryOrder& first = engine.orders().first();
    IndexKeyRange range = orderKeyRange(spec, first);
    // Filters that leave no possible key end the query before m_indexOf is called, so an index
    // that is not filled yet does not matter here.
    if (range.isEmpty())
        return {};

    const SqliteIndexScope scope = scopeOf(spec);
    qint64 fieldId = 0;
    int mode = 0;
    if (equality) {
        fieldId = m_indexOf(scope, equality->field, &first.field);
        // Putting the prefix before both bounds keeps the range inside the rows of this one
        // equality value. If low is empty, the bound is the prefix itself, which sorts before
        // every longer key that starts with it.
        const QByteArray prefix = sqlite_index::pairPrefix(ValueCodec::indexKey(equality->value));
        range.low = prefix + range.low;
        range.high = prefix + range.high;
        mode = sqlite_index::pairMode;
    } else {
        fieldId = m_indexOf(scope, first.field, nullptr);
    }
    const char* direction = first.descending ? " DESC" : " ASC";
    // The path breaks ties in the same direction as the key. The key is selected first, which
    // moves the document's columns along by one, hence readRow(s, 1, ...) below.
    const QByteArray sql = QByteArray("SELECT f.key, d.path, d.data, d.create_time, d.update_time, d.version FROM "
                                      "field_index f CROSS JOIN documents d ON d.path = f.path WHERE f.field_id=?1 "
                                      "AND f.mode=?5 AND f.key>=?3 AND f.key<=?4 ORDER BY f.key")
        + direction + ", f.path" + direction;
    SqliteStatement s = m_db.statement(sql);
    s.bind(1, fieldId).bindBlob(3, range.low).bindBlob(4, range.high).bind(5, qint64(mode));

    // Rows come in index order of the first orderBy field. Once the limit is reached, rows with the same
    // key may still sort before the last one taken (by a later orderBy field), so those are read too.
    const std::optional<QSet<QByteArray>> only = spec.decodedFields();
    QList<StoredDocument> collected;
    QByteArray stopKey;
    bool stopping = false;
    // -1 stands for no limit; the test for limit > 0 below then never stops the loop.
    const int limit = spec.limit.value_or(-1);
    while (s.step()) {
        // The key is compared before the document is decoded, so the row that ends the loop costs
        // no decoding.
        const QByteArray key = s.blob(0);
        if (stopping && key != stopKey)
            break;
        StoredDocument d = readRow(s, 1, m_decoded, only);
        // Both SQL bounds are inclusive, so an edge row that a strict filter excludes is dropped
        // here, as are rows failing the other filters or lying before the cursor. Dropped rows do
        // not count towards the limit.
        if (!engine.matches(d) || !engine.isAfterCursor(d))
            continue;
        collected.append(std::move(d));
        // With a limit of 2 and the keys 5, 5, 5, 7, the second row sets stopKey to 5, the third
        // is still collected and 7 ends the loop; orderMatched then receives three documents.
        if (!stopping && limit > 0 && collected.size() >= limit) {
            stopping = true;
            stopKey = key;
        }
    }
    // The index rows are the scope's own, and every row taken was checked above.
    return engine.orderMatched(std::move(collected));
}

QList<StoredDocument> SqliteQueryReader::queryByPath(const QuerySpec& spec, const QueryEngine& engine)
{
    const bool descending = engine.orders().first().descending;
    const QString after = pathCursor(spec);
    const SqliteIndexScope scope = scopeOf(spec);
    QByteArray sql = QByteArray("SELECT path, data, create_time, update_time, version FROM documents WHERE ")
        + (spec.isCollectionGroup() ? "grp" : "parent") + "=?1";
    // The placeholder ?2 exists only with a cursor, so the bind below must depend on the same
    // condition. The comparison is strict because the cursor's own document belongs to the
    // previous page.
    if (!after.isEmpty())
        sql += descending ? " AND path<?2" : " AND path>?2";
    sql += descending ? " ORDER BY path DESC" : " ORDER BY path ASC";
    SqliteStatement s = m_db.statement(sql);
    s.bind(1, scope.value);
    if (!after.isEmpty())
        s.bind(2, after);
    const std::optional<QSet<QByteArray>> only = spec.decodedFields();
    QList<StoredDocument> collected;
    const int limit = spec.limit.value_or(-1);
    while (s.step()) {
        StoredDocument d = readRow(s, 0, m_decoded, only);
        if (!engine.matches(d) || !engine.isAfterCursor(d))
            continue;
        collected.append(std::move(d));
        // Unlike in queryByOrder, the loop can stop right at the limit: a path names one document,
        // so no tie is left for a later order to settle.
        if (limit > 0 && collected.size() >= limit)
            break;
    }
    return engine.orderMatched(std::move(collected));
}

qint64 SqliteQueryReader::answerCount(const QuerySpec& spec)
{
    const SqliteIndexScope scope = scopeOf(spec);
    // Without a limit the largest value stands in, so std::min returns the count itself; 120 rows
    // under a limit of 50 count as 50.
    const qint64 limit = spec.limit ? qint64(*spec.limit) : std::numeric_limits<qint64>::max();
    // A cursor rules out counting the whole scope, since that would include the documents before
    // it.
    const bool plainOrder = spec.orders.isEmpty() && !spec.startAfter;
    if (plainOrder && spec.filters.isEmpty()) {
        SqliteStatement s = m_db.statement(QByteArray("SELECT count(*) FROM documents WHERE ")
            + (spec.isCollectionGroup() ? "grp" : "parent") + "=?1");
        s.bind(1, scope.value);
        return s.step() ? std::min(s.integer(0), limit) : 0;
    }
    // One filter whose index keys decide alone: count index rows without reading documents.
    if (const std::optional<IndexCount> c = exactIndexCount(spec)) {
        const qint64 fieldId = m_indexOf(scope, spec.filters.first().field, nullptr);
        // No engine check follows a count, so here the SQL must tell inclusive from exclusive
        // bounds itself, whereas queryByOrder can read edge rows and drop them.
        const QByteArray sql = QByteArray("SELECT count(*) FROM field_index WHERE field_id=?1 AND mode=?3 AND key")
            + (c->lowInclusive ? ">=" : ">") + "?4 AND key" + (c->highInclusive ? "<=" : "<") + "?5";
        SqliteStatement s = m_db.statement(sql);
        s.bind(1, fieldId).bind(3, qint64(c->mode)).bindBlob(4, c->low).bindBlob(5, c->high);
        return s.step() ? std::min(s.integer(0), limit) : 0;
    }
    // Everything else is counted by running the query, which reads and decodes documents.
    return answerQuery(spec).size();
}

} // namespace cloud
