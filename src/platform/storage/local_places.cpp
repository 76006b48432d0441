/*
 * Builds the folder paths and preference keys that keep clinics and accounts apart. Each folder
 * function starts from the one above it, so asking for an account's temporary folder also makes
 * the account and clinic folders. Folders and keys take their names from the same two functions,
 * so an id reads the same in both.
 */
#include "platform/storage/local_places.h"

#include "platform/storage/app_folders.h"
#include "platform/storage/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>

namespace platform {
namespace {

QString madePrivate(const QString& path)
{
    PrivateFiles::makeFolder(path);
    return path;
}

// A project id is checked to be a plain name before any app is made with it; one that is not (an empty id)
// still never leaves the clinics folder.
QString projectName(const QString& projectId)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]*$"));
    if (plain.match(projectId).hasMatch())
        return projectId;
    // The plain pattern allows no leading underscore, so this name never meets a real project's:
    // "north-1" stays as it is, "a/b" becomes "_" and 32 hex digits.
    return QStringLiteral("_") + LocalPlaces::accountName(projectId);
}

} // namespace

QString LocalPlaces::accountName(const QString& uid)
{
    // The 32 hex digits are the first 16 bytes of the digest. Another length or hash would leave
    // existing folders and preferences unfound.
    return QString::fromLatin1(QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString LocalPlaces::clinicPreference(const QString& projectId, const QString& key)
{
    return QStringLiteral("clinics.") + projectName(projectId) + QLatin1Char('.') + key;
}

QString LocalPlaces::accountPreference(const LocalOwner& owner, const QString& key)
{
    return clinicPreference(owner.projectId, accountName(owner.uid) + QLatin1Char('.') + key);
}

QString LocalPlaces::clinicFolder(const QString& projectId)
{
    const QString clinics = madePrivate(QDir(AppFolders::applicationSupport()).filePath(QStringLiteral("clinics")));
    return madePrivate(QDir(clinics).filePath(projectName(projectId)));
}

QString LocalPlaces::accountFolder(const LocalOwner& owner)
{
    const QString accounts = madePrivate(QDir(clinicFolder(owner.projectId)).filePath(QStringLiteral("accounts")));
    return madePrivate(QDir(accounts).filePath(accountName(owner.uid)));
}

QString LocalPlaces::temporaryFolder(const LocalOwner& owner)
{
    return madePrivate(QDir(accountFolder(owner)).filePath(QStringLiteral("tmp")));
}

} // namespace platform
