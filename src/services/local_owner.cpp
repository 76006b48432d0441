/*
 * Chooses the folders for local files from who is signed in on the default cloud app, falling back
 * to the shared application folder when nobody is. The owner is worked out afresh on each call, so
 * the answer can change after a sign-in or sign-out.
 */
#include "services/local_owner.h"

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/private_files.h"

#include <QDir>

namespace services {

std::optional<platform::LocalOwner> currentLocalOwner()
{
    const cloud::CloudApp* app = cloud::CloudApp::find();
    if (!app)
        return std::nullopt;
    const std::optional<cloud::User> user = app->directory().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    // The project id is part of the owner, so equal user ids in two projects stay distinct.
    return platform::LocalOwner { app->options().projectId, user->uid };
}

QString ownFolder()
{
    if (const std::optional<platform::LocalOwner> owner = currentLocalOwner())
        return platform::LocalPlaces::accountFolder(*owner);
    return platform::AppFolders::applicationSupport();
}

QString ownTemporaryFolder()
{
    if (const std::optional<platform::LocalOwner> owner = currentLocalOwner())
        return platform::LocalPlaces::temporaryFolder(*owner);
    const QString folder = QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("tmp"));
    platform::PrivateFiles::makeFolder(folder);
    return folder;
}

} // namespace services
