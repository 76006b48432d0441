#pragma once

#include "models/booking.h"

#include <QColor>
#include <QFrame>

class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// One calendar booking: its time in the status colour, the status in capitals, title, duration and notes,
// and a red cancel button for a scheduled booking when the viewer may cancel.
class BookingCard : public QFrame {
    Q_OBJECT
public:
    BookingCard(const models::Booking& booking, bool canCancel, const l10n::AppStrings& strings,
                QWidget* parent = nullptr);

    static QColor statusColor(const QString& status);

    const models::Booking& booking() const { return m_booking; }
    QPushButton* cancelButton() const { return m_cancel; } // none when it offers no cancel

signals:
    void cancelRequested(const models::Booking& booking);

private:
    models::Booking m_booking;
    QPushButton* m_cancel = nullptr;
};

} // namespace widgets
