/*
 * Stores a patient's cart and unpaid treatments as one checkout, then opens a success dialog and
 * carries out what was answered there. The save, full and part payments differ only in the amount
 * and the plan choice they pass, and all run through checkout(), which settles the doctor, copies
 * what it needs, stores, empties the cart, updates the monthly plan and reads the balance again.
 * The dialog books, moves or cancels the next visit through callbacks into this screen. m_busy is
 * held from the moment the doctor is known until the end. Where a coroutine touches the screen
 * after a wait, it first checks a QPointer to it, since the screen may be gone by then.
 */
#include "screens/procedures/quick_procedure_screen.h"

#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "models/booking.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "utils/clock.h"
#include "widgets/appointments/follow_up_date_picker.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/money/procedure_receipt.h"
#include "widgets/owned_dialog.h"
#include "widgets/single_choice_dialog.h"

#include <QButtonGroup>
#include <QDebug>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using models::Treatment;

namespace screens {

namespace {

// The doctor credited with a receptionist's checkout, among several; dismissing it gives up the checkout.
std::optional<models::AppUser> askWorkingDoctor(QWidget* parent, const l10n::AppStrings& s,
                                                const QList<models::AppUser>& doctors)
{
    QStringList labels;
    // Labels follow the order of the doctors, so the index that comes back picks the same entry in
    // both lists.
    for (const models::AppUser& doctor : doctors)
        labels << doctor.displayName;
    const std::optional<int> taken = widgets::askSingleChoice(
        parent, s.chooseDoctor(), labels, 0, s.direction(), QStringLiteral("workingDoctorDialog"));
    if (!taken)
        return std::nullopt;
    return doctors.at(*taken);
}

} // namespace

// Gives the id and name the new treatments are credited to. A doctor is credited himself, a lone
// doctor is taken without asking, and several lead to the dialog. An empty optional stops the
// checkout, while a pair of empty strings is still an answer and lets it go on.
QCoro::Task<std::optional<std::pair<QString, QString>>> QuickProcedureScreen::workingDoctor()
{
    if (m_user.isDoctor())
        co_return std::make_pair(m_user.id, m_user.displayName);
    const QPointer<QuickProcedureScreen> self(this);
    // Normally loadDoctorCount() has already filled the list; this reads it only when that has not
    // succeeded yet.
    if (!m_doctorsLoaded) {
        const services::AuthService auth(cloud::UserDirectory(), m_database, nullptr);
        try {
            const QList<models::AppUser> doctors = co_await auth.getPractisingDoctors();
            if (!self)
                co_return std::nullopt;
            m_doctors = doctors;
            m_doctorsLoaded = true;
        } catch (...) {
            // A failed read leaves m_doctorsLoaded false, so the next checkout tries again, while
            // this one goes on with the list as it stands.
            if (!self)
                co_return std::nullopt;
        }
    }
    if (m_doctors.isEmpty())
        co_return std::make_pair(QString(), QString());
    if (m_doctors.size() == 1)
        co_return std::make_pair(m_doctors.first().id, m_doctors.first().displayName);
    const std::optional<models::AppUser> chosen = askWorkingDoctor(this, strings(), m_doctors);
    if (!self || !chosen)
        co_return std::nullopt;
    co_return std::make_pair(chosen->id, chosen->displayName);
}

QCoro::Task<void> QuickProcedureScreen::saveOnly()
{
    // No plan choice goes along, so the monthly plan step is skipped as well.
    co_await checkout(0);
}

QCoro::Task<void> QuickProcedureScreen::payFull()
{
    // The amount is fixed before checkout() starts waiting, from the same sum that
    // refreshButtons() prints as the total.
    const double amount = combinedTotal();
    co_await checkout(amount);
}

QCoro::Task<void> QuickProcedureScreen::payPart()
{
    // The patient is dereferenced below, so this check has to come before the dialog is built.
    if (!m_patient || m_busy)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    const std::optional<widgets::CollectTotalResult> answer = widgets::showCollectTotalDialog(
        this, strings(), !doctorId().has_value(), m_currency, m_patient->fullName, m_plan, combinedTotal());
    if (self && answer)
        co_await checkout(answer->amount, answer);
}

// Needs something to store or to settle: an empty cart is accepted as long as unpaid treatments
// exist. It refuses while the balance is loading or has failed, because m_unpaid then does not
// tell what is owed.
QCoro::Task<void> QuickProcedureScreen::checkout(double amount, std::optional<widgets::CollectTotalResult> choice)
{
    if (!m_patient || (m_cart.isEmpty() && m_unpaid.isEmpty()) || m_busy || m_balanceLoading || m_balanceFailed)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    const std::optional<std::pair<QString, QString>> doctor = co_await workingDoctor();
    // The state is checked again because the wait for the doctor came before m_busy was set: the
    // patient may have been dropped or another checkout may have got ahead meanwhile.
    if (!self || !doctor || !m_patient || m_busy)
        co_return;
    // From here the cart edits and changePatient() turn back at once, so the cart cannot drift
    // from what is being stored.
    m_busy = true;
    refresh();

    const models::Patient patient = *m_patient;
    // The plan as it was before this checkout; loadBalance() overwrites m_plan later, and
    // applyPlanChoice() has to compare with the old one.
    const std::optional<models::InstallmentPlan> loadedPlan = m_plan;
    const bool scoped = doctorId().has_value();
    const QDateTime started = QDateTime::currentDateTime();
    QList<Treatment> newLines;
    services::QuickCheckoutIds ids;
    for (const CheckoutLine& line : std::as_const(m_cart)) {
        Treatment t;
        t.patientId = patient.id;
        t.procedureCode = line.procedure.code;
        t.procedureName = line.procedure.name;
        t.price = line.unitPrice;
        t.currency = m_currency;
        t.doctorName = doctor->second;
        if (line.tooth)
            t.toothNumbers = {*line.tooth};
        t.status = models::TreatmentStatus::planned;
        t.doctorId = doctor->first;
        t.plannedAt = started;
        newLines << t;
        // Ids run parallel to newLines: the id at index 2 belongs to the treatment at index 2.
        ids.treatmentIds << line.treatmentId;
    }
    // Drawn at the first attempt and kept after a failure, so a second attempt sends the same
    // payment id along with the same treatment ids.
    if (!m_checkoutPaymentId)
        m_checkoutPaymentId = m_treatmentService.newPaymentId();
    ids.paymentId = *m_checkoutPaymentId;

    // Locals live in the coroutine frame and outlast the screen, so the call below reads no member
    // of a screen closed meanwhile.
    const services::TreatmentService service = m_treatmentService;
    const QList<Treatment> oldTreatments = m_unpaid;
    const QString userId = m_user.id;
    const QString userName = m_user.displayName;
    const QString currency = m_currency;
    const QString patientId = patient.id;
    const QString patientName = patient.fullName;
    const std::optional<services::QuickCheckoutIds> givenIds = ids;
    services::QuickCheckoutResult result;
    try {
        result = co_await service.recordQuickCheckout(userId, userName, currency, newLines, oldTreatments, amount,
                                                      patientId, patientName, givenIds);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] checkout failed: ")
                                  + services::failureText(std::current_exception());
        if (!self)
            co_return;
        // The cart and its ids stay: trying again stores nothing twice.
        m_busy = false;
        refresh();
        widgets::MessageBar::showInfo(this, services::failureMessage(std::current_exception(), strings()));
        co_return;
    }
    if (!self)
        co_return;
    // Stored: the cart goes at once, so no later step can leave it to be stored again.
    m_cart.clear();
    // The payment id goes with its cart; kept, it would be sent again with the next, different
    // checkout.
    m_checkoutPaymentId.reset();
    m_chosenTooth.reset();
    // m_unpaid still shows the debts from before the checkout. m_busy stays set, which keeps the
    // pay buttons off until the balance has been read again or cleared.
    refresh();

