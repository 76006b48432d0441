#include "widgets/offline_banner.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "services/connectivity_watch.h"
#include "services/kept_writes_follower.h"
#include "utils/date_helpers.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/patients/portal_logins_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace widgets {

OfflineBanner::OfflineBanner(
    cloud::Database database, const l10n::LocaleProvider& locale, QWidget* parent, bool tellsKeptWork)
    : QFrame(parent), m_locale(locale), m_timer(new QTimer(this)), m_icon(new QLabel(this)),
      m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("offlineBanner"));
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDelayMs);
    connect(m_timer, &QTimer::timeout, this, [this] { setOffline(true); });

    m_text->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    retranslate();
    connect(&locale, &l10n::LocaleProvider::changed, this, &OfflineBanner::retranslate);
    if (database.isValid()) {
        const services::ConnectivityWatch watch(database);
        m_subscription = watch.servedFromCache().listen([this](const bool& fromCache) { snapshotServed(fromCache); });
        if (tellsKeptWork) {
            m_refusals = watch.refusedKeptWrites().listen(
                [this](const QStringList& paths) { keptWritesRefused(paths); });
            const services::KeptWritesFollower& follower = services::KeptWritesFollower::instance();
            connect(&follower, &services::KeptWritesFollower::queueAddGaveWay, this,
                    &OfflineBanner::keptQueueAddGaveWay);
            connect(&follower, &services::KeptWritesFollower::portalLoginsMade, this,
                    &OfflineBanner::pendingPortalLoginsMade);
        }
    }
    // Takes no room until the connection is judged lost.
    setVisible(false);
}

OfflineBanner::~OfflineBanner() = default;

// The look is put on as the banner first shows: most windows never show it, and styling it was a part of every
// screen's opening.
void OfflineBanner::showEvent(QShowEvent* event)
{
    if (!m_dressed) {
        m_dressed = true;
        const QColor orange = QColor::fromRgba(kOrange);
        setStyleSheet(QStringLiteral("#offlineBanner { background: %1; }")
                          .arg(AppColors::withOpacity(orange, 0.18).name(QColor::HexArgb)));
        m_icon->setPixmap(IconProvider::icon(QStringLiteral("cloud_off"), orange, 16).pixmap(16, 16));
        QFont font = m_text->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        m_text->setFont(font);
        QPalette palette = m_text->palette();
        palette.setColor(QPalette::WindowText, AppColors::onSurface);
        m_text->setPalette(palette);
    }
    QFrame::showEvent(event);
}

bool OfflineBanner::isWaiting() const
{
    return m_timer->isActive();
}

void OfflineBanner::retranslate()
{
    m_text->setText(m_locale.strings().offlineBanner());
}

void OfflineBanner::snapshotServed(bool fromCache)
{
    if (fromCache) {
        // A window that never reached the server (started during a cut) says so at once; a drop after that
        // waits, so that one that heals within the wait shows nothing.
        if (!m_reached) {
            setOffline(true);
            return;
        }
        m_timer->start(); // replaces a pending wait, never adds a second one
        return;
    }
    m_reached = true;
    m_timer->stop();
    if (m_offline)
        setOffline(false);
}

void OfflineBanner::keptWritesRefused(const QStringList& paths)
{
    // Work the banner said would sync did not: told once per sending, over the window (the banner itself
    // may be hidden by then), with what it was and why it was not stored.
    const l10n::AppStrings& s = m_locale.strings();
    QStringList kinds;
    for (const QString& path : paths) {
        const QStringList segments = path.split(QLatin1Char('/'));
        const QString collection = segments.value(segments.size() >= 3 ? segments.size() - 2 : 0);
        QString kind;
        if (collection == QLatin1String("patients"))
            kind = s.keptKindPatients();
        else if (collection == QLatin1String("queue") || collection == QLatin1String("public_schedule"))
            kind = s.keptKindQueue();
        else if (collection == QLatin1String("payments"))
            kind = s.keptKindPayments();
        else if (collection == QLatin1String("visits") || collection == QLatin1String("items"))
            kind = s.keptKindVisits();
        else
            kind = s.keptKindOther();
        if (!kinds.contains(kind))
            kinds.append(kind);
    }
    if (kinds.isEmpty())
        kinds.append(s.keptKindOther());
    MessageBar::showError(window(), s.keptWritesRefused(kinds.join(s.direction() == Qt::RightToLeft
                                                                       ? QStringLiteral("، ")
                                                                       : QStringLiteral(", "))),
                          kToldLongMs);
}

void OfflineBanner::keptQueueAddGaveWay(const models::QueueEntry& entry)
{
    const QDate day = QDate::fromString(entry.date, QStringLiteral("yyyy-MM-dd"));
    const QString text = m_locale.strings().keptQueueAddGaveWay(entry.patientName, utils::showDay(day));
    // Long enough to be read at a busy desk, not for good: a click takes it away sooner.
    MessageBar::showError(window(), text, kToldLongMs);
}

void OfflineBanner::pendingPortalLoginsMade(const QList<services::MadePortalLogin>& logins)
{
    PortalLoginsNotice::showFor(window(), m_locale.strings(), logins);
}

void OfflineBanner::setOffline(bool offline)
{
    m_offline = offline;
    setVisible(offline);
}

} // namespace widgets
