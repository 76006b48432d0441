// The ribbon's patient actions: the visit made free or paid, lab orders, the follow-up date, the assistant
// (suggestions, summary, chat), the patient record, collections, a new paper, the dictionary and the
// patient search. Each binds the tab active when it starts and acts on that tab only while the screen lives.

#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "screens/ai/ai_chat_screen.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "screens/patients/add_patient_dialog.h"
#include "screens/settings/settings_links.h"
#include "screens/workspace/visit_note_screen.h"
#include "services/ai/ai_exception.h"
#include "services/ai/ai_service.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/patient_service.h"
#include "services/visits/paper_service.h"
#include "services/visits/visit_service.h"
#include "utils/clock.h"
#include "widgets/ai/ai_result_dialog.h"
#include "widgets/appointments/follow_up_date_picker.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/lab/order_lab_test_dialog.h"
#include "widgets/owned_dialog.h"
#include "widgets/visit_editor/visit_editor_links.h"
#include "widgets/workspace/collections_dialog.h"
#include "widgets/workspace/new_window_dialog.h"
#include "widgets/workspace/patient_search_dialog.h"

#include <QDebug>
#include <QDialog>
#include <QPointer>

namespace screens {

namespace patient_actions_detail {

// Days the calendar reaches ahead, and where it opens.
constexpr int kCalendarDaysAhead = 730;
constexpr int kCalendarOpensAhead = 7;

// All arguments are taken by value, so the work can go on after the tab or the screen is gone. A
// patient already known saves a read; no patient, or a patient without visits, ends with the same
// NO_DATA error.
QCoro::Task<QString> summarize(cloud::Database db, std::optional<models::Patient> known, QString patientId,
                               QString language)
{
    std::optional<models::Patient> patient = std::move(known);
    if (!patient) {
        const services::PatientService patients(db);
        patient = co_await patients.getPatient(patientId);
    }
    if (!patient)
        throw services::AiException(QStringLiteral("NO_DATA"));
    const services::VisitService visits(db);
    const QString id = patient->id;
    const QList<models::Visit> all = co_await visits.getVisits(id);
    if (all.isEmpty())
        throw services::AiException(QStringLiteral("NO_DATA"));
    // Holds only the visits that have structured items, while the full list is passed along as
    // well: of five visits with two structured, the map gets two entries and the list keeps five.
    services::AiItemsByVisit items;
    for (const models::Visit& visit : all) {
        if (!visit.hasStructuredItems)
            continue;
        // Awaited one visit at a time, so a long history takes as many waits in a row.
        const QList<models::VisitItem> visitItems = co_await visits.itemsFor(visit);
        items.insert(visit.id, visitItems);
    }
    // The items, the patient and the visits are locals of this coroutine and stay alive until the
    // summary is done.
    QCoro::Task<QString> summary = services::AiService::summarizePatient(items, language, *patient, all);
    co_return co_await std::move(summary);
}

} // namespace patient_actions_detail

namespace pad = patient_actions_detail;

// A price override settles the question alone, whatever the flags say: an override of 0 is free,
// and one of 50 is not, even with freeVisit set. Without an override either flag makes the visit
// free.
bool VisitNoteScreen::isFreeVisit(const models::QueueEntry& entry)
{
    if (entry.priceOverride)
        return *entry.priceOverride <= 0;
    return entry.followUp || entry.freeVisit;
}

std::optional<models::QueueEntry> VisitNoteScreen::openQueueRow() const
{
    const controllers::VisitEditorController* tab = m_ws->active();
    return tab ? queueRowFor(tab->queueEntryId) : std::nullopt;
}

// Works on a copy of the queue row taken at the click. Success is not announced here; a failure is
// logged and, if the screen is still there, shown.
QCoro::Task<void> VisitNoteScreen::toggleFreeVisit()
{
    const std::optional<models::QueueEntry> row = openQueueRow();
    if (!row)
        co_return;
    QPointer<VisitNoteScreen> self(this);
    const controllers::VisitEditorController* tab = m_ws->active();
    const QString entryId = row->id;
    // The target state is fixed before the await, so it is the opposite of what the row said when
    // the user clicked.
    const bool makeFree = !isFreeVisit(*row);
    const QString name = tab && tab->currentUser ? tab->currentUser->displayName : QString();
    // Until the tab has its user, the change is recorded under the doctor's id with an empty name.
    const QString uid = tab && tab->currentUser ? tab->currentUser->id : m_input.doctorId;
    const services::VisitFeeService fees(db());
    try {
        co_await fees.setVisitFree(entryId, makeFree, name, uid);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[visit] free/paid change failed: ") + QString::fromUtf8(e.what());
        // current_exception() gives the error only while it is being handled, so the message has
        // to be made inside this block.
        if (self)
            self->notify(services::failureMessage(std::current_exception(), self->m_strings), true);
    }
}

QCoro::Task<void> VisitNoteScreen::orderLabTest()
{
    QPointer<controllers::VisitEditorController> tab(m_ws->active());
    if (!tab)
        co_return;
    // Without a host callback the widget runs the whole order by itself. With one, the host only
    // supplies the answer, which is then applied below.
    if (!m_host.askLabOrder) {
        controllers::VisitEditorController* editor = tab;
        co_await widgets::orderVisitLabTest(this, m_strings, editor);
        co_return;
    }
    const std::optional<widgets::LabOrderResult> answer =
        m_host.askLabOrder(this, tab->labUsers, tab->labOrderText(), tab->labOrderLabId());
    // The tab may have been closed while the host was asking. An empty answer is passed on as it
    // is.
    if (tab)
        widgets::applyLabOrderAnswer(*tab, answer);
}

// Loads the settings, offers the choices, then removes the date, sets a preset one or opens the
// calendar. The screen and the tab are tested again after each wait, as either can go in between.
QCoro::Task<void> VisitNoteScreen::pickFollowUp()
{
    QPointer<controllers::VisitEditorController> tab(m_ws->active());
    if (!tab)
        co_return;
    QPointer<VisitNoteScreen> self(this);
    // Taken once, before the waits, so that presets and calendar limits all count from the moment
    // the action began.
    const QDateTime now = utils::Clock::now();
    const models::FollowUpSettings settings = co_await tab->followUpSettings();
    // A hidden screen also ends the action, so that the dialog does not open over something else.
    if (!self || !tab || !isVisible())
        co_return;
    const QList<widgets::FollowUpChoice> choices = widgets::followUpChoices(settings);
    struct Answer {
        bool cancel = false;
        std::optional<widgets::FollowUpChoice> chosen;
    };
    const bool hasDate = tab->followUpDate.has_value();
    const std::optional<Answer> answer = widgets::execOwnedDialog(
        new widgets::FollowUpOptionDialog(m_strings, m_strings.followUp(), choices, this, hasDate),
        [](widgets::FollowUpOptionDialog* d) -> std::optional<Answer> {
            // The choice is copied out while the dialog still exists. A dismissed dialog gives no
            // answer at all, which is kept apart from an answer that asks to cancel the follow-up.
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return Answer { d->cancelChosen(), d->chosen() };
        });
    if (!self || !tab || !answer)
        co_return;
    const std::optional<widgets::FollowUpChoice> chosen = answer->chosen;
    // Tested before the chosen value, because a cancel need not come with one.
    if (answer->cancel) {
        tab->setFollowUp(std::nullopt);
        notify(m_strings.followUpCancelled());
        co_return;
    }
    if (!chosen)
        co_return;
    if (chosen->kind == widgets::FollowUpChoice::Kind::calendar) {
        widgets::DatePickerOptions options;
        options.title = m_strings.followUp();
        // The calendar runs from today to 730 days ahead and opens a week ahead: on 1 March it
        // opens at 8 March. These limits apply to the built-in picker only; the host's picker is
        // given just the screen.
        options.first = now.date();
        options.last = now.date().addDays(pad::kCalendarDaysAhead);
        options.initial = now.date().addDays(pad::kCalendarOpensAhead);
        const std::optional<QDate> day = m_host.pickDate ? m_host.pickDate(this)
                                                         : widgets::DatePickerDialog::pick(this, m_strings, options);
        // The picked day gets the time of day at which the action began: started at 10:30, picking
        // the 12th gives the 12th at 10:30.
        if (self && tab && day)
            tab->setFollowUp(QDateTime(*day, now.time()));
        co_return;
    }
    tab->setFollowUp(widgets::followUpPresetTime(*chosen, now));
}

void VisitNoteScreen::showSuggestions()
{
    controllers::VisitEditorController* tab = m_ws->active();
    if (!tab)
        return;
    // A false result is taken to mean there was nothing to suggest, and the user is told so.
    if (!widgets::showVisitAiSuggestions(this, m_strings, tab))
        notify(m_strings.aiNoData());
}

void VisitNoteScreen::showAiSummary()
{
    const controllers::VisitEditorController* tab = m_ws->active();
    if (!tab)
        return;
    // Everything the summary needs is copied here, so the function given to the dialog touches
    // neither the tab nor the screen and can be called after both are gone.
    const cloud::Database database = db();
    const std::optional<models::Patient> patient = tab->patient;
    const QString patientId = tab->patientId;
    const QString language = m_strings.localeCode();
    widgets::AiResultDialog::open(this, m_strings, m_strings.aiSummaryTitle(), QStringLiteral("summarize"),
                                  [database, patient, patientId, language] {
                                      return pad::summarize(database, patient, patientId, language);
                                  });
}

// The tab is used only before the await, since nothing guards it afterwards; only the screen is
// tested when the wait ends.
QCoro::Task<void> VisitNoteScreen::openAiChat()
{
    const controllers::VisitEditorController* tab = m_ws->active();
    if (!tab)
        co_return;
    QPointer<VisitNoteScreen> self(this);
    std::optional<models::Patient> patient = tab->patient;
    // The failure is kept and reported after the test of self, because showing it needs a live
    // screen.
    std::exception_ptr failure;
    if (!patient) {
        const services::PatientService patients(db());
        const QString id = tab->patientId;
        try {
            patient = co_await patients.getPatient(id);
        } catch (...) {
            failure = std::current_exception();
            qDebug().noquote() << QStringLiteral("[visit] assistant chat: ") + services::failureText(failure);
        }
    }
    if (!self)
        co_return;
    if (!patient) {
        // A read that finds no patient without failing leaves this pointer empty and gets the
        // general text.
        notify(failure ? services::failureMessage(failure, m_strings) : m_strings.somethingWentWrong(), true);
        co_return;
    }
    AiChatScreen::openOver(this, *patient, m_strings);
}

QCoro::Task<void> VisitNoteScreen::editPatient()
{
    QPointer<controllers::VisitEditorController> tab(m_ws->active());
    if (!tab)
        co_return;
    // The record needs both, and they may still be on their way; the user is told so instead of
    // being made to wait.
    if (!tab->patient || !tab->currentUser) {
        notify(m_strings.loading());
        co_return;
    }
    QPointer<VisitNoteScreen> self(this);
    // Copied before the await, as the tab may be closed while the record opens.
    const QString patientId = tab->patient->id;
    const models::AppUser user = *tab->currentUser;
    const l10n::LocaleProvider& language = locale();
    const std::function<void()> noCurrentPatient;
    QPointer<PatientDetailScreen> record = co_await openPatientRecord(this, patientId, user, language, noCurrentPatient);
    if (!self || !record)
        co_return;
    // The tab reads the patient again once the record is gone. (A queued wait on the record's own destroyed
    // signal never resumes: the call dies with the record.)
    connect(record.data(), &QObject::destroyed, this, [tab] {
        // The connection ends with the screen, which is its context object, and the pointer covers
        // a tab that was closed while the record was open.
        if (tab)
            tab->refreshPatient();
    });
}

void VisitNoteScreen::showCollections()
{
    auto* dialog = new widgets::CollectionsDialog(m_strings, db(), this);
    // open() returns at once and no pointer is kept, so the dialog has to delete itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setLayoutDirection(m_strings.direction());
    dialog->open();
}

// Asks for a name, has the paper service add it, and reports the result. An empty optional from
// the service means success, as in the import of forms.
QCoro::Task<void> VisitNoteScreen::newPaper()
{
    QPointer<VisitNoteScreen> self(this);
    const std::optional<QString> name = m_host.askPaperName
        ? m_host.askPaperName(this)
        : widgets::showNewWindowDialog(this, m_strings, QString(), m_strings.direction());
    if (!self || !name)
        co_return;
    services::PaperService& papers = services::PaperService::instance();
    // Kept in the coroutine, so the text is there for as long as the service works on it.
    const QString typed = *name;
    const std::optional<services::PaperAddError> error = co_await papers.add(typed);
    if (!self)
        co_return;
    if (!error) {
        notify(m_strings.wsWindowAdded());
        co_return;
    }
    switch (*error) {
    case services::PaperAddError::duplicate:
        notify(m_strings.wsWindowExists(), true);
        break;
    case services::PaperAddError::full:
        notify(m_strings.wsWindowsFull(), true);
        break;
    case services::PaperAddError::failed:
        notify(m_strings.somethingWentWrong(), true);
        break;
    // A name without content is dropped without a message.
    case services::PaperAddError::empty:
        break;
    }
}

QCoro::Task<void> VisitNoteScreen::openDictionary()
{
    QPointer<VisitNoteScreen> self(this);
    const controllers::VisitEditorController* tab = m_ws->active();
    // The tab's user saves a request. Without a tab, or before its user has loaded, the account is
    // asked for instead.
    std::optional<models::AppUser> user = tab ? tab->currentUser : std::nullopt;
    std::exception_ptr failure;
    if (!user) {
        try {
            const services::AuthService auth;
            user = co_await auth.getCurrentAppUser();
        } catch (...) {
            failure = std::current_exception();
            qDebug().noquote() << QStringLiteral("[visit] dictionary: ") + services::failureText(failure);
        }
    }
    if (!self)
        co_return;
    // Covers both a failed request and one that found nobody; only the first has a reason to show.
    if (!user) {
        notify(failure ? services::failureMessage(failure, m_strings) : m_strings.somethingWentWrong(), true);
        co_return;
    }
    openDictionaryScreen(this, *user, locale(), db());
}

// The patient comes from the host's picker if there is one, otherwise from the search dialog,
// which can also add a new patient. No choice opens nothing.
void VisitNoteScreen::findPatient()
{
    std::optional<models::Patient> patient;
    if (m_host.pickPatient) {
        patient = m_host.pickPatient(this);
    } else {
        const l10n::AppStrings& strings = m_strings;
        const services::PatientService service(db());
        patient = widgets::showPatientSearchDialog(
            this, strings, strings.direction(), service, [&strings, service](QWidget* parent) {
                // The new patient is returned right after open(), so that call has to last until
                // the dialog is finished. The service is captured by copy and the strings by
                // reference.
                std::optional<models::Patient> added;
                AddPatientDialog::open(
                    parent, strings, [&added](const models::Patient& p) { added = p; }, service);
                return added;
            });
    }
    if (!patient)
        return;
    // Opened without a queue entry, unlike the tabs of openActivePatients(), which pass the
    // entry's id.
    m_ws->openPatient(m_input.doctorId, patient->id, patient->fullName, true);
}

// Prefers the host's provider. Otherwise one is made on the first call and kept as a child of the
// screen, so the reference handed out stays valid as long as the screen lives.
const l10n::LocaleProvider& VisitNoteScreen::locale()
{
    if (m_host.locale)
        return *m_host.locale;
    if (!m_ownLocale) {
        m_ownLocale = new l10n::LocaleProvider(this);
        // Set to the language of the screen's own strings, so that windows opened from here match
        // it.
        m_ownLocale->setLocale(m_strings.localeCode());
    }
    return *m_ownLocale;
}

} // namespace screens
