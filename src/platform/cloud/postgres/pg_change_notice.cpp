#include "platform/cloud/postgres/pg_change_notice.h"

#include <QList>

namespace cloud {

std::optional<PgChangeNotice> PgChangeNotice::parse(const QByteArray& payload)
{
    PgChangeNotice notice;
    if (payload == "moved") {
        notice.moved = true;
        return notice;
    }
    const QList<QByteArray> parts = payload.split('\x1e');
    if (parts.size() < 2)
        return std::nullopt;
    bool ok = false;
    notice.number = parts.at(0).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const QByteArray& kind = parts.at(1);
    if (kind == "*" || parts.size() != 3 || (kind != "d" && kind != "D" && kind != "c")) {
        notice.changes.everything = true;
        return notice;
    }
    // A notice is a hint: whatever document it claims to carry ("D", from servers of earlier versions) is
    // named only, to be read. Anyone who hears the channel can send on it.
    for (const QByteArray& item : parts.at(2).split('\x1f')) {
        const qsizetype fields = item.indexOf('\x1d');
        const QString path = QString::fromUtf8(fields < 0 ? item : item.left(fields));
        if (path.isEmpty())
            continue;
        if (kind != "c") {
            const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
            notice.changes.addDocument(path, parent, parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1));
        } else {
            notice.changes.add(path, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        }
    }
    return notice;
}

bool PgChangeSequence::follows(qint64 number)
{
    const bool next = !m_last || number == *m_last + 1;
    m_last = number;
    return next;
}

} // namespace cloud
