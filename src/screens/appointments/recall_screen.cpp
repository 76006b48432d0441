/*
 * Loads the follow-up bookings of one day and turns each into a card whose buttons queue the
 * patient, open a reminder or mark the follow-up done. load() reads the day into m_followUps, and
 * showList() draws whatever m_loading, m_failed and m_followUps say, so a change of state is
 * followed by a call to it. m_busy holds the ids whose write is still running and outlives the
 * cards, which are rebuilt often. m_generation lets a newer load() overrule an older one that is
 * still waiting. buildUi() has to run before showList() or setBusy(), because it creates the list
 * both of them use.
 */
#include "screens/appointments/recall_screen.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "services/appointments/booking_service.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "services/patients/contact_service.h"
#include "services/queue/queue_service.h"
#include "services/state_error.h"
#include "services/tenant_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "widgets/card_list_view.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"
#include "widgets/reading_direction.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QToolButton>

namespace screens {

namespace recall_screen_detail {

// Limits of the date picker, counted from the current day. On 10 March 2025 it offers 10 December
// 2024 to 10 March 2026. showDay() itself does not check them.
constexpr int kDaysBack = 90;
constexpr int kDaysAhead = 365;
constexpr QRgb kReminderGreen = AppColors::kSuccessInk;

// One follow-up: name and phone, and its actions beside them from 560 pixels on, under them below that.
class RecallCard : public QFrame {
public:
    RecallCard(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("recallCard"));
        // Qt mirrors LeftToRight under a right-to-left layout direction, so this one value serves
        // both reading directions.
        m_line = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_line->setContentsMargins(16, 12, 16, 12);
        m_line->setSpacing(12);
    }

