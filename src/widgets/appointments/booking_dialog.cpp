/*
 * Collects the fields of a new booking and writes it through BookingService. The typed title,
 * duration and notes live in their widgets, while day, time and the saving flag are members;
 * whatever changes those members calls refresh, which derives the row texts and the state of Save
 * from them. save checks the input, locks the button, waits for the write, and then either accepts
 * the dialog or unlocks it with an error message. The dialog can be deleted during that wait, so
 * the code after it goes through a guarded pointer.
 */
#include "widgets/appointments/booking_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "models/booking.h"
#include "services/appointments/booking_service.h"
#include "services/failure_text.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/typed_number.h"
#include "widgets/busy_button.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/number_field.h"
#include "widgets/reading_direction.h"
#include "widgets/text_field.h"
#include "widgets/time_picker_dialog.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

namespace booking_dialog_detail {

// Limits the picker only; setDay takes a day outside this range as it is.
constexpr int kDaysAhead = 365;
constexpr int kNotesLines = 3;

// Reads the parent's direction once, while building the style sheet, so the parent must have its
// direction before this is called; a later change would not move the text.
QPushButton* pickerRow(const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setIcon(IconProvider::icon(icon, AppColors::primary, 20));
    button->setProperty("variant", QStringLiteral("text"));
    button->setStyleSheet(QStringLiteral("text-align: %1; padding: 8px 4px;")
                              .arg(parent->layoutDirection() == Qt::RightToLeft ? QStringLiteral("right")
                                                                                : QStringLiteral("left")));
    return button;
}

} // namespace booking_dialog_detail

