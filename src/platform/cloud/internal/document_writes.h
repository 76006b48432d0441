#pragma once

#include "platform/cloud/internal/mutation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace cloud {

// What a backend has stored of a document when a commit starts.
struct StoredState {
    bool exists = false;
    QByteArray bytes; // the encoded document
    qint64 createTime = 0;
    qint64 rowId = 0; // the backend's own row handle, when it has one
};

// One document a commit changes, with what it was and what it becomes.
struct DocumentWrite {
    enum class Kind { Insert, Update, Delete };

    Kind kind = Kind::Insert;
    QString path;
    QString parent; // collection path
    QString group;  // collection id
    std::optional<ValueMap> original;
    std::optional<ValueMap> current;
    QByteArray bytes; // the encoded new document (Insert, Update)
    StoredState stored;
};

// Applies the mutations in order to what is stored (load is asked once per document, on its first
// mention) and returns the documents that really change, in the order they were first named: a write
// that leaves a document as it was, or a delete of a missing one, is left out. Fails with
// "invalid-argument" when a document would grow past maxDocumentBytes, and with what applyTo throws.
QList<DocumentWrite> planDocumentWrites(const QList<Mutation>& mutations, Timestamp serverTime,
                                        const std::function<StoredState(const QString& path)>& load);

// The same for a commit that needs nothing stored (every mutation is blind, see Mutation::isBlind): one
// write per document, Insert for a document written whole over whatever is there, Delete for one removed
// (whether it exists or not). Nothing when some mutation needs what is stored.
std::optional<QList<DocumentWrite>> planBlindWrites(const QList<Mutation>& mutations);

} // namespace cloud
