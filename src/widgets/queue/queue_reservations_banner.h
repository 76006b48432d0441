#pragma once

#include "models/reservation_request.h"

#include <QFrame>
#include <functional>

class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

// The pending reservation requests of the patient portal, oldest first, each with reject and confirm. It
// takes no space while there are none.
class QueueReservationsBanner : public QFrame {
    Q_OBJECT
public:
    explicit QueueReservationsBanner(QWidget* parent = nullptr);

    void setRequests(const QList<models::ReservationRequest>& requests, const l10n::AppStrings& strings);

signals:
    void confirmRequested(const models::ReservationRequest& request);
    void rejectRequested(const models::ReservationRequest& request);

private:
    QVBoxLayout* m_layout;
};

} // namespace widgets
