#pragma once

#include "platform/cloud/field_path.h"
#include "platform/cloud/internal/query_engine.h"
#include "platform/cloud/internal/query_spec.h"
#include "platform/cloud/internal/stored_document.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace cloud {

class SqliteConnection;
class SqliteStatement;

// The field index of the offline copy: for each collection, the fields its queries look documents up by
// (the equality field and the first order field of every query the server answered here), so that a
// query asked for the first time while the server is out of reach reads only the documents it may
// answer, as the server's own index would. Every window of the person keeps it up to date in the same
// file; the documents' rows decide (through the query engine) what the answer is.
class OfflineIndex {
public:
    explicit OfflineIndex(SqliteConnection& db);

    static void createTables(SqliteConnection& db);
    // path, data, create_time, update_time, version from column `first` on.
    static StoredDocument readDocument(const SqliteStatement& s, int first);

    // Reads the indexed fields again when another window added some: first thing in a write transaction
    // that changes documents.
    void refresh();
    // Within that transaction: whether the document's collection has indexed fields (its previous data
    // is then needed), and its rows following a change (nothing: gone or known missing).
    bool indexes(const QString& documentPath);
    void follow(
        const QString& documentPath, const std::optional<ValueMap>& before, const std::optional<ValueMap>& after);

    // The fields this query looks up by are followed from now on and filled by fillSlice (queries are looked
    // up by them once filled), and the collection counts as answered here.
    void indexFor(const QuerySpec& spec);
    // Enters up to this many kept documents of a field still filling, in one write transaction (a write of
    // another connection waits for one slice, never for a whole collection); false when none was filling.
    bool fillSlice(qsizetype documents);
    bool filling();
    // Whether any query of the collection was answered here: only then does what is kept speak for it.
    bool answered(const QString& collectionPath);

    // The kept documents of the query's collection that may answer it (a superset of the answer before
    // the pending writes; `slack`: how many more than the limit to read, for the pending writes that may
    // take places away).
    QList<StoredDocument> candidates(const QuerySpec& spec, const QueryEngine& engine, int slack);

private:
    struct Field {
        qint64 id = 0;
        FieldPath field;
        bool filled = true;
    };
    std::optional<qint64> idOf(const QString& collectionPath, const FieldPath& field);
    QList<StoredDocument> byKeys(qint64 id, const QueryFilter& driver, const QueryEngine& engine);
    QList<StoredDocument> byOrder(qint64 id, const QuerySpec& spec, const QueryEngine& engine, int slack);
    QList<StoredDocument> wholeCollection(const QuerySpec& spec, const QueryEngine& engine);

    SqliteConnection& m_db;
    QHash<QString, QList<Field>> m_fields; // by collection path
    std::pair<qint64, qint64> m_known { -1, -1 }; // how many fields m_fields holds, and how many of them fill
};

} // namespace cloud