    QBoxLayout* line() const { return m_line; }
    QBoxLayout* nameRow = nullptr;
    QStackedWidget* actions = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QFrame::resizeEvent(event);
        // A card 560 pixels wide keeps its actions beside the name; at 559 they move below it. The
        // width comes from the event, so each card decides by its own size, not the window's.
        const bool oneLine = event->size().width() >= RecallScreen::kOneLineFrom;
        m_line->setDirection(oneLine ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }

private:
    QBoxLayout* m_line;
};

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace recall_screen_detail

namespace rcd = recall_screen_detail;

RecallScreen::RecallScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                           QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_database(std::move(database)),
      m_day(utils::Clock::now().date())
{
    setObjectName(QStringLiteral("recallScreen"));
    // The interface must exist before load(), which calls showList() before its first wait.
    buildUi();
    // A new language rebuilds every text and then redraws from the state already held, without
    // reading the bookings again. Cards with a write under way get their spinner back from m_busy.
    connect(&m_locale, &l10n::LocaleProvider::changed, this, [this] {
        buildUi();
        showList();
    });
    // The task starts running at once and goes on after the returned object is dropped, so nothing
    // has to wait for it here.
    load();
    m_follower = new services::ChangeFollower(this);
    // A change reported by the follower reloads quietly: the cards stay on screen until the new
    // answer arrives.
    connect(m_follower, &services::ChangeFollower::changed, this, [this] { load(true); });
    followDay();
}

void RecallScreen::followDay()
{
    // The same key is used for both ends of the range, which narrows it to the one day shown. The
    // follower is cleared first, so the day shown before is no longer followed.
    const QString key = utils::storedDay(m_day);
    m_follower->clear();
    m_follower->follow(services::BookingService(m_database).bookingChangesBetween(key, key));
}

QString RecallScreen::nameOf(const models::Booking& followUp)
{
    // A missing name and an empty one are treated alike: both fall back to the booking's title. A
    // name made of blanks is not empty and is kept.
    const QString name = followUp.patientName.value_or(QString());
    return name.isEmpty() ? followUp.title : name;
}

void RecallScreen::buildUi()
{
    const l10n::AppStrings& s = m_locale.strings();
    // Deleting m_ui takes the header, the list and its cards with it, so pointers to them kept
    // from before this call are no longer valid. On the first call m_ui is null and the delete
    // does nothing.
    delete m_ui;
    // A widget holds one layout at a time, so the old one has to go before the new QVBoxLayout is
    // installed.
    delete layout();
    setLayoutDirection(s.direction());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_ui = new QWidget(this);
    outer->addWidget(m_ui);
    auto* column = new QVBoxLayout(m_ui);
    column->setContentsMargins(24, 16, 24, 16);
    column->setSpacing(16);

    // Title at the reading start, the day's controls at the other end.
    auto* header = new QWidget(m_ui);
    auto* flow = new QHBoxLayout(header);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(8);
    auto* title = new QLabel(s.followUp(), header);
    QFont tf = title->font();
    tf.setPixelSize(28);
    tf.setBold(true);
    title->setFont(tf);
    flow->addWidget(title);
    flow->addStretch(1);
    // Worked out when the header is built, which is why showDay() rebuilds it. It decides both
    // whether the button back to today exists and how the day's label reads.
    const bool today = utils::storedDay(m_day) == utils::storedDay(utils::Clock::now().date());
    // The old button went with m_ui. The pointer stays null while today is shown, so callers of
    // todayButton() must expect null.
    m_todayButton = nullptr;
    if (!today) {
        m_todayButton = new QPushButton(widgets::IconProvider::icon(QStringLiteral("today"), AppColors::primary, 18),
                                        s.today(), header);
        m_todayButton->setObjectName(QStringLiteral("recallToday"));
        m_todayButton->setProperty("variant", QStringLiteral("outlined"));
        connect(m_todayButton, &QPushButton::clicked, this, [this] { showDay(utils::Clock::now().date()); });
        flow->addWidget(m_todayButton);
    }
    // The day reads left to right inside the label, whatever the interface's direction.
    const QString shownDay = QChar(0x2066) + utils::showDay(m_day) + QChar(0x2069);
    // Today's label is the word for today, a dot and the date; another day shows the date alone.
    // The characters 0x2066 and 0x2069 open and close a left-to-right isolate around the date.
    m_dayButton = new QPushButton(widgets::IconProvider::icon(QStringLiteral("event"), AppColors::onPrimary, 18),
                                  today ? s.today() + QStringLiteral(" · ") + shownDay : shownDay, header);
    m_dayButton->setObjectName(QStringLiteral("recallDay"));
    connect(m_dayButton, &QPushButton::clicked, this, [this] {
        const QDate now = utils::Clock::now().date();
        widgets::DatePickerOptions options;
        options.first = now.addDays(-rcd::kDaysBack);
        options.last = now.addDays(rcd::kDaysAhead);
        options.initial = m_day;
        // Without a picked date the day and its list stay as they are.
        if (const std::optional<QDate> picked = widgets::DatePickerDialog::pick(this, m_locale.strings(), options))
            showDay(*picked);
    });
    flow->addWidget(m_dayButton);
    auto* refresh = new QToolButton(header);
    refresh->setObjectName(QStringLiteral("recallRefresh"));
    refresh->setIcon(widgets::IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 22));
    refresh->setToolTip(s.refresh());
    refresh->setAutoRaise(true);
    // Not quiet: pressing refresh replaces the cards with the loading state, so the person sees
    // that something happens.
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    flow->addWidget(refresh);
    column->addWidget(header);

    m_list = new widgets::CardListView(s, s.noBookings(), QStringLiteral("event_available"), m_ui);
    m_list->emptyNote()->setObjectName(QStringLiteral("noBookings"));
    connect(m_list, &widgets::CardListView::retryRequested, this, [this] { load(); });
    // One style sheet for every card of the list: a day can hold a hundred and more.
    m_list->cardsHost()->setStyleSheet(QStringLiteral("QFrame#recallCard { background: white; border-radius: 12px; }"
                                                      "QLabel#recallCircle { background: %1; border-radius: 20px; }"
                                                      "QPushButton#recallReminder { color: %2; }")
                                           .arg(AppColors::withOpacity(AppColors::primary, 0.1).name(QColor::HexArgb),
                                               QColor::fromRgba(rcd::kReminderGreen).name()));
    column->addWidget(m_list, 1);
}

