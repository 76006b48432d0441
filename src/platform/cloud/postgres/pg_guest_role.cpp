/*
 * Turns a connection address into a fixed-length role name by hashing the database name libpq
 * finds in it.
 */
#include "platform/cloud/postgres/pg_guest_role.h"

#include <QCryptographicHash>
#include <libpq-fe.h>

namespace cloud {

QString pgGuestRole(const QString& url)
{
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), nullptr);
    if (!options)
        return {};
    QByteArray database;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (option->val && qstrcmp(option->keyword, "dbname") == 0)
            database = option->val;
    }
    // The assignment above copied the value, so it outlives the options.
    PQconninfoFree(options);
    if (database.isEmpty())
        return {};
    const QByteArray digest = QCryptographicHash::hash(database, QCryptographicHash::Sha256);
    // 9 characters plus 40 hex digits make 49, within PostgreSQL's default 63-byte limit on names.
    return QStringLiteral("orvane_g_") + QString::fromLatin1(digest.toHex().left(40));
}

} // namespace cloud
