#include "platform/cloud/postgres/pg_change_notice.h"

#include "platform/cloud/internal/value_codec.h"

#include <QList>

namespace cloud {

namespace {

// A document a notice carries: its path alone when it was removed, else path, version, creation and
// update times and the stored form in base64. nullopt when the item does not read (it is then read).
std::optional<std::optional<StoredDocument>> carriedDocument(const QString& path, const QList<QByteArray>& fields)
{
    if (fields.size() == 1)
        return std::optional<StoredDocument>{};
    if (fields.size() != 5)
        return std::nullopt;
    StoredDocument document;
    document.path = path;
    bool versionOk = false;
    bool createdOk = false;
    bool updatedOk = false;
    document.version = fields.at(1).toLongLong(&versionOk);
    document.createTime = Timestamp{fields.at(2).toLongLong(&createdOk)};
    document.updateTime = Timestamp{fields.at(3).toLongLong(&updatedOk)};
    const QByteArray::FromBase64Result data = QByteArray::fromBase64Encoding(fields.at(4), QByteArray::AbortOnBase64DecodingErrors);
    if (!versionOk || !createdOk || !updatedOk || !data)
        return std::nullopt;
    try {
        document.data = ValueCodec::decodeDocument(data.decoded.constData(), data.decoded.size());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return std::optional<StoredDocument>(std::move(document));
}

} // namespace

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
    for (const QByteArray& item : parts.at(2).split('\x1f')) {
        const QList<QByteArray> fields = kind == "D" ? item.split('\x1d') : QList<QByteArray>{item};
        const QString path = QString::fromUtf8(fields.first());
        if (path.isEmpty())
            continue;
        if (kind != "c") {
            const QString parent = path.left(path.lastIndexOf(QLatin1Char('/')));
            notice.changes.addDocument(path, parent, parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1));
            if (kind == "D") {
                if (std::optional<std::optional<StoredDocument>> carried = carriedDocument(path, fields))
                    notice.changes.carried.insert(path, std::move(*carried));
            }
        } else {
            notice.changes.add(path, path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
        }
    }
    return notice;
}

QString PgCarriedRules::ruleKey(const QString& documentPath)
{
    static const QString settings = QStringLiteral("clinic_settings/");
    if (documentPath.startsWith(settings) && documentPath.indexOf(QLatin1Char('/'), settings.size()) < 0)
        return documentPath;
    const qsizetype last = documentPath.lastIndexOf(QLatin1Char('/'));
    if (last <= 0)
        return QString();
    return documentPath.left(last).section(QLatin1Char('/'), -1);
}

void PgCarriedRules::keepBelieved(ChangeSet& changes) const
{
    for (auto it = changes.carried.begin(); it != changes.carried.end();) {
        auto rule = m_rules.constFind(ruleKey(it.key()));
        if (rule == m_rules.constEnd())
            rule = m_rules.constFind(QStringLiteral("*"));
        const bool believed = rule != m_rules.constEnd() && (it.value() ? rule->changes : rule->removals);
        if (believed)
            ++it;
        else
            it = changes.carried.erase(it);
    }
}

bool PgChangeSequence::follows(qint64 number)
{
    const bool next = !m_last || number == *m_last + 1;
    m_last = number;
    return next;
}

} // namespace cloud