    // The payment is already stored when the plan step fails, so the error is kept back and shown
    // after the success dialog instead of ending the checkout.
    std::exception_ptr planFailure;
    if (choice && !scoped) {
        try {
            co_await applyPlanChoice(*choice, result, patient, loadedPlan);
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[quick_procedure] monthly plan update failed: ")
                                      + services::failureText(std::current_exception());
            planFailure = std::current_exception();
        }
        if (!self)
            co_return;
    }

    const QString workingDoctorId = doctor->first;
    NextVisitSteps steps;
    // Patient and doctor id are captured by value, so the visit is booked for those of this
    // checkout whatever m_patient holds by then.
    steps.book = [self, patient, workingDoctorId]() -> QCoro::Task<std::optional<std::pair<QDate, QString>>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->scheduleNext(patient, workingDoctorId);
    };
    // By-value parameters are copied into the coroutine frame and stay valid across its waits.
    steps.edit = [self](QString id, QDate date) -> QCoro::Task<std::optional<QDate>> {
        if (!self)
            co_return std::nullopt;
        co_return co_await self->editNextSchedule(id, date);
    };
    steps.cancel = [self](QString id) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->cancelNextSchedule(id);
    };
    auto* dialog = new CheckoutSuccessDialog(strings(), currency, patient.fullName, result, steps, this);
    // A dialog that yields no answer counts as closed: nothing is printed and the patient stays.
    const AfterCheckout answer = widgets::execOwnedDialog(dialog, [](CheckoutSuccessDialog* d) {
        return std::optional<AfterCheckout>(d->answer());
    }).value_or(AfterCheckout::close);
    if (!self)
        co_return;
    if (planFailure)
        widgets::MessageBar::showError(this, services::failureMessage(planFailure, strings()));
    if (answer == AfterCheckout::nextPatient) {
        clearPatientData();
        m_patient.reset();
        refresh();
    }
    if (answer == AfterCheckout::print) {
        co_await printReceipt(result, patient);
        if (!self)
            co_return;
    }
    // Unpaid treatments, account and plan all changed with the checkout, so a patient who stays on
    // screen is read again before m_busy is released.
    if (answer != AfterCheckout::nextPatient && m_patient)
        co_await loadBalance();
    if (!self)
        co_return;
    m_busy = false;
    refresh();
}

