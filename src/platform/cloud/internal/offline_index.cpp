/*
 * Keeps index rows for chosen fields of stored documents in SQLite, so that a query can read part
 * of a collection instead of all of it. indexFor registers the fields a query would profit from,
 * fillSlice enters the existing documents a slice at a time, and follow carries later changes into
 * the rows. candidates then picks a way to look the query up and uses a field only once it is
 * filled. m_fields caches the indexed_fields table and m_known tells when that cache is stale;
 * refresh brings both up to date, and indexes and follow read the cache as refresh last left it.
 */
#include "platform/cloud/internal/offline_index.h"

#include "platform/cloud/internal/field_index_rows.h"
#include "platform/cloud/internal/value_codec.h"
#include "platform/cloud/sqlite/sqlite_connection.h"

#include <QSet>
#include <set>
#include <utility>

namespace cloud {

namespace {

// The lookups rest on the primary key of field_index: WITHOUT ROWID stores the rows in the order
// of field, mode, key and path, so the rows of one key lie together and a key range reads in
// sorted order.
const char* const offlineIndexSchema = R"sql(
-- A field is filled in path order, a slice a transaction: filled_to is the path of the last document entered
-- so far ('' for none), NULL once all are. Changes are followed from the start, so the field is whole when
-- the last slice ends; until then no query is looked up by it.
CREATE TABLE IF NOT EXISTS indexed_fields(
    id INTEGER PRIMARY KEY,
    parent TEXT NOT NULL,
    field TEXT NOT NULL,
    filled_to TEXT,
    UNIQUE(parent, field));
-- mode 0: the field's value; 1: one element of an array value.
CREATE TABLE IF NOT EXISTS field_index(
    field_id INTEGER NOT NULL,
    mode INTEGER NOT NULL,
    key BLOB NOT NULL,
    path TEXT NOT NULL,
    PRIMARY KEY(field_id, mode, key, path)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS answered_collections(parent TEXT PRIMARY KEY) WITHOUT ROWID;
)sql";

QString collectionOf(const QString& documentPath)
{
    // "rooms/r1/notes/n1" gives "rooms/r1/notes". Without a slash lastIndexOf gives -1, and the
    // lower bound of 0 makes the result empty.
    return documentPath.left(qMax<qsizetype>(0, documentPath.lastIndexOf(QLatin1Char('/'))));
}

// The keys of one field of a document, as (mode, key).
std::set<std::pair<qint64, QByteArray>> keysOf(const std::optional<ValueMap>& data, const FieldPath& field)
{
    // A set, so repeated elements give one row: [1, 1, 2] has one key of mode 0 for the whole
    // array and two of mode 1.
    std::set<std::pair<qint64, QByteArray>> keys;
    if (!data)
        return keys;
    const std::optional<Value> v = QueryEngine::fieldValue(*data, field);
    // A document without the field gets no row, so a lookup by this field does not find it.
    if (!v)
        return keys;
    keys.insert({ 0, ValueCodec::indexKey(*v) });
    if (v->isArray()) {
        for (const Value& e : v->toList())
            keys.insert({ 1, ValueCodec::indexKey(e) });
    }
    return keys;
}

// The documents directly inside a collection sort between "<collection>/" and "<collection>0" ('0' follows
// '/'); those further down (subcollections) are told apart by their paths.
std::pair<QString, QString> collectionRange(const QString& collectionPath)
{
    return { collectionPath + QLatin1Char('/'), collectionPath + QLatin1Char('0') };
}

bool directlyInside(const QString& documentPath, qsizetype prefixLength)
{
    // prefixLength includes the slash after the collection, so the search starts at the document's
    // own name. For "rooms/" it is 6: "rooms/r1" is inside, "rooms/r1/notes/n1" lies further down.
    return documentPath.indexOf(QLatin1Char('/'), prefixLength) < 0;
}

} // namespace

OfflineIndex::OfflineIndex(SqliteConnection& db)
    : m_db(db)
{
}

void OfflineIndex::createTables(SqliteConnection& db)
{
    db.exec(offlineIndexSchema);
}

StoredDocument OfflineIndex::readDocument(const SqliteStatement& s, int first)
{
    // Expects path, data, create_time, update_time and version side by side, with the path in
    // column first. byOrder passes 1 because its column 0 is the key.
    StoredDocument d;
    d.path = s.text(first);
    d.data = ValueCodec::decodeDocument(s.blobData(first + 1), s.blobSize(first + 1));
    d.createTime = Timestamp { s.integer(first + 2) };
    d.updateTime = Timestamp { s.integer(first + 3) };
    d.version = s.integer(first + 4);
    return d;
}

void OfflineIndex::refresh()
{
    std::pair<qint64, qint64> known { 0, 0 };
    {
        // Fields only come, and a filling one only ends: the two counts tell any change.
        SqliteStatement s = m_db.statement("SELECT count(*), count(filled_to) FROM indexed_fields");
        if (s.step())
            known = { s.integer(0), s.integer(1) };
        s.run();
    }
    if (known == m_known)
        return;
    m_fields.clear();
    SqliteStatement s = m_db.statement("SELECT id, parent, field, filled_to IS NULL FROM indexed_fields");
    while (s.step()) {
        try {
            m_fields[s.text(1)].append(Field { s.integer(0), FieldPath::fromCanonical(s.text(2)), s.integer(3) != 0 });
        } catch (const CloudError&) {
            // Not a field this program names: no query of it is looked up.
        }
    }
    m_known = known;
}

bool OfflineIndex::indexes(const QString& documentPath)
{
    return m_fields.contains(collectionOf(documentPath));
}

void OfflineIndex::follow(
    const QString& documentPath, const std::optional<ValueMap>& before, const std::optional<ValueMap>& after)
{
    const auto it = m_fields.constFind(collectionOf(documentPath));
    if (it == m_fields.constEnd())
        return;
    // Fields still being filled are followed too: fillSlice does not come back to documents it has
    // passed, so a change to one of them would otherwise be missed. No transaction is opened here,
    // so the rows join the caller's if there is one.
    for (const Field& f : *it) {
        const auto was = keysOf(before, f.field);
        const auto now = keysOf(after, f.field);
        // Only differences are written. When ["a", "b"] becomes ["b", "c"], the rows of the old
        // whole array and of "a" go, those of the new array and of "c" come, and the row of "b"
        // stays. A new document has nothing before, a deleted one nothing after.
        for (const auto& [mode, key] : was) {
            if (now.count({ mode, key }))
                continue;
            SqliteStatement drop = m_db.statement("DELETE FROM field_index WHERE field_id=?1 AND mode=?2 AND key=?3 "
                                                  "AND path=?4");
            drop.bind(1, f.id).bind(2, mode).bindBlob(3, key).bind(4, documentPath).run();
        }
        for (const auto& [mode, key] : now) {
            if (was.count({ mode, key }))
                continue;
            // The row may already be there from fillSlice, hence OR IGNORE.
            SqliteStatement put = m_db.statement("INSERT OR IGNORE INTO field_index(field_id, mode, key, path) "
                                                 "VALUES(?1, ?2, ?3, ?4)");
            put.bind(1, f.id).bind(2, mode).bindBlob(3, key).bind(4, documentPath).run();
        }
    }
}

void OfflineIndex::indexFor(const QuerySpec& spec)
{
    // Index rows belong to one parent collection, so a query across collections has nothing to
    // register.
    if (spec.isCollectionGroup())
        return;
    const QString collection = spec.parent.toString();
    QList<FieldPath> wanted;
    if (const QueryFilter* driver = equalityDriver(spec))
        wanted.append(driver->field);
    const QList<QueryOrder> orders = spec.effectiveOrders();
    // An order by document id needs no field of its own, as the path already gives it.
    if (!orders.isEmpty() && !orders.first().field.isDocumentId())
        wanted.append(orders.first().field);
    refresh();
    const QList<Field> known = m_fields.value(collection);
    wanted.removeIf([&known](const FieldPath& f) {
        return std::any_of(known.cbegin(), known.cend(), [&f](const Field& k) { return k.field == f; });
    });
    // With nothing to add and the collection already marked, the call ends without a write
    // transaction.
    if (wanted.isEmpty() && answered(collection))
        return;
    SqliteWriteTransaction transaction(m_db);
    SqliteStatement mark = m_db.statement("INSERT OR IGNORE INTO answered_collections(parent) VALUES(?1)");
    mark.bind(1, collection).run();
    // The filter field and the first order field can be the same and then stand in the list twice;
    // UNIQUE(parent, field) with OR IGNORE keeps one row.
    for (const FieldPath& field : std::as_const(wanted)) {
        // Another window may have added it meanwhile: then it fills it, or fillSlice goes on with it.
        SqliteStatement add = m_db.statement("INSERT OR IGNORE INTO indexed_fields(parent, field, filled_to) "
                                             "VALUES(?1, ?2, '')");
        add.bind(1, collection).bind(2, field.canonical()).run();
    }
    transaction.commit();
    // No count is negative, so the next refresh reloads m_fields whatever the table holds.
    m_known = { -1, -1 };
}

bool OfflineIndex::answered(const QString& collectionPath)
{
    SqliteStatement s = m_db.statement("SELECT 1 FROM answered_collections WHERE parent=?1");
    s.bind(1, collectionPath);
    const bool found = s.step();
    s.run();
    return found;
}

// Enters up to the given number of documents for one field and returns true, or false when no
// field is left that it can fill. The rows and the new filled_to are committed together, so a
// slice that is broken off is simply done again from the old place.
bool OfflineIndex::fillSlice(qsizetype documents)
{
    // A plain read first, so that an idle call takes no write transaction. The field is then
    // chosen inside the transaction, as another connection may have moved on in between.
    if (!filling())
        return false;
    SqliteWriteTransaction transaction(m_db);
    qint64 id = 0;
    QString collection;
    std::optional<FieldPath> field;
    QString after;
    {
        SqliteStatement s = m_db.statement("SELECT id, parent, field, filled_to FROM indexed_fields "
                                           "WHERE filled_to IS NOT NULL ORDER BY id");
        // Fields are filled one at a time, lowest id first. field is tested before the step, so
        // the loop ends on the first name that parses.
        while (!field && s.step()) {
            try {
                field = FieldPath::fromCanonical(s.text(2));
            } catch (const CloudError&) {
                continue; // a field of another program version: filled by that one
            }
            id = s.integer(0);
            collection = s.text(1);
            after = s.text(3);
        }
    }
    if (!field)
        return false;
    const auto [low, high] = collectionRange(collection);
    SqliteStatement s = m_db.statement("SELECT path, data FROM documents WHERE path>?1 AND path<?2 AND version<>0 "
                                       "ORDER BY path LIMIT ?3");
    // An empty after means that nothing is entered yet, so the slice starts at the lower end of
    // the collection. Both comparisons are strict, so the last document of the previous slice is
    // not read again.
    s.bind(1, after.isEmpty() ? low : after).bind(2, high).bind(3, qint64(documents));
    SqliteStatement put = m_db.statement("INSERT OR IGNORE INTO field_index(field_id, mode, key, path) "
                                         "VALUES(?1, ?2, ?3, ?4)");
    // Only the top-level field is decoded: for a.b that is a, and keysOf walks down from there.
    const QSet<QByteArray> needed { field->segments().first().toUtf8() };
    qsizetype read = 0;
    QString last;
    while (s.step()) {
        // Rows from subcollections count too, since LIMIT counts them. If 40 of 100 rows lie
        // further down, counting only the other 60 would look like the end of the collection and
        // mark the field filled too early.
        ++read;
        last = s.text(0);
        if (!directlyInside(last, low.size()))
            continue;
        const std::optional<ValueMap> data = ValueCodec::decodeFields(s.blobData(1), s.blobSize(1), needed);
        for (const auto& [mode, key] : keysOf(data, *field)) {
            put.bind(1, id).bind(2, mode).bindBlob(3, key).bind(4, last);
            put.run();
            put.reset();
        }
    }
    SqliteStatement mark = m_db.statement("UPDATE indexed_fields SET filled_to=?2 WHERE id=?1");
    mark.bind(1, id);
    // A full slice may have more behind it, so the last path is kept. After a short one ?2 stays
    // unbound, which SQLite takes as NULL, the mark of a filled field. If the collection ends
    // exactly with a full slice, one more slice reads nothing and sets the mark.
    if (read == documents)
        mark.bind(2, last);
    mark.run();
    transaction.commit();
    return true;
}

bool OfflineIndex::filling()
{
    // Fields whose names do not parse count here as well, so this can stay true after fillSlice
    // has returned false.
    SqliteStatement s = m_db.statement("SELECT 1 FROM indexed_fields WHERE filled_to IS NOT NULL LIMIT 1");
    const bool found = s.step();
    s.run();
    return found;
}

std::optional<qint64> OfflineIndex::idOf(const QString& collectionPath, const FieldPath& field)
{
    for (const Field& f : m_fields.value(collectionPath)) {
        // A field still being filled is passed over, because its rows would miss the documents not
        // yet entered.
        if (f.field == field && f.filled)
            return f.id;
    }
    return std::nullopt;
}

// Tries the lookups in a fixed order: documents named by id, then an equality filter with a filled
// field, then the first order field if filled, and last the whole collection. The result is not
// sorted or cut to the limit here; byOrder may return more than the limit and slack together.
QList<StoredDocument> OfflineIndex::candidates(const QuerySpec& spec, const QueryEngine& engine, int slack)
{
    refresh();
    const QString collection = spec.isCollectionGroup() ? QString() : spec.parent.toString();
    // An equality or In filter on the document id names the paths outright, so they are read one
    // by one. The other filters and the cursor are not tested on this way.
    for (const QueryFilter& f : spec.filters) {
        if (!f.field.isDocumentId() || (f.op != Op::Eq && f.op != Op::In))
            continue;
        QList<StoredDocument> found;
        const ValueList paths = f.op == Op::Eq ? ValueList { f.value } : f.value.toList();
        SqliteStatement get = m_db.statement("SELECT path, data, create_time, update_time, version FROM documents "
                                             "WHERE path=?1 AND version<>0");
        for (const Value& p : paths) {
            get.bind(1, p.toString());
            if (get.step())
                found.append(readDocument(get, 0));
            get.reset();
        }
        return found;
    }
    if (!spec.isCollectionGroup()) {
        if (const QueryFilter* driver = equalityDriver(spec)) {
            if (const std::optional<qint64> id = idOf(collection, driver->field))
                return byKeys(*id, *driver, engine);
        }
        const QueryOrder& first = engine.orders().first();
        if (!first.field.isDocumentId()) {
            if (const std::optional<qint64> id = idOf(collection, first.field))
                return byOrder(*id, spec, engine, slack);
        }
    }
    return wholeCollection(spec, engine);
}

QList<StoredDocument> OfflineIndex::byKeys(qint64 id, const QueryFilter& driver, const QueryEngine& engine)
{
    QList<StoredDocument> found;
    QSet<QString> seen;
    // In SQLite a CROSS JOIN keeps the tables in the order written, so the few index rows of a key
    // lead and each document is fetched by its path.
    SqliteStatement s = m_db.statement("SELECT d.path, d.data, d.create_time, d.update_time, d.version FROM "
                                       "field_index f CROSS JOIN documents d ON d.path=f.path WHERE "
                                       "f.field_id=?1 AND f.mode=?2 AND f.key=?3 AND d.version<>0");
    for (const QByteArray& key : equalityKeys(driver)) {
        s.bind(1, id).bind(2, qint64(equalityMode(driver))).bindBlob(3, key);
        while (s.step()) {
            StoredDocument d = readDocument(s, 0);
            // One document can come up under several keys: with tags ["a", "b"] and both asked
            // for, it has two rows, and seen keeps the first match. matches is needed even though
            // the key fits, as the query may have more filters.
            if (!seen.contains(d.path) && engine.matches(d) && engine.isAfterCursor(d)) {
                seen.insert(d.path);
                found.append(std::move(d));
            }
        }
        s.reset();
    }
    return found;
}

QList<StoredDocument> OfflineIndex::byOrder(qint64 id, const QuerySpec& spec, const QueryEngine& engine, int slack)
{
    const QueryOrder& first = engine.orders().first();
    const IndexKeyRange range = orderKeyRange(spec, first);
    if (range.isEmpty())
        return {};
    // Mode 0 alone is read, which gives each document one row at most. The key and the path run in
    // the same direction, so SQLite can walk the primary key forwards or backwards without
    // sorting.
    const QByteArray sql = first.descending
        ? "SELECT f.key, d.path, d.data, d.create_time, d.update_time, d.version FROM field_index f CROSS JOIN "
          "documents d ON d.path=f.path WHERE f.field_id=?1 AND f.mode=0 AND f.key>=?2 AND f.key<=?3 AND "
          "d.version<>0 ORDER BY f.key DESC, f.path DESC"
        : "SELECT f.key, d.path, d.data, d.create_time, d.update_time, d.version FROM field_index f CROSS JOIN "
          "documents d ON d.path=f.path WHERE f.field_id=?1 AND f.mode=0 AND f.key>=?2 AND f.key<=?3 AND "
          "d.version<>0 ORDER BY f.key ASC, f.path ASC";
    SqliteStatement s = m_db.statement(sql);
    s.bind(1, id).bindBlob(2, range.low).bindBlob(3, range.high);
    // Rows come in the order of the first order field's keys. Past the limit, rows of the same key may still
    // sort before the last one taken (by a later order field or a key cut short), so those are read too.
    const qsizetype enough = spec.limit ? qsizetype(*spec.limit) + slack : -1;
    QList<StoredDocument> collected;
    QByteArray stopKey;
    bool stopping = false;
    while (s.step()) {
        const QByteArray key = s.blob(0);
        // Tested before readDocument, so the row that ends the loop is not decoded.
        if (stopping && key != stopKey)
            break;
        StoredDocument d = readDocument(s, 1);
        if (!engine.matches(d) || !engine.isAfterCursor(d))
            continue;
        collected.append(std::move(d));
        if (!stopping && enough >= 0 && collected.size() >= enough) {
            stopping = true;
            stopKey = key;
        }
    }
    return collected; // the statement is reset when it goes, without reading the rows past the answer
}

QList<StoredDocument> OfflineIndex::wholeCollection(const QuerySpec& spec, const QueryEngine& engine)
{
    QList<StoredDocument> found;
    const auto keep = [&](SqliteStatement& s) {
        while (s.step()) {
            // The path is tested before the document is decoded. Rows of the range that belong to
            // subcollections are sorted out here.
            if (!engine.inScope(s.text(0)))
                continue;
            StoredDocument d = readDocument(s, 0);
            if (engine.matches(d) && engine.isAfterCursor(d))
                found.append(std::move(d));
        }
    };
    if (spec.isCollectionGroup()) {
        // A query across collections has no common path range, so every stored document with a
        // version other than 0 is looked at.
        SqliteStatement s = m_db.statement("SELECT path, data, create_time, update_time, version FROM documents "
                                           "WHERE version<>0");
        keep(s);
        return found;
    }
    const auto [low, high] = collectionRange(spec.parent.toString());
    SqliteStatement s = m_db.statement("SELECT path, data, create_time, update_time, version FROM documents "
                                       "WHERE path>?1 AND path<?2 AND version<>0");
    s.bind(1, low).bind(2, high);
    keep(s);
    return found;
}

} // namespace cloud
