#pragma once

#include "branding/app_colors.h"
#include "models/queue_entry.h"
#include "platform/cloud/database.h"
#include "services/kept_writes_follower.h"

#include <QFrame>
#include <memory>
#include <optional>

class QLabel;
class QTimer;

namespace cloud {
class Subscription;
}
namespace l10n {
class LocaleProvider;
}

namespace widgets {

// Tells the staff that the window lost its link to the clinic's database while work goes on from the local
// cache. Connectivity is judged from a probe document nobody writes: a snapshot served from the cache starts
// a 4-second wait, a snapshot from the server ends it (and the banner). A drop that heals within the wait
// shows nothing. Takes no room while online.
class OfflineBanner : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 4000;
    static constexpr QRgb kOrange = AppColors::kWarningInk;

    // How long a message about work kept during a cut stays (a click takes it away sooner).
    static constexpr int kToldLongMs = 20000;

    // Subscribes at once: hidden while online, the banner would never see a first show. tellsKeptWork:
    // also tells what became of the work the window kept during a cut (one banner of a window does).
    OfflineBanner(cloud::Database database, const l10n::LocaleProvider& locale, QWidget* parent = nullptr,
                  bool tellsKeptWork = true);
    ~OfflineBanner() override;

    bool isOffline() const { return m_offline; }
    bool isWaiting() const;

    // Where one snapshot of the probe was served from; the listener calls it, tests may too.
    void snapshotServed(bool fromCache);
    // Writes kept during a cut were refused by the server when they arrived (their documents' paths): the
    // person is told once, with what was not stored and why.
    void keptWritesRefused(const QStringList& paths);
    // A patient added to the queue here during a cut was already counted that day from another computer:
    // the entry added here was taken off when it landed.
    void keptQueueAddGaveWay(const models::QueueEntry& entry);
    // Portal logins left pending were made once the server was back: their credentials, for the patients,
    // in one notice that waits for nobody.
    void pendingPortalLoginsMade(const QList<services::MadePortalLogin>& logins);

    void retranslate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setOffline(bool offline);

    const l10n::LocaleProvider& m_locale;
    std::unique_ptr<cloud::Subscription> m_subscription;
    std::unique_ptr<cloud::Subscription> m_refusals;
    QTimer* m_timer;
    QLabel* m_icon;
    QLabel* m_text;
    bool m_offline = false;
    bool m_reached = false; // a snapshot came from the server since the window started
    bool m_dressed = false;
};

} // namespace widgets
