/*
 * Fills a banner with one row per pending reservation request and reports the user's choice
 * through signals. Each setRequests call discards the previous contents and builds the rows again
 * from the list it is given, so no request is kept between calls except the copies held by the
 * button handlers. An empty list hides the banner. Rejecting or confirming only emits the request;
 * the row stays until the owner passes in a new list.
 */
#include "widgets/queue/queue_reservations_banner.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/patients/contact_service.h"
#include "utils/date_helpers.h"
#include "widgets/icon_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

QueueReservationsBanner::QueueReservationsBanner(QWidget* parent) : QFrame(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("reservationsBanner"));
    QColor tint = AppColors::secondary;
    tint.setAlphaF(0.18);
    // HexArgb keeps the alpha in the colour string; the default name() would drop it and paint the
    // tint opaque. The id selector keeps the background off the child labels and buttons.
    setStyleSheet(QStringLiteral("#reservationsBanner { background: %1; border-radius: 6px; }").arg(tint.name(QColor::HexArgb)));
    m_layout->setContentsMargins(12, 8, 12, 8);
    m_layout->setSpacing(6);
    hide();
}

void QueueReservationsBanner::setRequests(const QList<models::ReservationRequest>& requests, const l10n::AppStrings& s)
{
    // Rows are widget items, while the header is a nested layout whose icon and title must be
    // taken out one by one, because deleting a layout does not delete its widgets. deleteLater
    // matters when a click handler leads back here: the clicked button must outlive its own
    // signal.
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        else if (QLayout* inner = item->layout()) {
            while (QLayoutItem* i = inner->takeAt(0)) {
                if (i->widget())
                    i->widget()->deleteLater();
                delete i;
            }
        }
        delete item;
    }
    setVisible(!requests.isEmpty());
    if (requests.isEmpty())
        return;
    setLayoutDirection(s.direction());
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::icon(QStringLiteral("event")).pixmap(20, 20));
    auto* title = new QLabel(s.pendingReservations() + QStringLiteral(" (") + QString::number(requests.size())
                                 + QStringLiteral(")"),
                             this);
    title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    header->addWidget(icon);
    header->addWidget(title, 1);
    m_layout->addLayout(header);
    for (const models::ReservationRequest& r : requests) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(r.patientName, row);
        name->setStyleSheet(QStringLiteral("font-weight: 600;"));
        auto* detail = new QLabel(services::ContactService::shown(r.phone) + QStringLiteral(" · ") + utils::showStoredDay(r.date) + QStringLiteral(" · ")
                                      + s.requestedTime() + QStringLiteral(": ") + r.requestedTimeSlot,
                                  row);
        detail->setStyleSheet(QStringLiteral("font-size: 12px; color: rgba(0,0,0,0.6);"));
        texts->addWidget(name);
        texts->addWidget(detail);
        auto* reject = new QPushButton(s.rejectReservation(), row);
        reject->setProperty("variant", QStringLiteral("text"));
        reject->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
        auto* confirm = new QPushButton(s.confirmReservation(), row);
        // The request is captured by value, since the click comes long after the loop's reference
        // has ended.
        connect(reject, &QPushButton::clicked, this, [this, r] { emit rejectRequested(r); });
        connect(confirm, &QPushButton::clicked, this, [this, r] { emit confirmRequested(r); });
        line->addLayout(texts, 1);
        line->addWidget(reject);
        line->addWidget(confirm);
        m_layout->addWidget(row);
    }
}

} // namespace widgets
