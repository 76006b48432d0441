#pragma once

#include "platform/storage/local_places.h"

#include <QString>
#include <optional>

namespace services {

// The clinic this window is connected to and the account signed in to it; none while nobody is signed in.
std::optional<platform::LocalOwner> currentLocalOwner();

// The signed-in account's own folder in its clinic; while nobody is signed in, the application support folder.
QString ownFolder();
// Files handed to other programs (a shared PDF, a photo or scan on its way to the image host): the signed-in
// account's "tmp", else a "tmp" of the application support folder; the owner's only either way.
QString ownTemporaryFolder();

} // namespace services
