#include "platform/cloud/internal/document_writes.h"

#include "platform/cloud/internal/value_codec.h"

#include <QHash>

namespace cloud {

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
        DocumentWrite& w = working[*it];
        w.current = m.applyTo(w.current, serverTime);
    }

    QList<DocumentWrite> writes;
    for (DocumentWrite& w : working) {
        if (w.current) {
            w.bytes = ValueCodec::encodeDocument(*w.current);
            if (w.bytes.size() > maxDocumentBytes)
                throw CloudError(QStringLiteral("invalid-argument"),
                                 QStringLiteral("The document %1 would exceed %2 bytes.")
                                     .arg(w.path)
                                     .arg(maxDocumentBytes));
        }
        if (!w.original && !w.current)
            continue;
        if (w.original && w.current && w.bytes == w.stored.bytes)
            continue; // unchanged: no new version, nobody is told
        w.kind = !w.original ? DocumentWrite::Kind::Insert
                             : (w.current ? DocumentWrite::Kind::Update : DocumentWrite::Kind::Delete);
        const ResourcePath resource = ResourcePath::parse(w.path);
        w.parent = resource.parent().toString();
        w.group = resource.parent().lastSegment();
        writes.append(std::move(w));
    }
    return writes;
}

} // namespace cloud
