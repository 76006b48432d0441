/*
 * Finds a patient, lets the desk set the details of the visit and adds the patient to a day's
 * queue. m_selected decides which half is shown, the search or the form, and refreshForm derives
 * the visible parts from it and the other fields. Reads and writes are coroutines that can outlast
 * the dialog, so each holds a QPointer to it and checks that after waiting; searches also carry a
 * generation number that makes late answers void. showAddToQueueDialog runs the dialog and handles
 * the separate way out for a patient not yet registered.
 */
#include "widgets/queue/queue_add_patient_dialog.h"
#include "branding/app_colors.h"

#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "l10n/message_settings_provider.h"
#include "l10n/text_forms.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/contact_service.h"
#include "services/state_error.h"
#include "services/tenant_service.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "utils/typed_number.h"
#include "widgets/busy_button.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/patients/patient_list_model.h"
#include "widgets/patients/patient_row_delegate.h"
#include "widgets/reading_direction.h"
#include "widgets/view_focus_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace queue_add_detail {

// Works only inside a catch block, where std::current_exception() still holds the failure.
QString failureNow()
{
    return services::failureText(std::current_exception());
}

// A modal date, then time, choice; none when either is cancelled.
std::optional<std::pair<QDate, QTime>> askSlot(QWidget* parent, const l10n::AppStrings& s, QDate initialDay,
                                               QTime initialTime)
{
    // The calendar offers today and the 365 days after it, so a slot cannot be chosen in the past.
    const QDate today = QDate::currentDate();
    auto* dialog = new DatePickerDialog(
        s, { s.scheduleAppointment(), initialDay, today, today.addDays(365), false, s.save() }, parent);
    auto* time = new QTimeEdit(initialTime);
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    makeLeftToRightField(time, LtrField::time);
    dialog->addBelowCalendar(time);
    // The time field is read in this callback, which receives the closed dialog, and not after
    // execOwnedDialog has returned.
    return execOwnedDialog(dialog, [time](DatePickerDialog* d) -> std::optional<std::pair<QDate, QTime>> {
        if (d->result() != QDialog::Accepted)
            return std::nullopt;
        return std::make_pair(d->selectedDate(), time->time());
    });
}

// The visit price typed at the desk: an amount; empty leaves the price to the clinic's rules.
utils::NumberRule typedPriceRule()
{
    // With whenEmpty set, an empty field passes the check in submit. The 0 itself is not charged:
    // submit uses this reading only to refuse bad text and takes the price from resolvedPrice,
    // which reads the text by the plain amount rule.
    utils::NumberRule rule = utils::amountRule();
    rule.whenEmpty = 0;
    return rule;
}

} // namespace queue_add_detail

namespace qad = queue_add_detail;

