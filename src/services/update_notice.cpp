/*
 * Decides whether a found update should be announced, by comparing its version with the one last
 * remembered in the preferences. Errors end as a log line and no announcement.
 */
#include "services/update_notice.h"

#include "platform/storage/preference_store.h"
#include "services/update_service.h"

#include <QDebug>

namespace services {
namespace {

const QString kAnnouncedVersionKey = QStringLiteral("update_notice_announced_version");

} // namespace

QCoro::Task<std::optional<AvailableUpdate>> UpdateNotice::updateToAnnounce(std::function<bool()> stillShown)
{
    try {
        const std::optional<AvailableUpdate> update = co_await UpdateService::checkForUpdate();
        if (!update || !stillShown())
            co_return std::nullopt;
        auto& preferences = platform::PreferenceStore::instance();
        // Just the last announced version is kept and compared for equality: after "1.2" was
        // announced, "1.3" is announced and replaces it. If storing fails, the update is still
        // returned and may be announced again later.
        if (preferences.getString(kAnnouncedVersionKey) == update->version)
            co_return std::nullopt;
        // Remembered before the dialog shows: a version is announced at most once, whatever the user answers.
        if (!preferences.setString(kAnnouncedVersionKey, update->version))
            qDebug().noquote() << "[UpdateNotice] remembering failed: the preference store could not be written";
        if (!stillShown())
            co_return std::nullopt;
        co_return update;
    } catch (const std::exception& error) {
        qDebug().noquote() << "[UpdateNotice] skipped: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

} // namespace services