// Brings the monthly plan in line with the answer of the part payment dialog. What is left is the
// total due less the paid amount, never below zero: 300 due and 120 paid leave 180. Parameters are
// by value and members are copied before the waits, so it touches no member afterwards.
QCoro::Task<void> QuickProcedureScreen::applyPlanChoice(widgets::CollectTotalResult choice,
                                                        services::QuickCheckoutResult result, models::Patient patient,
                                                        std::optional<models::InstallmentPlan> loadedPlan)
{
    const double rest = std::max(0.0, result.totalDue - result.paid);
    const services::TreatmentService service = m_treatmentService;
    const QString currency = m_currency;
    const QString userId = m_user.id;
    const QString patientId = patient.id;
    if (choice.planMonths) {
        const bool open = loadedPlan && !loadedPlan->closedAt && loadedPlan->months > 0;
        // The checkout already counted the payment towards a plan kept at the months it has left.
        if (open && *choice.planMonths == choice.monthsLeftAfter)
            co_return;
        const int months = *choice.planMonths;
        co_await service.setPlanMonths(patientId, currency, months, userId, rest);
    } else if (loadedPlan && rest > 0) {
        // Reached when no months were chosen, a plan was loaded and something is still owed; with
        // nothing left to pay the plan is not touched here.
        co_await service.cancelPlan(patientId);
    }
}

