#pragma once

#include "services/treatments/treatment_service.h"

#include <QCoroTask>
#include <QDate>
#include <QDialog>
#include <functional>
#include <optional>

class QFrame;
class QScrollArea;
class QLabel;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace screens {

// What the user asked for after a checkout.
enum class AfterCheckout { close, print, nextPatient };

// The next-visit steps the dialog runs; each answers nothing when it was given up or failed.
struct NextVisitSteps {
    std::function<QCoro::Task<std::optional<std::pair<QDate, QString>>>()> book;
    std::function<QCoro::Task<std::optional<QDate>>(QString bookingId, QDate date)> edit;
    std::function<QCoro::Task<bool>(QString bookingId)> cancel;
};

// What one checkout stored: total due, paid and left, with the next visit booked, moved or cancelled in place.
// Only its own buttons close it.
class CheckoutSuccessDialog : public QDialog {
    Q_OBJECT
public:
    CheckoutSuccessDialog(const l10n::AppStrings& strings, const QString& currency, const QString& patientName,
                          const services::QuickCheckoutResult& result, NextVisitSteps steps,
                          QWidget* parent = nullptr);

    AfterCheckout answer() const { return m_answer; }
    bool isWorking() const { return m_working; }
    std::optional<QDate> bookedDate() const { return m_bookedDate; }
    QStringList lineTexts() const;
    QPushButton* nextScheduleButton() const { return m_book; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* cancelButton() const { return m_cancelBooking; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* nextPatientButton() const { return m_next; }

    QCoro::Task<void> book();
    QCoro::Task<void> editBooking();
    QCoro::Task<void> cancelBooking();

public slots:
    void reject() override; // only the dialog's own buttons close it

private:
    void finish(AfterCheckout answer);
    void refresh();

    const l10n::AppStrings& m_strings;
    NextVisitSteps m_steps;
    AfterCheckout m_answer = AfterCheckout::close;
    bool m_working = false;
    std::optional<QDate> m_bookedDate;
    QString m_bookingId;
    QList<QLabel*> m_lines;
    QPushButton* m_book;
    QFrame* m_booked;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_bookedText;
    QPushButton* m_edit;
    QPushButton* m_cancelBooking;
    QPushButton* m_close;
    QPushButton* m_print;
    QPushButton* m_next;
};

} // namespace screens
