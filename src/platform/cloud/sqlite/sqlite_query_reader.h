#pragma once

#include "platform/cloud/field_path.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/stored_document.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace cloud {

class QueryEngine;
class SqliteConnection;
class SqliteDecodedDocuments;

// Whose index rows a query reads: a collection's, or a collection group's.
struct SqliteIndexScope {
    int kind; // 0: collection, 1: collection group
    const char* column; // the documents' column: "parent" or "grp"
    QString value;
};

namespace sqlite_index {
// The index mode of a pair's rows (an equality field and an order field kept together).
inline constexpr int pairMode = 2;
// A pair row's key starts with the equality key, length first, so all rows of one equality value form
// one range ordered by the order field's key.
QByteArray pairPrefix(const QByteArray& equalityKey);
// The name a backend caches an indexed field (or pair) of a scope under.
QString cacheKey(const SqliteIndexScope& scope, const FieldPath& field, const FieldPath* orderField);
} // namespace sqlite_index

// Answers reads from one connection to the embedded file: documents by path, queries through the field
// index and counts. It keeps no state of its own beyond the connection and decoded documents it is given,
// so one reader serves the window's thread and another, on its own connection, a worker thread.
class SqliteQueryReader {
public:
    // The id a field (or pair) is indexed under in the scope, once it is filled; otherwise it throws (what
    // it throws is the caller's: the reader lets it pass).
    using IndexOf = std::function<qint64(const SqliteIndexScope&, const FieldPath& field, const FieldPath* orderField)>;

    SqliteQueryReader(SqliteConnection& db, SqliteDecodedDocuments& decoded, IndexOf indexOf);

    std::optional<StoredDocument> readDocument(const QString& path);
    // The documents at these paths that exist; with fields, only those top-level fields are decoded.
    QList<StoredDocument> readDocuments(const QStringList& paths, const QStringList& fields);
    QList<StoredDocument> answerQuery(const QuerySpec& spec);
    qint64 answerCount(const QuerySpec& spec);

    static SqliteIndexScope scopeOf(const QuerySpec& spec);

private:
    QList<StoredDocument> queryByIndexEquality(const QuerySpec& spec, const QueryEngine& engine);
    QList<StoredDocument> queryByOrder(
        const QuerySpec& spec, const QueryEngine& engine, const QueryFilter* equality = nullptr);
    QList<StoredDocument> queryByPath(const QuerySpec& spec, const QueryEngine& engine);

    SqliteConnection& m_db;
    SqliteDecodedDocuments& m_decoded;
    IndexOf m_indexOf;
};

} // namespace cloud