// Fills the receipt from the checkout result, because the cart is already empty by now. A printing
// failure is reported and swallowed here, so the checkout still runs to its end.
QCoro::Task<void> QuickProcedureScreen::printReceipt(services::QuickCheckoutResult result, models::Patient patient)
{
    const QPointer<QuickProcedureScreen> self(this);
    widgets::ProcedureReceipt receipt;
    receipt.currency = m_currency;
    receipt.patientAge = patient.age();
    receipt.patientName = patient.fullName;
    receipt.procedures = result.treatments;
    receipt.options.checkoutTotal = result.totalDue;
    receipt.options.checkoutAllocations = result.allocations;
    receipt.options.previousTreatmentIds = result.oldTreatmentIds;
    const services::ShareService share = m_share;
    const l10n::AppStrings* strings = &m_locale.strings();
    try {
        co_await widgets::printProcedureReceipt(share, strings, receipt);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] receipt failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showInfo(self, services::failureMessage(std::current_exception(), self->strings()));
    }
}

// Returns the booked day with the booking's id, or nothing when the picker was dismissed, the save
// failed or the screen has gone.
QCoro::Task<std::optional<std::pair<QDate, QString>>> QuickProcedureScreen::scheduleNext(models::Patient patient,
                                                                                        QString doctorId)
{
    const QPointer<QuickProcedureScreen> self(this);
    const QString title = strings().nextSchedule();
    const std::optional<QDateTime> when = co_await widgets::pickFollowUpDate(this, strings(), title);
    if (!self || !when)
        co_return std::nullopt;
    models::Booking booking;
    booking.title = title + QStringLiteral(" — ") + patient.fullName;
    booking.doctorId = doctorId;
    // Only the day of the pick is stored; its time of day is dropped.
    booking.date = when->date().toString(QStringLiteral("yyyy-MM-dd"));
    booking.timeSlot = QString();
    booking.createdBy = m_user.id;
    booking.isFollowUp = true;
    booking.patientId = patient.id;
    booking.patientName = patient.fullName;
    booking.patientPhone = patient.phone;
    const services::BookingService bookings = m_bookings;
    try {
        const QString id = co_await bookings.addBooking(booking);
        if (!self)
            co_return std::nullopt;
        co_return std::make_pair(when->date(), id);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] next schedule save failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return std::nullopt;
    }
}

// Moves the existing booking under its own id instead of adding a second one. An empty result
// covers a dismissed picker, a failed update and a closed screen.
QCoro::Task<std::optional<QDate>> QuickProcedureScreen::editNextSchedule(QString bookingId, QDate date)
{
    const QPointer<QuickProcedureScreen> self(this);
    const QString title = strings().nextSchedule();
    const std::optional<QDate> initial = date;
    const std::optional<QDateTime> when = co_await widgets::pickFollowUpDate(this, strings(), title, initial);
    if (!self || !when)
        co_return std::nullopt;
    const services::BookingService bookings = m_bookings;
    const QString day = when->date().toString(QStringLiteral("yyyy-MM-dd"));
    try {
        co_await bookings.updateBookingDate(bookingId, day);
        if (!self)
            co_return std::nullopt;
        co_return when->date();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] next schedule edit failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return std::nullopt;
    }
}

// True only when the service call went through and the screen still exists; declining the question
// gives false, as a failure does.
QCoro::Task<bool> QuickProcedureScreen::cancelNextSchedule(QString bookingId)
{
    const QPointer<QuickProcedureScreen> self(this);
    const l10n::AppStrings& s = strings();
    if (!widgets::ConfirmDialog::ask(this, s.cancelBooking(), s.confirm(), s.no(), s.yes(), s.direction()) || !self)
        co_return false;
    const services::BookingService bookings = m_bookings;
    try {
        co_await bookings.cancelBooking(bookingId);
        co_return bool(self);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] next schedule cancel failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
        co_return false;
    }
}

} // namespace screens
