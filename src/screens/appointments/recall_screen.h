#pragma once

#include "models/app_user.h"
#include "models/booking.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QSet>
#include <QWidget>

class QLabel;
class QPushButton;

namespace l10n {
class LocaleProvider;
}
namespace services {
class ChangeFollower;
}
namespace widgets {
class CardListView;
}

namespace screens {

// The follow-ups due on one day (today at first), for the front desk to work off: into today's queue, a
// reminder through the messaging application, or marked done. Each action takes its card away once its write
// succeeded; a follow-up written in any window or computer shows without Refresh.
class RecallScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOneLineFrom = 560;

    RecallScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                 QWidget* parent = nullptr);

    QDate day() const { return m_day; }
    const QList<models::Booking>& followUps() const { return m_followUps; }
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }
    bool isBusy(const QString& bookingId) const { return m_busy.contains(bookingId); }
    QPushButton* todayButton() const { return m_todayButton; }
    QPushButton* dayButton() const { return m_dayButton; }

    // The flows behind the buttons, awaitable for tests. quiet: read again after a write made elsewhere, the
    // list shown staying until the answer replaces it.
    QCoro::Task<void> load(bool quiet = false);
    void showDay(QDate day);
    QCoro::Task<void> addToQueue(models::Booking followUp);
    void sendReminder(const models::Booking& followUp);
    QCoro::Task<void> markDone(models::Booking followUp);

    static QString nameOf(const models::Booking& followUp);

private:
    void buildUi();
    void showList();
    void setBusy(const QString& id, bool busy);
    void removeFollowUp(const QString& id);
    QWidget* cardFor(const models::Booking& followUp);
    void followDay();

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    QDate m_day;
    QList<models::Booking> m_followUps;
    bool m_loading = true;
    bool m_failed = false;
    QSet<QString> m_busy;
    int m_generation = 0;
    services::ChangeFollower* m_follower = nullptr;

    QWidget* m_ui = nullptr;
    QPushButton* m_todayButton = nullptr;
    QPushButton* m_dayButton = nullptr;
    widgets::CardListView* m_list = nullptr;
};

} // namespace screens
