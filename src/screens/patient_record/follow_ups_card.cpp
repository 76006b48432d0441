/*
 * Shows a patient's coming follow-ups as rows under a header button and lets the person set, move
 * or remove one. The list is filled by load(), and rebuild() makes all rows anew from it. Each of
 * the three actions first asks the person, then hands its started service call to write(), which
 * locks the buttons, waits, loads the list again and reports the outcome. All of them run as
 * coroutines that can outlast the card, so a guarded pointer is checked after each wait before the
 * card is touched.
 */
#include "screens/patient_record/follow_ups_card.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "screens/patient_record/record_hooks.h"
#include "screens/patient_record/record_rules.h"
#include "screens/patient_record/record_views.h"
#include "services/appointments/booking_service.h"
#include "services/failure_text.h"
#include "utils/date_helpers.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens::record {

// Builds the header and an empty row area but reads nothing: the progress ring shows until someone
// calls load(). The strings are kept by reference and must outlive the card.
FollowUpsCard::FollowUpsCard(cloud::Database database, models::Patient patient, models::AppUser user,
                             const l10n::AppStrings& strings, QWidget* parent)
    : QFrame(parent), m_database(std::move(database)), m_patient(std::move(patient)), m_user(std::move(user)),
      m_strings(strings)
{
    setObjectName(QStringLiteral("followUpsCard"));
    // The selector names this one object. QLabel is a QFrame too, so a plain QFrame rule would
    // also paint the labels inside the card.
    setStyleSheet(QStringLiteral("QFrame#followUpsCard { background: white; border-radius: 16px; }"));
    auto* column = new QVBoxLayout(this);
    // 24 on the reading side's start, 16 elsewhere, mirrored with the text.
    if (strings.direction() == Qt::RightToLeft)
        column->setContentsMargins(16, 16, 24, 16);
    else
        column->setContentsMargins(24, 16, 16, 16);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->addWidget(miniLabel(strings.followUp(), this), 1);
    m_set = new QPushButton(strings.setFollowUp(), this);
    m_set->setObjectName(QStringLiteral("setFollowUp"));
    m_set->setProperty("variant", QStringLiteral("text"));
    m_set->setIcon(widgets::IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without being awaited.
    connect(m_set, &QPushButton::clicked, this, [this] { setFollowUp(); });
    header->addWidget(m_set);
    column->addLayout(header);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    column->addLayout(m_rows);
    rebuild();
}

// Made from the list and not read from the labels, so it is empty while the card is loading or has
// no follow-ups.
QStringList FollowUpsCard::rowTexts() const
{
    QStringList texts;
    for (const models::Booking& b : m_followUps)
        texts.append(followUpLine(b, QDate::currentDate(), m_strings));
    return texts;
}

// Old rows are hidden at once but deleted later, since a click handler of one of their buttons may
// still be running. Clearing the list afterwards keeps setBusy() from reaching rows that are about
// to go.
void FollowUpsCard::rebuild()
{
    for (QWidget* w : std::as_const(m_rowWidgets)) {
        w->hide();
        m_rows->removeWidget(w);
        w->deleteLater();
    }
    m_rowWidgets.clear();
    const auto add = [this](QWidget* w) {
        m_rows->addWidget(w);
        m_rowWidgets.append(w);
    };
    // Must come before the test for an empty list: before the first load the list is empty as
    // well, and the card would claim that nothing is scheduled.
    if (!m_loaded) {
        auto* box = new QWidget(this);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 8, 0, 8);
        line->addWidget(new widgets::ProgressRing(box, 18));
        line->addStretch(1);
        add(box);
        return;
    }
    if (m_followUps.isEmpty()) {
        auto* none = textLabel(m_strings.noFollowUpScheduled(), 13, 400,
                               AppColors::mutedText, this);
        none->setObjectName(QStringLiteral("noFollowUp"));
        add(none);
        return;
    }
    // Read once, so all rows are worded against the same day even if midnight passes during the
    // loop.
    const QDate today = QDate::currentDate();
    for (const models::Booking& booking : std::as_const(m_followUps)) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("followUpRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 0);
        line->setSpacing(8);
        line->addWidget(iconLabel(QStringLiteral("event_repeat"), AppColors::primary, 18, row));
        auto* text = textLabel(followUpLine(booking, today, m_strings), 15, 600, AppColors::onSurface, row);
        text->setObjectName(QStringLiteral("followUpText"));
        line->addWidget(text, 1);
        const auto button = [&](const QString& icon, const QColor& color, const QString& tip, const QString& name) {
            auto* b = new QToolButton(row);
            b->setObjectName(name);
            b->setIcon(widgets::IconProvider::icon(icon, color, 20));
            b->setToolTip(tip);
            b->setAutoRaise(true);
            // write() loads the list while the card is still busy, so rows made then must start
            // locked; setBusy(false) opens them afterwards.
            b->setEnabled(!m_busy);
            line->addWidget(b);
            return b;
        };
        auto* move = button(QStringLiteral("edit_calendar"), AppColors::primary, m_strings.editFollowUpDate(),
                            QStringLiteral("moveFollowUp"));
        auto* remove = button(QStringLiteral("event_busy"), kRed, m_strings.removeFollowUp(),
                              QStringLiteral("removeFollowUp"));
        // The booking is captured by value because the list it comes from is replaced by the next
        // load.
        connect(move, &QToolButton::clicked, this, [this, booking] { changeFollowUp(booking); });
        connect(remove, &QToolButton::clicked, this, [this, booking] { removeFollowUp(booking); });
        add(row);
    }
}

