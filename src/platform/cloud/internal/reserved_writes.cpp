/*
 * Checks a batch of writes against the documents kept for the administrator. It collects the
 * reserved paths, reads the signed-in account's stored users document, and lets the batch pass if
 * its role is admin. Otherwise each reserved path must be the account's own document with no
 * set-up marker stored; the first that is not refuses the whole batch by throwing.
 */
#include "platform/cloud/internal/reserved_writes.h"

#include "platform/cloud/internal/database_core.h"
#include "platform/cloud/internal/server_session.h"

namespace cloud {

namespace {

const QString kReservedUsers = QStringLiteral("users");
const QString kReservedBootstrap = QStringLiteral("clinic_settings/admin_bootstrap");

} // namespace

bool isAdminReserved(const ResourcePath& path)
{
    // users/u1 is reserved, but a deeper path such as users/u1/notes/n1 is not.
    return (path.size() == 2 && path.segments().first() == kReservedUsers) || path.toString() == kReservedBootstrap;
}

QCoro::Task<void> checkReservedWrites(std::shared_ptr<DatabaseCore> core, const QList<Mutation>& mutations)
{
    if (!core->options().databaseUrl.isEmpty() || !core->session())
        co_return;
    const std::optional<QString> uid = core->session()->signedInUid();
    if (!uid)
        co_return;
    // The paths are copied before the first co_await, so the mutations reference is not used after
    // the coroutine has been suspended.
    QList<QString> reserved;
    for (const Mutation& mutation : mutations) {
        if (isAdminReserved(mutation.path))
            reserved.append(mutation.path.toString());
    }
    if (reserved.isEmpty())
        co_return;
    DatabaseBackend& backend = core->backend();
    const QString ownPath = kReservedUsers + QLatin1Char('/') + *uid;
    const std::optional<StoredDocument> own = co_await backend.getDocument(ownPath);
    // The stored role counts, not one that the batch itself would write. A missing document or
    // role is not admin.
    if (own && own->data.value(QStringLiteral("role")) == Value(QStringLiteral("admin")))
        co_return;
    for (const QString& path : std::as_const(reserved)) {
        if (path == ownPath) {
            const std::optional<StoredDocument> marker = co_await backend.getDocument(kReservedBootstrap);
            if (!marker)
                continue; // the first administrator's own record
        }
        throw CloudError(QStringLiteral("permission-denied"),
                         QStringLiteral("Only the clinic's administrator may write %1.").arg(path));
    }
}

} // namespace cloud
