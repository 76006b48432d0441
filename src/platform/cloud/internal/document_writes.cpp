/*
 * Folds a commit's mutations into one write per document, so that several mutations of one path
 * become a single change. Each mutation is applied in order, and only the final state is encoded
 * and measured against the size limit. One planner starts from what is stored and drops writes
 * without effect; the other starts from nothing and serves commits that need no read. An error
 * leaves either planner before it returns a single write.
 */
#include "platform/cloud/internal/document_writes.h"

#include "platform/cloud/internal/value_codec.h"

#include <QHash>

namespace cloud {

namespace {

void encode(DocumentWrite& w)
{
    // A deleted document has no bytes and no size to check.
    if (!w.current)
        return;
    w.bytes = ValueCodec::encodeDocument(*w.current);
    if (w.bytes.size() > maxDocumentBytes)
        throw CloudError(QStringLiteral("invalid-argument"),
                         QStringLiteral("The document %1 would exceed %2 bytes.").arg(w.path).arg(maxDocumentBytes));
}

void place(DocumentWrite& w)
{
    const ResourcePath resource = ResourcePath::parse(w.path);
    w.parent = resource.parent().toString();
    w.group = resource.parent().lastSegment();
}

} // namespace

QList<DocumentWrite> planDocumentWrites(const QList<Mutation>& mutations, Timestamp serverTime,
                                        const std::function<StoredState(const QString& path)>& load)
{
    QHash<QString, qsizetype> indexOf;
    QList<DocumentWrite> working;
    for (const Mutation& m : mutations) {
        const QString& path = m.path.toString();
        auto it = indexOf.constFind(path);
        if (it == indexOf.constEnd()) {
            DocumentWrite w;
            w.path = path;
            w.stored = load(path);
            if (w.stored.exists)
                w.original = ValueCodec::decodeDocument(w.stored.bytes.constData(), w.stored.bytes.size());
            w.current = w.original;
            it = indexOf.insert(path, working.size());
            working.append(std::move(w));
        }
        // Fetched by index after the append, since growing the list may move its elements.
        DocumentWrite& w = working[*it];
        w.current = m.applyTo(w.current, serverTime);
    }

    QList<DocumentWrite> writes;
    for (DocumentWrite& w : working) {
        encode(w);
        // Missing before and after, such as a document set and then deleted within the same
        // commit.
        if (!w.original && !w.current)
            continue;
        if (w.original && w.current && w.bytes == w.stored.bytes)
            continue; // unchanged: no new version, nobody is told
        w.kind = !w.original ? DocumentWrite::Kind::Insert
                             : (w.current ? DocumentWrite::Kind::Update : DocumentWrite::Kind::Delete);
        place(w);
        writes.append(std::move(w));
    }
    return writes;
}

std::optional<QList<DocumentWrite>> planBlindWrites(const QList<Mutation>& mutations)
{
    QHash<QString, qsizetype> indexOf;
    QList<DocumentWrite> writes;
    for (const Mutation& m : mutations) {
        // One mutation that needs stored data rules out the whole plan, not just its own document.
        if (!m.isBlind())
            return std::nullopt;
        const QString& path = m.path.toString();
        auto it = indexOf.constFind(path);
        if (it == indexOf.constEnd()) {
            DocumentWrite w;
            w.path = path;
            it = indexOf.insert(path, writes.size());
            writes.append(std::move(w));
        }
        // A blind mutation needs neither earlier data nor server time, so the last one for a path
        // decides: set, then delete, ends as Delete.
        writes[*it].current = m.applyTo(std::nullopt, Timestamp{});
    }
    for (DocumentWrite& w : writes) {
        encode(w);
        w.kind = w.current ? DocumentWrite::Kind::Insert : DocumentWrite::Kind::Delete;
        place(w);
    }
    return writes;
}

} // namespace cloud