// The flag is set along with the buttons, because the actions test it themselves and rebuild()
// uses it for new rows.
void FollowUpsCard::setBusy(bool busy)
{
    m_busy = busy;
    m_set->setEnabled(!busy);
    for (QWidget* row : std::as_const(m_rowWidgets)) {
        for (QToolButton* b : row->findChildren<QToolButton*>())
            b->setEnabled(!busy);
    }
}

void FollowUpsCard::notify(const QString& text, bool error)
{
    widgets::MessageBar::showMessage(this, error ? widgets::MessageBar::Kind::Error : widgets::MessageBar::Kind::Info,
                                     text);
}

// A failed read is logged and keeps the list from before. The card counts as loaded either way, so
// the ring does not turn forever.
QCoro::Task<void> FollowUpsCard::load()
{
    QPointer<FollowUpsCard> self(this);
    const services::BookingService bookings(m_database);
    try {
        const QList<models::Booking> all = co_await bookings.followUpsForPatient(m_patient.id);
        if (!self)
            co_return;
        self->m_followUps = comingFollowUps(all, utils::storedDay(QDate::currentDate()));
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[patient_detail] follow-ups load failed: ")
                + QString::fromUtf8(error.what());
        if (!self)
            co_return;
    }
    self->m_loaded = true;
    self->rebuild();
}

// The follow-up is booked under the card's user as the doctor. Closing the date picker without a
// day writes nothing.
QCoro::Task<void> FollowUpsCard::setFollowUp()
{
    if (m_busy)
        co_return;
    QPointer<FollowUpsCard> self(this);
    const QString title = m_strings.setFollowUp();
    const std::optional<QDate> day = co_await recordHooks().pickFollowUpDate(this, m_strings, title, std::nullopt);
    if (!day || !self)
        co_return;
    services::BookingService::FollowUp followUp;
    followUp.date = utils::storedDay(*day);
    followUp.doctorId = m_user.id;
    followUp.patientId = m_patient.id;
    followUp.patientName = m_patient.fullName;
    followUp.patientPhone = m_patient.phone;
    followUp.title = m_strings.followUp() + QStringLiteral(" — ") + m_patient.fullName;
    // The service call starts before write() is entered. The temporary service object lives until
    // this whole co_await expression ends, so the task can use it throughout.
    co_await write(services::BookingService(m_database).setFollowUp(followUp), m_strings.followUpSaved(),
                   QStringLiteral("[patient_detail] set follow-up failed: "));
}

// Takes the booking by value, as the row that started it may be rebuilt before the coroutine ends.
QCoro::Task<void> FollowUpsCard::changeFollowUp(models::Booking booking)
{
    if (m_busy)
        co_return;
    QPointer<FollowUpsCard> self(this);
    std::optional<QDate> initial;
    const QDate stored = QDate::fromString(booking.date, QStringLiteral("yyyy-MM-dd"));
    // Offers the old date only when its midnight is still ahead. On 10 May at 14:00 a follow-up
    // for 11 May is offered, while one for 10 May or earlier, or a date that cannot be read, opens
    // the picker without a start date.
    if (stored.isValid() && stored.startOfDay() > QDateTime::currentDateTime())
        initial = stored;
    const QString title = m_strings.editFollowUpDate();
    const std::optional<QDate> day = co_await recordHooks().pickFollowUpDate(this, m_strings, title, initial);
    // Picking the day already stored ends here, so no needless write is made.
    if (!day || !self || utils::storedDay(*day) == booking.date)
        co_return;
    co_await write(services::BookingService(m_database).moveFollowUp(booking, utils::storedDay(*day)),
                   m_strings.followUpSaved(), QStringLiteral("[patient_detail] change follow-up failed: "));
}

// The card is checked after the question, because it can be closed while the dialog is open.
QCoro::Task<void> FollowUpsCard::removeFollowUp(models::Booking booking)
{
    if (m_busy)
        co_return;
    QPointer<FollowUpsCard> self(this);
    const l10n::AppStrings& s = m_strings;
    if (!widgets::ConfirmDialog::ask(this, s.removeFollowUp(), s.removeFollowUpConfirm(), s.cancel(), s.delete_(),
                                     s.direction(), widgets::ConfirmDialog::Style::Destructive)
        || !self)
        co_return;
    co_await write(services::BookingService(m_database).deleteBooking(booking.id), m_strings.followUpRemoved(),
                   QStringLiteral("[patient_detail] remove follow-up failed: "));
}

// The texts are taken by value because they are needed after the waits, when the caller's
// temporaries could not be relied on.
QCoro::Task<void> FollowUpsCard::write(QCoro::Task<void> change, QString doneText, QString failureLine)
{
    // The write has started; the card is busy until it ends, then reads the list again before it says so.
    QPointer<FollowUpsCard> self(this);
    setBusy(true);
    try {
        co_await std::move(change);
        if (self) {
            // load() handles its own read errors, so a failed reload is not reported as a failed
            // write.
            co_await self->load();
            if (self)
                self->notify(doneText, false);
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << failureLine + QString::fromUtf8(error.what());
        if (self)
            self->notify(services::failureMessage(std::current_exception(), self->m_strings), true);
    }
    // Reached after success and failure alike, so an error does not leave the buttons locked.
    if (self)
        self->setBusy(false);
}

} // namespace screens::record