// An invalid initialDay falls back to today. The strings are kept by reference and must outlive
// the dialog.
BookingDialog::BookingDialog(cloud::Database database, models::AppUser user, QDate initialDay,
                             const l10n::AppStrings& strings, QWidget* parent)
    : QDialog(parent), m_database(std::move(database)), m_user(std::move(user)), m_strings(strings),
      m_day(initialDay.isValid() ? initialDay : utils::Clock::now().date())
{
    namespace bdd = booking_dialog_detail;
    setObjectName(QStringLiteral("bookingDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.newBooking());
    setFixedWidth(kWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    // Set before the picker rows are made, because pickerRow reads it from the body.
    body->setLayoutDirection(strings.direction());
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 8);
    column->setSpacing(12);
    auto* heading = new QLabel(strings.newBooking(), body);
    heading->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(heading);

    m_title = new TextField(strings.eventTitle(), body);
    m_title->setObjectName(QStringLiteral("bookingTitleField"));
    // refresh touches the day, time and save buttons, which are created further down, so nothing
    // may change the title's text before the constructor has made them.
    connect(m_title->edit(), &QLineEdit::textChanged, this, &BookingDialog::refresh);
    column->addWidget(m_title);
    m_duration = new TextField(strings.durationMinutes(), body);
    m_duration->setObjectName(QStringLiteral("bookingDurationField"));
    // The last argument matches the object name given to the save button below; change the two
    // together.
    markNumberField(m_duration->edit(), strings.durationMinutes(), durationRule(), QStringLiteral("bookingSave"));
    makeLeftToRightField(m_duration->edit(), LtrField::amount);
    column->addWidget(m_duration);

    m_dayButton = bdd::pickerRow(QStringLiteral("event"), body);
    m_dayButton->setObjectName(QStringLiteral("bookingDayButton"));
    connect(m_dayButton, &QPushButton::clicked, this, [this] {
        // Read at each click rather than once, so a dialog left open past midnight still offers a
        // range that begins today.
        const QDate today = utils::Clock::now().date();
        DatePickerOptions options;
        options.title = m_strings.visitDate();
        options.first = today;
        options.last = today.addDays(booking_dialog_detail::kDaysAhead);
        options.initial = m_day;
        // A dismissed picker returns nothing and the day stays as it was.
        if (const std::optional<QDate> picked = DatePickerDialog::pick(this, m_strings, options))
            setDay(*picked);
    });
    column->addWidget(m_dayButton);
    m_timeButton = bdd::pickerRow(QStringLiteral("schedule"), body);
    m_timeButton->setObjectName(QStringLiteral("bookingTimeButton"));
    connect(m_timeButton, &QPushButton::clicked, this, [this] {
        if (const std::optional<QTime> picked = TimePickerDialog::pick(this, m_strings, m_strings.timeSlot(), m_time))
            setTime(*picked);
    });
    column->addWidget(m_timeButton);

    auto* notesLabel = new QLabel(strings.notes(), body);
    notesLabel->setProperty("textStyle", QStringLiteral("caption"));
    column->addWidget(notesLabel);
    m_notes = new QPlainTextEdit(body);
    m_notes->setObjectName(QStringLiteral("bookingNotesField"));
    // Tab moves on to the next control instead of typing a tab into the notes.
    m_notes->setTabChangesFocus(true);
    const int lineHeight = m_notes->fontMetrics().lineSpacing();
    // Three text lines plus 16 pixels for the frame and margins: with a line spacing of 17 that is
    // 17 * 3 + 16 = 67.
    m_notes->setFixedHeight(lineHeight * bdd::kNotesLines + 16);
    column->addWidget(m_notes);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(24, 8, 24, 16);
    actions->addStretch(1);
    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setObjectName(QStringLiteral("bookingCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_save = new BusyButton(strings.save(), this);
    m_save->setObjectName(QStringLiteral("bookingSave"));
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, and save shows a failed write itself.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    actions->addWidget(cancel);
    actions->addWidget(m_save);
    outer->addLayout(actions);
    // Opens typing the title; Enter saves (once there is a title), Escape closes without saving.
    cancel->setAutoDefault(false);
    m_save->setDefault(true);
    m_title->edit()->setFocus();
    // The first call gives the two picker rows their text and disables Save, as the title is still
    // empty.
    refresh();
    // Tall enough for everything at once; the scroll area serves small screens and large text only.
    resize(kWidth, std::min(body->sizeHint().height() + actions->sizeHint().height() + 8, 640));
}

void BookingDialog::setDay(QDate day)
{
    m_day = day;
    refresh();
}

void BookingDialog::setTime(QTime time)
{
    m_time = time;
    refresh();
}

// Whole minutes from 1 to 1440, or nothing at all. The field's marking, the check in save and
// durationOf share this rule, so a new limit belongs here.
utils::NumberRule BookingDialog::durationRule()
{
    utils::NumberRule rule = utils::wholeRule(1, 24 * 60);
    rule.optional = true;
    return rule;
}

// Gives no value for text the rule refuses, without saying why; save reads the refusal itself to
// tell an empty field from a wrong one. "45" gives 45.
std::optional<qint64> BookingDialog::durationOf(const QString& text)
{
    const utils::TypedNumber minutes = utils::readTypedNumber(text, durationRule());
    return minutes.ok() ? std::optional<qint64>(qint64(minutes.value)) : std::nullopt;
}

void BookingDialog::refresh()
{
    // Day and time read left to right inside the line, whatever the interface's direction.
    const QChar isolate(0x2066);
    // U+2066 opens a left-to-right isolate and U+2069 closes it; left open, it would govern the
    // rest of the line.
    const QChar popIsolate(0x2069);
    m_dayButton->setText(m_strings.visitDate() + QStringLiteral(": ") + isolate + utils::showDay(m_day) + popIsolate);
    m_timeButton->setText(m_strings.timeSlot() + QStringLiteral(": ") + l10n::clockTime(m_strings, m_time));
    // The title is trimmed first, so one made of spaces keeps Save disabled.
    m_save->setEnabled(!m_title->text().trimmed().isEmpty() && !m_saving);
    m_save->setBusy(m_saving);
}

// Runs up to the write in the caller's turn and finishes after it. The order matters: validate,
// set m_saving, wait, check that the dialog still exists, then clear m_saving.
QCoro::Task<void> BookingDialog::save()
{
    const QString title = m_title->text().trimmed();
    // Repeats the button's conditions because save is public and can be called without the button;
    // m_saving stops a second call from writing the booking twice.
    if (title.isEmpty() || m_saving)
        co_return;
    // The duration is optional; typed, it must be a number of minutes within a day.
    const utils::TypedNumber duration = utils::readTypedNumber(m_duration->text(), durationRule());
    // An empty field is let through and stored as no duration. A refused one returns before
    // m_saving is set, so the form stays usable.
    if (!duration.ok() && duration.refusal != utils::NumberRefusal::empty) {
        m_duration->setErrorText(
            utils::typedNumberMessage(m_strings, m_strings.durationMinutes(), duration, durationRule()));
        co_return;
    }
    // Must be taken before the wait, while this is certain to be alive.
    QPointer<BookingDialog> self(this);
    m_saving = true;
    refresh();
    // The booking and the service are locals of the coroutine, so they last through the wait even
    // if the dialog does not.
    models::Booking booking;
    booking.title = title;
    booking.durationMinutes = durationOf(m_duration->text());
    booking.doctorId = m_user.id;
    booking.createdBy = m_user.id;
    booking.date = utils::storedDay(m_day);
    // Stored in 24-hour form with leading zeros, nine in the morning as "09:00", so the texts sort
    // in time order.
    booking.timeSlot = m_time.toString(QStringLiteral("HH:mm"));
    booking.status = models::BookingStatus::scheduled;
    booking.notes = m_notes->toPlainText().trimmed();
    booking.isFollowUp = false;
    const services::BookingService bookings(m_database);
    // Carries the exception out of the handler, so that success and failure both pass the same
    // check for a deleted dialog.
    std::exception_ptr failure;
    try {
        co_await bookings.addBooking(booking);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[booking_dialog] save failed: ") + QString::fromUtf8(error.what());
        failure = std::current_exception();
    }
    // From here on members are reached through self only. A missing dialog says nothing about the
    // write, which may well have succeeded.
    if (!self)
        co_return;
    self->m_saving = false;
    self->refresh();
    if (!failure)
        self->accept();
    else
        MessageBar::showError(self, services::failureMessage(failure, self->m_strings));
}

} // namespace widgets