QueueAddPatientDialog::QueueAddPatientDialog(const l10n::AppStrings& strings, models::AppUser user,
                                             services::QueueService queue, QDate day, bool registrationEnabled,
                                             QWidget* parent)
    : QDialog(parent), m_strings(strings), m_user(std::move(user)), m_queue(queue), m_patients(queue.database()),
      m_day(day), m_registrationEnabled(registrationEnabled), m_debounce(new QTimer(this))
{
    const l10n::AppStrings& s = strings;
    setObjectName(QStringLiteral("queueAddPatientDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.addToQueue());
    setDialogMinimumWidth(this, 400);

    auto* title = new QLabel(s.addToQueue(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* newPatient = new QPushButton(IconProvider::icon(QStringLiteral("person_add")), s.addPatient(), this);
    newPatient->setObjectName(QStringLiteral("newPatientButton"));
    newPatient->setProperty("variant", QStringLiteral("text"));
    newPatient->setAutoDefault(false); // Enter in the search chooses a found patient, never a new one
    // Closes with a result of its own, neither accepted nor rejected, which showAddToQueueDialog
    // recognises to open the registration.
    connect(newPatient, &QPushButton::clicked, this, [this] { done(kNewPatient); });
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(title, 1);
    titleRow->addWidget(newPatient);

    // Search
    m_searchBox = new QWidget(this);
    auto* sl = new QVBoxLayout(m_searchBox);
    sl->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit(m_searchBox);
    m_search->setObjectName(QStringLiteral("queueAddSearch"));
    m_search->setPlaceholderText(s.searchPatients());
    m_search->setClearButtonEnabled(true);
    m_search->addAction(IconProvider::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    m_status = new QLabel(m_searchBox);
    // "No patients" (or the loading mark) stands in the list's place, clear of the box's edges.
    m_status->setObjectName(QStringLiteral("queueAddStatus"));
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setWordWrap(true);
    m_status->setContentsMargins(12, 16, 12, 16);
    // The rows of the other patient lists (avatar, name, phone), painted by their delegate.
    m_resultsModel = new PatientListModel(this);
    m_results = new QListView(m_searchBox);
    m_results->setObjectName(QStringLiteral("queueAddResults"));
    m_results->setModel(m_resultsModel);
    m_results->setItemDelegate(new PatientRowDelegate(PatientRowDelegate::Style::Dense, s, m_results));
    m_results->setMouseTracking(true);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setFrameShape(QFrame::NoFrame);
    m_results->viewport()->setAutoFillBackground(false);
    m_results->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    showViewFocusFrame(m_results);
    m_results->setMinimumHeight(200);
    m_loadMore = new QPushButton(s.loadMore(), m_searchBox);
    m_loadMore->setProperty("variant", QStringLiteral("text"));
    m_loadMore->setAutoDefault(false);
    sl->addWidget(m_search);
    sl->addWidget(m_status);
    sl->addWidget(m_results, 1);
    sl->addWidget(m_loadMore);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(kDebounceMs);
    // Typing goes through the timer, so a search is sent only once the person pauses. textChanged
    // below covers a field emptied while no timer is running, which brings the whole list back at
    // once.
    connect(m_search, &QLineEdit::textEdited, this, &QueueAddPatientDialog::onSearchChanged);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty() && !m_debounce->isActive())
            searchPatients(QString()); // the clear button
    });
    // The text is read when the timer fires, so the search is for what stands in the field then,
    // not for what started the timer.
    connect(m_debounce, &QTimer::timeout, this, [this] { searchPatients(m_search->text()); });
    connect(m_results, &QListView::clicked, this, [this](const QModelIndex& index) {
        const int row = index.row();
        // The row comes from the view's model and the patient from m_list; showResults fills the
        // one from the other, and the check guards the index into the list.
        if (row >= 0 && row < m_list.size())
            selectPatient(m_list.at(row));
    });
    connect(m_loadMore, &QPushButton::clicked, this, [this] { loadMore(); });

    // The form of a chosen patient
    m_form = new QWidget(this);
    auto* fl = new QVBoxLayout(m_form);
    fl->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(m_form);
    card->setObjectName(QStringLiteral("selectedPatientCard"));
    card->setStyleSheet(QStringLiteral("#selectedPatientCard { border: 1px solid rgba(0,0,0,0.12); border-radius: 8px; }"));
    auto* cl = new QHBoxLayout(card);
    auto* person = new QLabel(card);
    person->setPixmap(IconProvider::icon(QStringLiteral("person")).pixmap(28, 28));
    auto* who = new QVBoxLayout;
    m_selectedName = new QLabel(card);
    m_selectedName->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
    m_selectedPhone = new QLabel(card);
    who->addWidget(m_selectedName);
    who->addWidget(m_selectedPhone);
    auto* unselect = new QToolButton(card);
    unselect->setObjectName(QStringLiteral("clearSelectedPatient"));
    unselect->setIcon(IconProvider::icon(QStringLiteral("close")));
    unselect->setAutoRaise(true);
    connect(unselect, &QToolButton::clicked, this, &QueueAddPatientDialog::clearSelection);
    cl->addWidget(person);
    cl->addLayout(who, 1);
    cl->addWidget(unselect);
    m_doctor = new QComboBox(m_form);
    m_doctor->setObjectName(QStringLiteral("queueAddDoctor"));
    m_message = new QCheckBox(s.sendMessageToPatient(), m_form);
    m_top = new QCheckBox(s.addToTop(), m_form);
    m_followUp = new QCheckBox(s.queueFollowUp(), m_form);
    m_followUpHint = new QLabel(m_form);
    m_followUpHint->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::successInk.name()));
    m_followUpHint->setWordWrap(true);
    // The tick changes which price an empty field stands for, so the placeholder has to be worked
    // out again.
    connect(m_followUp, &QCheckBox::toggled, this, &QueueAddPatientDialog::refreshForm);
    m_price = new QLineEdit(m_form);
    m_price->setObjectName(QStringLiteral("queueAddPrice"));
    markNumberField(m_price, s.visitPrice(), qad::typedPriceRule(), QStringLiteral("queueAddSubmit"));
    makeLeftToRightField(m_price, LtrField::amount);
    auto* priceLabel = new QLabel(s.visitPrice(), m_form);
    fl->addWidget(card);
    fl->addWidget(m_doctor);
    fl->addWidget(m_message);
    fl->addWidget(m_top);
    fl->addWidget(m_followUp);
    fl->addWidget(m_followUpHint);
    fl->addWidget(priceLabel);
    fl->addWidget(m_price);
    fl->addStretch(1);

    auto* body = new QWidget(this);
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(m_searchBox);
    bl->addWidget(m_form);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    // Kept for refreshForm, which fits the dialog's size to the content of this area.
    m_scroll = scroll;

    auto* cancel = new QPushButton(s.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_toRegistration = new QPushButton(s.addToRegistration(), this);
    m_toRegistration->setProperty("variant", QStringLiteral("text"));
    m_toRegistration->setAutoDefault(false);
    connect(m_toRegistration, &QPushButton::clicked, this, [this] { submit(models::QueueStage::registration); });
    m_slot = new QPushButton(IconProvider::icon(QStringLiteral("calendar_month")), s.scheduleAppointment(), this);
    m_slot->setProperty("variant", QStringLiteral("text"));
    m_slot->setAutoDefault(false);
    connect(m_slot, &QPushButton::clicked, this, &QueueAddPatientDialog::pickSlot);
    m_add = new BusyButton(s.addToQueue(), this);
    m_add->setObjectName(QStringLiteral("queueAddSubmit"));
    m_add->setDefault(true); // Enter in the form of a chosen patient adds them
    connect(m_add, &QPushButton::clicked, this, [this] { submit(models::QueueStage::queue); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_toRegistration);
    buttons->addWidget(m_slot);
    buttons->addWidget(m_add);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->addLayout(titleRow);
    column->addWidget(scroll, 1);
    column->addLayout(buttons);
    // From the search, where typing starts, Tab goes through what was found, then to registering someone new
    // (the way on when nobody was found), and only then to the dialog's own buttons. (Set once the parts are in
    // their places: placing a part in the scrolled body moves its stops to the end of the order.)
    setTabOrder(m_loadMore, newPatient);

    // The service is passed as a parameter because a coroutine copies its parameters into its own
    // frame, whereas captures would be gone with this temporary lambda at the first wait. A
    // failure is swallowed here since the dialog does not wait for the index.
    [](services::PatientService patients) -> QCoro::Task<void> {
        try {
            co_await patients.ensurePatientSearchIndex();
        } catch (...) {
        }
    }(m_patients);
    // The loads start only now that every widget exists: each runs at once up to its first wait,
    // and searchPatients already calls showResults before that. The empty text asks for the first
    // page of the whole list.
    searchPatients(QString());
    loadDoctors();
    loadDefaultPrice();
    refreshForm();
    m_search->installEventFilter(this);
    m_results->installEventFilter(this);
    m_search->setFocus();
}

void QueueAddPatientDialog::markResult(int row)
{
    // A row out of range is ignored, so Down on the last patient leaves the mark where it is.
    if (row < 0 || row >= m_resultsModel->rowCount())
        return;
    const QModelIndex index = m_resultsModel->index(row, 0);
    // Marked as selected too, whatever has the focus: the row the arrows reached is the one drawn so.
    m_results->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_results->scrollTo(index);
}

void QueueAddPatientDialog::chooseMarked()
{
    // With no row marked nothing is chosen and the search stays open.
    const int row = m_results->currentIndex().isValid() ? m_results->currentIndex().row() : -1;
    if (row >= 0 && row < m_list.size())
        selectPatient(m_list.at(row));
}

void QueueAddPatientDialog::focusFirstField()
{
    // What a person fills next: the doctor where there is a choice, then the price. The switches below keep
    // their usual settings and are reached with Tab.
    for (QWidget* field : std::initializer_list<QWidget*> { m_doctor, m_price, m_message, m_top, m_followUp }) {
        // isVisibleTo asks whether the field would show within the dialog, so the answer holds
        // even while the dialog itself is not yet on the screen.
        if (field->isVisibleTo(this)) {
            field->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// The search field keeps the typing while Down and Up mark a found patient; Enter chooses the marked one,
// or the first one of a search still on its way. Enter never reaches the dialog's buttons from here.
bool QueueAddPatientDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_search || watched == m_results) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The list on show may still belong to an earlier text, so its marked row must not be
            // taken. The wish is remembered instead, and showResults carries it out when the
            // answer arrives. Blank text sets no wish, because the whole list has no best match.
            if (watched == m_search && (m_debounce->isActive() || m_loading)) {
                m_chooseWhenFound = !m_search->text().trimmed().isEmpty();
                // No reason to wait out the pause once Enter is pressed: the timer is stopped, so
                // it cannot send the same search a second time, and the search goes out now.
                if (m_debounce->isActive()) {
                    m_debounce->stop();
                    searchPatients(m_search->text());
                }
            } else {
                chooseMarked();
            }
            return true;
        }
        if (watched == m_search && (key == Qt::Key_Down || key == Qt::Key_Up)) {
            const int current = m_results->currentIndex().isValid() ? m_results->currentIndex().row() : -1;
            // With nothing marked current is -1, so Down gives row 0, and Up gives max(0, -2),
            // also row 0. Up on the first row stays there.
            markResult(key == Qt::Key_Down ? current + 1 : std::max(0, current - 1));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QueueAddPatientDialog::~QueueAddPatientDialog()
{
    m_debounce->stop();
}

// Counts calendar days in local time, not spans of 24 hours: a visit at 23:00 on the 1st is one
// day before the 2nd, even for an early morning. No visit, or one later than the given day, gives
// none, so such a patient never falls in the revisit window.
std::optional<int> QueueAddPatientDialog::daysBetween(const std::optional<QDateTime>& lastVisit, QDate day)
{
    if (!lastVisit)
        return std::nullopt;
    const qint64 days = lastVisit->toLocalTime().date().daysTo(day);
    if (days < 0)
        return std::nullopt;
    return int(days);
}

// The last day counts: with a window of 7, day 7 is inside and day 8 is not. A window of 0 means
// the clinic has no free revisits, and then even a return on the same day is outside.
bool QueueAddPatientDialog::inRevisitWindow(int windowDays, const std::optional<int>& days)
{
    return windowDays > 0 && days && *days <= windowDays;
}

// Works out the price to send with the entry; none leaves it to the clinic's rules. A typed 150
// wins in every case. With no amount typed, a patient outside the window gives none; inside it, a
// ticked follow-up gives 0 and an unticked one gives the default price, which may itself be none.
std::optional<double> QueueAddPatientDialog::resolvedPrice(const QString& typed, bool inWindow, bool followUpTicked,
                                                           const std::optional<double>& defaultPrice)
{
    const utils::TypedNumber price = utils::readTypedNumber(typed, utils::amountRule());
    if (price.ok())
        return price.value;
    if (!inWindow)
        return std::nullopt;
    return followUpTicked ? std::optional<double>(0.0) : defaultPrice;
}

void QueueAddPatientDialog::onSearchChanged()
{
    // Makes the answer of a search under way stale from the first key, before the new search has
    // even been sent. The limit goes back to its first value because earlier presses of the
    // load-more button belonged to the old text.
    ++m_generation;
    m_limit = kFirstLimit;
    m_debounce->start();
}

QCoro::Task<void> QueueAddPatientDialog::searchPatients(QString text)
{
    QPointer<QueueAddPatientDialog> self(this);
    // Each search takes the next number and compares it after every wait. If search 4 answers
    // after search 5 has begun, it leaves without touching the list or m_loading, so only the
    // latest search can end the loading state.
    const int generation = ++m_generation;
    m_loading = true;
    ++m_searchesSent;
    showResults();
    // A copy in the coroutine's frame, so the service is still there for the call if the dialog is
    // destroyed while waiting.
    const services::PatientService patients = m_patients;
    bool offline = false;
    bool failed = false;
    try {
        if (!text.trimmed().isEmpty()) {
            const int limit = m_limit;
            const QList<models::Patient> found = co_await patients.searchPatients(text, limit);
            if (!self || generation != self->m_generation)
                co_return;
            m_list = found;
            // Typed results have no cursor: more of them are fetched by asking again with a higher
            // limit, so one left from the whole list must not remain.
            m_cursor.reset();
            // A full answer may have been cut off. With a limit of 20, 20 patients keep the
            // load-more button and 19 hide it.
            m_hasMore = found.size() >= limit;
        } else {
            const services::PatientPage page = co_await patients.getPatientsPage();
            if (!self || generation != self->m_generation)
                co_return;
            m_list = page.patients;
            m_cursor = page.cursor;
            // The whole list goes on by its cursor instead, and loadMore looks at m_hasMore first,
            // so it must be off here.
            m_hasMore = false;
        }
    } catch (...) {
        if (!self || generation != self->m_generation)
            co_return;
        // A server out of reach is told apart from other failures, since showResults has a
        // different text for it.
        offline = services::isOutOfReach(std::current_exception());
        failed = true;
    }
    // Nothing found in this computer's copy during a cut is not "nobody": the desk is told the list is out of
    // reach, as the other patient pickers do.
    if (!failed && m_list.isEmpty()) {
        try {
            offline = co_await patients.answersFromThisComputer();
        } catch (...) {
            // Not known: the list says what it found.
        }
        // Asking where the answer came from was one more wait, so the dialog may have gone or a
        // newer search begun in the meantime.
        if (!self || generation != self->m_generation)
            co_return;
    }
    m_answeredOffline = offline;
    m_loading = false;
    showResults();
}

// Extends the list in one of two ways: a typed search is repeated with a higher limit and replaces
// the list, while the whole list gets its next page appended. m_loadingMore keeps a second press
// from starting another round and disables the button meanwhile.
QCoro::Task<void> QueueAddPatientDialog::loadMore()
{
    if (m_loadingMore)
        co_return;
    QPointer<QueueAddPatientDialog> self(this);
    m_loadingMore = true;
    showResults();
    if (m_hasMore) {
        m_limit += kMoreStep;
        co_await searchPatients(m_search->text());
    } else if (m_cursor && !m_loading) {
        const services::PatientService patients = m_patients;
        try {
            const services::PatientPage page = co_await patients.getPatientsPage(m_cursor);
            // If something was typed during the wait, the list now belongs to that search, and a
            // page of the whole list must not be mixed into it.
            if (self && m_search->text().isEmpty()) {
                for (const models::Patient& p : page.patients) {
                    // A patient already listed is skipped by id, so pages that overlap do not show
                    // anyone twice.
                    const bool known = std::any_of(m_list.cbegin(), m_list.cend(),
                                                   [&p](const models::Patient& k) { return k.id == p.id; });
                    if (!known)
                        m_list.append(p);
                }
                // Moves on only after a page has arrived: a failed read keeps the old cursor and
                // the button can be tried again. An empty cursor ends the list and hides the
                // button.
                m_cursor = page.cursor;
            }
        } catch (...) {
        }
    }
    if (!self)
        co_return;
    m_loadingMore = false;
    showResults();
}

// Brings the view in line with the search state. It runs when a search starts, with m_loading set,
// and again when it ends; marking and choosing wait for the second run.
void QueueAddPatientDialog::showResults()
{
    m_resultsModel->setPatients(m_list);
    // A typed search marks its first patient, so Enter chooses it; the whole list marks nothing.
    if (!m_loading && !m_list.isEmpty() && !m_search->text().trimmed().isEmpty())
        markResult(0);
    // Comes after the marking above, so that there is a row to choose. The wish is cleared first,
    // so it is carried out once and not again by a later refresh.
    if (!m_loading && m_chooseWhenFound) {
        m_chooseWhenFound = false;
        chooseMarked();
    }
    const QString none = m_answeredOffline ? m_strings.notAvailableOffline() : m_strings.noPatients();
    m_status->setText(m_loading ? QStringLiteral("…") : (m_list.isEmpty() ? none : QString()));
    m_status->setVisible(!m_status->text().isEmpty());
    // An empty list is no Tab stop: the keys go past it to what can be used.
    m_results->setFocusPolicy(m_list.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    m_loadMore->setVisible(m_cursor.has_value() || m_hasMore);
    m_loadMore->setEnabled(!m_loadingMore);
}

// What was known of an earlier patient's last visit is cleared before the form is drawn, or the
// follow-up offer of one person could show for another. The focus moves after refreshForm because
// it looks for a visible field, and the visit is read last, while the form can already be used.
void QueueAddPatientDialog::selectPatient(const models::Patient& patient)
{
    m_selected = patient;
    m_lastVisit.reset();
    m_lastVisitLoaded = false;
    m_followUp->setChecked(false);
    refreshForm();
    focusFirstField();
    loadLastVisit(patient);
}

// Goes back to the search without touching its text or results, so the desk can pick another
// patient from the same list.
void QueueAddPatientDialog::clearSelection()
{
    m_selected.reset();
    m_lastVisit.reset();
    m_lastVisitLoaded = false;
    m_followUp->setChecked(false);
    refreshForm();
    m_search->setFocus();
}

QCoro::Task<void> QueueAddPatientDialog::loadLastVisit(models::Patient patient)
{
    QPointer<QueueAddPatientDialog> self(this);
    try {
        const std::optional<QDateTime> last
            = co_await services::VisitFeeService(m_queue.database()).lastChargedVisit(patient.id);
        // The desk may have gone back and chosen someone else during the read; the answer counts
        // only for the patient it was asked for.
        if (!self || !m_selected || m_selected->id != patient.id)
            co_return;
        m_lastVisit = last;
        m_lastVisitLoaded = true;
        m_followUp->setChecked(inRevisitWindow(m_revisitWindow, daysBetween(m_lastVisit, targetDay())));
        refreshForm();
    } catch (...) {
        // The form stays usable without the last visit. m_lastVisitLoaded remains false, which
        // makes submit leave the follow-up question open instead of answering no.
        qDebug().noquote() << QStringLiteral("[queue_add] last paid visit read failed: ") + qad::failureNow();
    }
}

QCoro::Task<void> QueueAddPatientDialog::loadDefaultPrice()
{
    QPointer<QueueAddPatientDialog> self(this);
    try {
        const models::PricingSettings pricing = co_await services::PricingService(m_queue.database()).getPricing();
        if (!self)
            co_return;
        // A price of 0 is treated as not set: the price field then shows no placeholder, instead
        // of promising a free visit.
        if (pricing.visitPrice > 0)
            m_defaultPrice = pricing.visitPrice;
        // Free revisits that are switched off become a window of 0, so the other methods have a
        // single number to test.
        m_revisitWindow = pricing.revisitFree ? pricing.revisitFreeDays : 0;
        refreshForm();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[queue_add] price read failed: ") + qad::failureNow();
    }
}

QCoro::Task<void> QueueAddPatientDialog::loadDoctors()
{
    QPointer<QueueAddPatientDialog> self(this);
    try {
        const services::AuthService auth;
        const QList<models::AppUser> doctors = co_await auth.getDoctorUsers(true);
        if (!self)
            co_return;
        m_doctors = doctors;
        m_doctor->clear();
        // Row 0 carries no id and stands for any doctor, so the doctors start at row 1. submit
        // relies on this order.
        m_doctor->addItem(m_strings.anyDoctor());
        for (const models::AppUser& d : doctors)
            m_doctor->addItem(d.displayName, d.id);
        // Someone who is assigned their own patients gets their own row. Otherwise a doctor is
        // chosen in advance only where there is no real choice: a single person with the doctor
        // role, even if people with other roles are listed too, or a list of one person, who is in
        // row 1.
        int chosen = -1;
        if (selfAssigns(m_user)) {
            chosen = m_doctor->findData(m_user.id);
        } else {
            const QList<models::AppUser> plain = services::AuthService::practisingFrom(doctors);
            int plainDoctors = 0;
            for (const models::AppUser& d : doctors)
                plainDoctors += d.role == models::Roles::doctor ? 1 : 0;
            if (plainDoctors == 1)
                chosen = m_doctor->findData(plain.first().id);
            else if (doctors.size() == 1)
                chosen = 1;
        }
        // No match leaves -1, which becomes row 0, any doctor.
        m_doctor->setCurrentIndex(std::max(0, chosen));
        refreshForm();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[queue_add] doctor list failed: ") + qad::failureNow();
    }
}

// Recomputes everything visible from the members, so whatever changes the patient, slot, prices or
// doctors calls it afterwards. It keeps no state of its own and may run any number of times.
void QueueAddPatientDialog::refreshForm()
{
    const bool chosen = m_selected.has_value();
    // The button's place on the screen is taken before anything changes, to compare with its place
    // at the end.
    const bool addShown = isVisible() && m_add->isVisible();
    const QPoint addAt = m_add->mapToGlobal(QPoint(0, 0));
    m_searchBox->setVisible(!chosen);
    m_form->setVisible(chosen);
    // A slot counts only with both its day and its time; submit applies the same test.
    const bool fullSlot = m_slotDay && m_slotTime;
    if (chosen) {
        m_selectedName->setText(inReadingDirection(m_selected->fullName, m_strings.direction()));
        m_selectedPhone->setText(
            inReadingDirection(utils::isolatedLtr(services::ContactService::shown(m_selected->phone)), m_strings.direction()));
        m_doctor->setVisible(m_doctors.size() > 1 && !selfAssigns(m_user));
        // Without a phone number there is nobody to send a message to, so the choice is not
        // offered.
        m_message->setVisible(!m_selected->phone.trimmed().isEmpty());
        // A booked slot has its own time, and submit ignores the tick for it.
        m_top->setVisible(!fullSlot);
        const std::optional<int> days = daysBetween(m_lastVisit, targetDay());
        const bool window = inRevisitWindow(m_revisitWindow, days);
        m_followUp->setVisible(window);
        m_followUpHint->setVisible(window);
        m_followUpHint->setText(
            l10n::followUpHint(m_strings.text(l10n::TextKey::queueFollowUpHint), days.value_or(0), m_revisitWindow));
        // The placeholder tells what an empty price field will mean, so it must agree with
        // resolvedPrice: 0 for a ticked follow-up inside the window, otherwise the default price
        // if one is known.
        if (window && m_followUp->isChecked())
            m_price->setPlaceholderText(utils::formatMoneyAmount(0));
        else
            m_price->setPlaceholderText(m_defaultPrice ? utils::formatMoneyAmount(*m_defaultPrice) : QString());
    }
    m_toRegistration->setVisible(chosen && m_registrationEnabled);
    m_slot->setVisible(chosen);
    m_slot->setText(fullSlot ? utils::showDayMonth(QDateTime(*m_slotDay, QTime(0, 0))) + QStringLiteral(" · ")
                + l10n::clockTime(m_strings, *m_slotTime)
                             : m_strings.scheduleAppointment());
    m_add->setVisible(chosen);
    m_add->setText(fullSlot ? m_strings.scheduleAppointment() : m_strings.addToQueue());
    // A form that grows or shrinks as the person types (a status line, a hint, a longer word in another language)
    // is placed again so that the add button stays where the pointer found it.
    fitDialogToContent(this, m_scroll);
    // Both places are needed for a comparison: a button that has just appeared, or is now hidden,
    // has none to keep.
    if (!addShown || !isVisible() || !m_add->isVisible())
        return;
    // Layout changes are normally applied later by the event loop; activating it now makes the
    // position read next the new one.
    if (layout())
        layout()->activate();
    // If the button was at height 600 and is now at 640, the difference is 40 and the whole dialog
    // moves up by 40, which puts the button back under the pointer.
    const QPoint moved = m_add->mapToGlobal(QPoint(0, 0)) - addAt;
    if (!moved.isNull())
        move(pos() - moved);
}

void QueueAddPatientDialog::setSlot(QDate day, QTime time)
{
    m_slotDay = day;
    m_slotTime = time;
    refreshForm();
}

void QueueAddPatientDialog::pickSlot()
{
    // Opens on the slot chosen before, or on the dialog's day at 09:00. Cancelling keeps the
    // earlier slot.
    const auto chosen = qad::askSlot(this, m_strings, m_slotDay.value_or(m_day), m_slotTime.value_or(QTime(9, 0)));
    if (chosen)
        setSlot(chosen->first, chosen->second);
}

// Sends the chosen patient to the given stage of the queue. Everything the write needs is gathered
// before the first wait, the dialog stays open with a busy button meanwhile, and it closes only on
// success, so after a failure the desk can correct the form and try again.
QCoro::Task<void> QueueAddPatientDialog::submit(QString stage)
{
    // The busy test stops a second press, or the button for the other stage, from adding the same
    // patient twice while the first request is under way.
    if (!m_selected || m_add->isBusy())
        co_return;
    // A price typed that is not an amount is refused; only an empty field stands for the clinic's price.
    const utils::TypedNumber typedPrice = utils::readTypedNumber(m_price->text(), qad::typedPriceRule());
    if (!typedPrice.ok()) {
        MessageBar::showError(
            this, utils::typedNumberMessage(m_strings, m_strings.visitPrice(), typedPrice, qad::typedPriceRule()));
        co_return;
    }
    QPointer<QueueAddPatientDialog> self(this);
    const models::Patient patient = *m_selected;
    const bool fullSlot = m_slotDay && m_slotTime;
    const bool window = inRevisitWindow(m_revisitWindow, daysBetween(m_lastVisit, targetDay()));
    services::QueueAddOptions options;
    options.dateStr = targetDay().toString(QStringLiteral("yyyy-MM-dd"));
    // Left unset while the last visit is unknown, which is different from false: unset says nobody
    // could tell, false says this is not a follow-up.
    if (m_lastVisitLoaded)
        options.followUp = window && m_followUp->isChecked();
    options.priceOverride = resolvedPrice(m_price->text(), window, m_followUp->isChecked(), m_defaultPrice);
    if (m_slotTime)
        options.appointmentTime = m_slotTime->toString(QStringLiteral("HH:mm"));
    // Only an entry for the waiting queue itself can go to the top, not one for registration or
    // one with a booked slot.
    options.atTop = stage == models::QueueStage::queue && !fullSlot && m_top->isChecked();
    options.stage = stage;
    options.patientNumber = patient.patientNumber;
    const QString doctorId = m_doctor->currentData().toString();
    // Row 0, any doctor, sets no doctor at all. The branch below does not need the list, so a user
    // who takes their own patients is still assigned when the doctors could not be loaded.
    if (m_doctor->currentIndex() > 0 && !doctorId.isEmpty()) {
        options.doctorId = doctorId;
        options.doctorName = m_doctor->currentText();
    } else if (selfAssigns(m_user)) {
        options.doctorId = m_user.id;
        options.doctorName = m_user.displayName;
    }
    // The box can still be ticked while hidden for a patient without a phone, so the number is
    // tested again here.
    const bool message = m_message->isChecked() && !patient.phone.trimmed().isEmpty();
    m_add->setBusy(true);
    try {
        co_await m_queue.addToQueue(m_user.id, patient.id, patient.fullName, patient.phone, options);
    } catch (const services::StateError& e) {
        // The dialog may have been closed during the wait; then there is no button to release and
        // nowhere to show the message.
        if (self) {
            m_add->setBusy(false);
            // The state error carries a code, not a text for people: a patient already queued gets
            // a message of their own, and other codes are shown as the clinic's day off.
            MessageBar::showError(this, e.message() == QStringLiteral("already_in_queue") ? m_strings.alreadyInQueue()
                                                                                            : m_strings.clinicClosedDayOff());
        }
        co_return;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[queue_add] add failed: ") + qad::failureNow();
        if (self) {
            m_add->setBusy(false);
            MessageBar::showError(this, services::failureMessage(std::current_exception(), m_strings));
        }
        co_return;
    }
    if (!self)
        co_return;
    // The message goes out only once the entry is stored, so a patient is not told of a place in
    // the queue that could not be made.
    if (message)
        co_await notifyPatient(patient);
    if (self)
        accept();
}

// Composes the saved message for a queued patient, filling in name, clinic and day, with the time
// added when a slot has one, and passes it to the messaging application. Without a known clinic
// name the brand's name stands in.
QCoro::Task<void> QueueAddPatientDialog::notifyPatient(models::Patient patient)
{
    l10n::MessageSettingsProvider messages;
    messages.loadSaved();
    QString when = utils::showDay(targetDay());
    if (m_slotTime)
        when += QStringLiteral(" · ") + m_slotTime->toString(QStringLiteral("HH:mm"));
    const QString text = messages.compose(QStringLiteral("queued"), m_strings.localeCode(),
        { { QStringLiteral("{name}"), patient.fullName },
            { QStringLiteral("{clinic}"), services::TenantService::clinicName().value_or(Brand::latinName()) },
            { QStringLiteral("{date}"), when } });
    services::ContactService().whatsapp(patient.phone, text);
    co_return;
}

// Runs the dialog and returns when it closes. For a patient already registered the dialog has done
// the adding itself; only the new-patient answer leads on, first to the registration that the
// caller supplies and then to the queue with the given day and no price, slot or follow-up set.
void showAddToQueueDialog(QWidget* parent, const l10n::AppStrings& strings, QDate day, services::QueueService queue,
                          models::AppUser user, bool registrationEnabled, NewPatientDialog newPatient)
{
    // The parent can be destroyed while either dialog is open, so it is checked after each of them
    // and again before an error is shown.
    QPointer<QWidget> caller(parent);
    const int answer
        = execOwnedDialog(new QueueAddPatientDialog(strings, user, queue, day, registrationEnabled, parent),
            [](QueueAddPatientDialog* d) { return d->result(); });
    if (answer != QueueAddPatientDialog::kNewPatient || !caller || !newPatient)
        return;
    const std::optional<models::Patient> saved = newPatient(parent);
    if (!saved || !caller)
        return;
    services::QueueAddOptions options;
    options.dateStr = day.toString(QStringLiteral("yyyy-MM-dd"));
    options.patientNumber = saved->patientNumber;
    if (QueueAddPatientDialog::selfAssigns(user)) {
        options.doctorId = user.id;
        options.doctorName = user.displayName;
    }
    // The function returns while the entry is still being stored, so the coroutine receives its
    // own copies of the user, patient and options. The strings are passed by reference and must
    // live until it ends.
    [](QPointer<QWidget> caller, const l10n::AppStrings& s, services::QueueService queue, models::AppUser user,
       models::Patient patient, services::QueueAddOptions options) -> QCoro::Task<void> {
        try {
            co_await queue.addToQueue(user.id, patient.id, patient.fullName, patient.phone, options);
        } catch (const services::StateError&) {
            if (caller)
                MessageBar::showError(caller, s.clinicClosedDayOff());
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[queue_add] new patient not queued: ") + qad::failureNow();
            if (caller)
                MessageBar::showError(caller, services::failureMessage(std::current_exception(), s));
        }
    }(caller, strings, queue, user, *saved, options);
}

} // namespace widgets