void RecallScreen::showList()
{
    // Loading is tested before failure, so a retry shows the loading state. With neither set, the
    // cards are drawn, and an empty day hands over an empty list.
    if (m_loading) {
        m_list->showLoading();
        return;
    }
    if (m_failed) {
        m_list->showFailed();
        return;
    }
    QList<QWidget*> cards;
    cards.reserve(m_followUps.size());
    for (const models::Booking& f : std::as_const(m_followUps))
        cards << cardFor(f);
    m_list->showCards(cards);
}

QWidget* RecallScreen::cardFor(const models::Booking& followUp)
{
    const l10n::AppStrings& s = m_locale.strings();
    auto* card = new rcd::RecallCard(m_list->cardsHost());
    // setBusy() finds the card of a booking by this property.
    card->setProperty("bookingId", followUp.id);
    auto* who = new QHBoxLayout;
    who->setSpacing(12);
    auto* circle = new QLabel(card);
    // The list's style sheet rounds this label by 20 pixels, half of 40, which makes the square a
    // circle. Change both values together.
    circle->setFixedSize(40, 40);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(widgets::IconProvider::icon(QStringLiteral("event_repeat"), AppColors::primary, 20).pixmap(20, 20));
    circle->setObjectName(QStringLiteral("recallCircle"));
    who->addWidget(circle);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(card);
    name->setObjectName(QStringLiteral("recallName"));
    QFont nf = name->font();
    nf.setPixelSize(15);
    nf.setWeight(QFont::DemiBold);
    name->setFont(nf);
    name->setText(widgets::inReadingDirection(nameOf(followUp), s.direction()));
    // The name may be cut on a narrow card, so the tool tip carries it in full.
    name->setToolTip(nameOf(followUp));
    name->setMinimumWidth(0);
    // Ignored lets the label shrink below the width of its text. Otherwise a long name would force
    // the card, and with it the list, to grow wider.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    // A missing number and one made of blanks both end up empty here. Such a card gets neither a
    // phone line nor a reminder button.
    const QString phone = followUp.patientPhone.value_or(QString()).trimmed();
    if (!phone.isEmpty()) {
        auto* phoneLine = new QLabel(services::ContactService::shown(phone), card);
        phoneLine->setObjectName(QStringLiteral("recallPhone"));
        phoneLine->setLayoutDirection(Qt::LeftToRight);
        // The label is fixed to left-to-right for the digits, so Qt does not mirror its alignment.
        // The side is therefore chosen by hand to match the interface's direction.
        phoneLine->setAlignment(s.direction() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
        QFont pf = phoneLine->font();
        pf.setPixelSize(13);
        phoneLine->setFont(pf);
        QPalette muted = phoneLine->palette();
        muted.setColor(QPalette::WindowText, AppColors::mutedText);
        phoneLine->setPalette(muted);
        texts->addWidget(phoneLine);
    }
    who->addLayout(texts, 1);
    card->line()->addLayout(who, 1);

    // Page 0 holds the buttons and page 1 the spinner. setBusy() switches by these numbers, so the
    // order in which the pages are added matters.
    card->actions = new QStackedWidget(card);
    auto* buttons = new QWidget(card->actions);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* queue = new QPushButton(widgets::IconProvider::icon(QStringLiteral("playlist_add"), AppColors::primary, 18),
                                  s.addToQueue(), buttons);
    queue->setObjectName(QStringLiteral("recallAddToQueue"));
    queue->setProperty("variant", QStringLiteral("text"));
    // The handler keeps its own copy of the booking. The parameter refers into m_followUps, which
    // a reload replaces while handlers may still exist.
    connect(queue, &QPushButton::clicked, this, [this, followUp] { addToQueue(followUp); });
    row->addWidget(queue);
    if (!phone.isEmpty()) {
        const QColor green = QColor::fromRgba(rcd::kReminderGreen);
        auto* remind = new QPushButton(widgets::IconProvider::icon(QStringLiteral("chat"), green, 18),
                                       widgets::inReadingDirection(s.whatsappReminder(), s.direction()), buttons);
        remind->setObjectName(QStringLiteral("recallReminder"));
        remind->setProperty("variant", QStringLiteral("text"));
        connect(remind, &QPushButton::clicked, this, [this, followUp] { sendReminder(followUp); });
        row->addWidget(remind);
    }
    auto* done = new QToolButton(buttons);
    done->setObjectName(QStringLiteral("recallMarkDone"));
    done->setIcon(widgets::IconProvider::icon(QStringLiteral("check_circle"), AppColors::primary, 22));
    done->setToolTip(s.markDone());
    done->setAutoRaise(true);
    connect(done, &QToolButton::clicked, this, [this, followUp] { markDone(followUp); });
    row->addWidget(done);
    card->actions->addWidget(buttons);
    auto* spinner = new QWidget(card->actions);
    auto* spinnerRow = new QHBoxLayout(spinner);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(new widgets::ProgressRing(spinner, 20), 0, Qt::AlignCenter);
    card->actions->addWidget(spinner);
    // A card rebuilt during a write, by a quiet reload or a change of language, starts on the
    // spinner, so its buttons do not come back early.
    card->actions->setCurrentIndex(m_busy.contains(followUp.id) ? 1 : 0);
    card->actions->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    card->line()->addWidget(card->actions, 0, Qt::AlignVCenter);
    return card;
}

void RecallScreen::showDay(QDate day)
{
    // The day is set first because the three calls below all read it: for the label, for the query
    // and for the changes to follow. An answer still on its way for the previous day is dropped by
    // the generation check in load().
    m_day = day;
    buildUi();
    load();
    followDay();
}

void RecallScreen::setBusy(const QString& id, bool busy)
{
    // The set is updated before the visible card, so cards built later by cardFor() agree with it.
    // When no card has this id, the set alone changes.
    if (busy)
        m_busy.insert(id);
    else
        m_busy.remove(id);
    for (auto* card : m_list->cardsHost()->findChildren<rcd::RecallCard*>()) {
        if (card->property("bookingId").toString() == id && card->actions)
            card->actions->setCurrentIndex(busy ? 1 : 0);
    }
}

void RecallScreen::removeFollowUp(const QString& id)
{
    // Takes the booking out of the list held here, so the card disappears without waiting for
    // another read. An id that is no longer in the list removes nothing.
    m_followUps.removeIf([&id](const models::Booking& b) { return b.id == id; });
    showList();
}

QCoro::Task<void> RecallScreen::load(bool quiet)
{
    // Each call takes the next number and compares it after the wait. If the first load holds 1
    // and a second raises the counter to 2, the first finds 1 against 2 and drops its answer,
    // whichever arrives first.
    const int generation = ++m_generation;
    const QPointer<RecallScreen> self(this);
    // A quiet call spares the list only when there is one to spare. After a failure it clears the
    // failed state, and during a running load it keeps the loading state, since it takes over from
    // that load.
    if (!quiet || m_failed || m_loading) {
        m_loading = true;
        m_failed = false;
        showList();
    }
    const QString key = utils::storedDay(m_day);
    const services::BookingService bookings(m_database);
    QList<models::Booking> due;
    // Tells a day without follow-ups from a failed read; in both cases the list is empty.
    bool read = false;
    try {
        due = co_await bookings.getFollowUpsForDate(key);
        read = true;
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[recall_screen] error: ") + rcd::errorText(error);
    }
    // self is tested first, because the generation is read through it and the screen may be gone
    // after the wait.
    if (!self || generation != self->m_generation)
        co_return;
    self->m_loading = false;
    self->m_failed = !read;
    // Keeps the follow-ups this user may see. A failed read empties the list, even when the call
    // was quiet and cards were showing.
    self->m_followUps = read ? services::BookingService::visibleTo(due, self->m_user) : QList<models::Booking>();
    self->showList();
}

QCoro::Task<void> RecallScreen::addToQueue(models::Booking followUp)
{
    // A second press while the first write runs does nothing. markDone() makes the same check, so
    // one follow-up cannot be queued and marked done at the same time.
    if (m_busy.contains(followUp.id))
        co_return;
    const QPointer<RecallScreen> self(this);
    const l10n::AppStrings& s = m_locale.strings();
    setBusy(followUp.id, true);
    const services::QueueService queue(m_database);
    const services::BookingService bookings(m_database);
    // These values are copied into the coroutine before the first wait, so the two writes need
    // nothing from the screen even if it closes in between.
    const QString addedBy = m_user.id;
    const std::optional<QString> patientId = followUp.patientId;
    const QString name = nameOf(followUp);
    const QString phone = followUp.patientPhone.value_or(QString());
    const QString id = followUp.id;
    // Today's queue, the ordinary stage and status, no doctor: what the queue decides when nothing is asked.
    const services::QueueAddOptions options;
    // Empty means success: any text here keeps the card and is shown to the user.
    QString failure;
    // Records which of the two writes failed. An error thrown while it is false came from the
    // queue step, and the booking's status is then untouched. Once it is true, the patient is in
    // the queue and the failure lies in the status update.
    bool queued = false;
    try {
        co_await queue.addToQueue(addedBy, patientId, name, phone, options);
        queued = true;
        co_await bookings.updateBookingStatus(id);
    } catch (const services::StateError& error) {
        // Only the queue's own refusals have texts of their own; anything after the entry is written is not one.
        if (!queued)
            failure = error.message() == QLatin1String("already_in_queue") ? s.alreadyInQueue() : s.clinicClosedDayOff();
        else
            failure = services::failureMessage(std::current_exception(), s);
        // A patient already queued and a clinic closed for the day are ordinary answers and stay
        // out of the log. Anything else, including every failure after the entry was written, is
        // logged.
        if (queued || (error.message() != QLatin1String("already_in_queue")
                       && error.message() != QLatin1String("clinic_closed_day_off")))
            qDebug().noquote() << QStringLiteral("[recall_screen] error: ") + rcd::errorText(error);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[recall_screen] error: ") + rcd::errorText(error);
        failure = services::failureMessage(std::current_exception(), s);
    }
    if (!self)
        co_return;
    // The buttons come back before the message appears, so the card can be used again after a
    // failure.
    self->setBusy(id, false);
    if (!failure.isEmpty()) {
        widgets::MessageBar::showError(self, failure);
        co_return;
    }
    self->removeFollowUp(id);
}

void RecallScreen::sendReminder(const models::Booking& followUp)
{
    const l10n::AppStrings& s = m_locale.strings();
    l10n::MessageSettingsProvider messages;
    // The saved settings are read at each press, so the reminder uses the wording stored at that
    // moment.
    messages.loadSaved();
    // Without a stored clinic name, the brand's name stands in for it.
    const QString clinic = services::TenantService::clinicName().value_or(Brand::latinName());
    // The template's placeholders are filled from the booking, except {date}, which is the day
    // shown on the screen. A missing patient name becomes empty text here; the booking's title is
    // not used as it is in nameOf().
    const QString text = messages.compose(QStringLiteral("followUp"), s.localeCode(),
                                          {{QStringLiteral("{name}"), followUp.patientName.value_or(QString())},
                                           {QStringLiteral("{clinic}"), clinic},
                                           {QStringLiteral("{date}"), utils::showDay(m_day)}});
    // Nothing is written to the database, so the card stays and is not marked busy. The one
    // visible result is the message when the call reports false.
    if (!services::ContactService().whatsapp(followUp.patientPhone.value_or(QString()), text))
        widgets::MessageBar::showError(this, s.error() + QStringLiteral(": ") + s.whatsapp());
}

QCoro::Task<void> RecallScreen::markDone(models::Booking followUp)
{
    if (m_busy.contains(followUp.id))
        co_return;
    const QPointer<RecallScreen> self(this);
    setBusy(followUp.id, true);
    const services::BookingService bookings(m_database);
    const QString id = followUp.id;
    // The exception is kept rather than its text. The text is made after the wait, once the screen
    // is known to exist, and so in the language in use by then.
    std::exception_ptr failure;
    try {
        co_await bookings.updateBookingStatus(id);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[recall_screen] error: ") + rcd::errorText(error);
        failure = std::current_exception();
    }
    // The status may already be written when the screen has closed; there is then nothing left to
    // update.
    if (!self)
        co_return;
    self->setBusy(id, false);
    if (failure) {
        widgets::MessageBar::showError(self, services::failureMessage(failure, self->m_locale.strings()));
        co_return;
    }
    self->removeFollowUp(id);
}

} // namespace screens
