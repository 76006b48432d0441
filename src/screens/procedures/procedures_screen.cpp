/*
 * Shows what patients owe for treatments and what they have paid, as a desk page with four
 * workspaces. Three of them draw on one live treatment list kept in m_all, which follow()
 * subscribes to and rows() groups into patient rows. The fourth shows payments that loadPayments()
 * reads for the chosen period. Controls and answers change member state and then call refresh(),
 * which redraws the page from that state. Patient records and instalment plans arrive later
 * through ensurePatients() and are cached by patient id. Coroutines hold a QPointer to the page
 * and must check it after a wait before they touch a member.
 */
#include "screens/procedures/procedures_screen.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "models/doctor_scope.h"
#include "models/payment_collections.h"
#include "platform/cloud/live_stream.h"
#include "services/auth_service.h"
#include "services/change_follower.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/patients/patient_service.h"
#include "services/pdf/pdf_service.h"
#include "services/tenant_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/phone_format.h"
#include "widgets/date_range_picker_dialog.h"
#include "widgets/desk/doctor_scope_selector.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_period_button.h"
#include "widgets/desk/queue_search_field.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_tabs.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/money/patient_collect_sheet.h"
#include "widgets/money/patient_statement_sheet.h"
#include "widgets/money/procedure_receipt.h"
#include "widgets/patients/contact_options_sheet.h"
#include "widgets/reading_direction.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

using models::Treatment;
using namespace widgets::desk;

namespace screens {

namespace {

const QColor kDeskGreen = AppColors::successInk;
const QColor kDeskRed = AppColors::errorInk;
const QColor kDeskOrange = AppColors::warningInk;
// Page indexes for m_views, so the values must match the order in which its pages were added.
enum DeskView { deskSpinner = 0, deskFailed = 1, deskTable = 2, deskCompact = 3 };

// The completion time, or the planned time for a treatment not completed yet. Grouping by date and
// the newest-first order both rest on it.
QDateTime deskTimeOf(const Treatment& t)
{
    return t.completedAt.value_or(t.plannedAt);
}

// The day is taken in local time, so 22:30 UTC on the 4th belongs to the 5th at UTC+3. rows() uses
// this text as a group key and parses it back with the same format, so the two formats must match.
QString deskDayOf(const Treatment& t)
{
    return deskTimeOf(t).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Strips spaces, dashes and letters so that phone numbers compare by digits: "0750 123-45" becomes
// "075012345". Text without digits gives an empty string, which filtered() must treat as no phone
// search.
QString digitsOf(const QString& text)
{
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits.append(c);
    return digits;
}

} // namespace

ProceduresScreen::ProceduresScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                                   services::ShareService share, QWidget* parent)
    : DeskListPage(parent), m_user(std::move(user)), m_locale(locale), m_database(database),
      m_share(std::move(share)), m_period(services::todayRange()), m_cutNotice(new QLabel(this))
{
    // The first paint does not wait for data. The currency, the doctor list and the treatments are
    // requested at the end of this constructor, and their answers each redraw the page when they
    // arrive.
    setObjectName(QStringLiteral("proceduresScreen"));
    m_cutNotice->setObjectName(QStringLiteral("listCutNotice"));
    m_cutNotice->setWordWrap(true);
    m_cutNotice->setStyleSheet(QStringLiteral("color: %1;").arg(kDeskOrange.name()));
    addNotice(m_cutNotice);
    addViews();
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_workspace == paymentHistory) {
            loadPayments(true);
            return;
        }
        // Dropping the stream is what makes follow() start again. With the stream in place and an
        // unchanged key it would return at once.
        m_stream.reset();
        follow();
        refresh();
    });

    m_searchField->setOnChanged([this](const QString& text) { setSearch(text); });
    m_periodButton->setOnSelected([this](const services::DateRange& range) { setPeriod(range); });
    m_periodButton->setOnCustom([this]() -> QCoro::Task<std::optional<services::DateRange>> {
        co_return widgets::DateRangePickerDialog::pick(this, strings(), m_period);
    });
    m_tabs->setOnSelect([this](int index) { selectWorkspace(Workspace(index)); });
    const auto onSelect = [this](const QString& id) { select(id); };
    // Double-click or Enter on a row leads here with the row's id. In the history that is a
    // payment id; elsewhere it is a DeskRow id, which can carry a group prefix, so the patient id
    // is taken from the row found and not cut out of the id.
    const auto onActivate = [this](const QString& id) {
        select(id);
        if (m_workspace == paymentHistory) {
            for (const models::Payment& p : listedPayments())
                if (p.id == id) {
                    printPayment(p);
                    return;
                }
            return;
        }
        for (const DeskRow& row : rows())
            if (row.id == id) {
                openCollect(row.patientId);
                return;
            }
    };
    m_table->setOnSelect(onSelect);
    m_table->setOnActivate(onActivate);
    m_compact->setOnSelect(onSelect);
    m_compact->setOnActivate(onActivate);
    // A language change needs no new read, since refresh() fetches its labels from the provider
    // again.
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &ProceduresScreen::refresh);

    // This lambda captures nothing on purpose. It is a temporary that is gone before the coroutine
    // ends, while parameters are copied into the coroutine's frame and stay valid across the wait.
    // Until the answer comes, amounts are shown in the initial currency.
    [](QPointer<ProceduresScreen> self, cloud::Database db) -> QCoro::Task<void> {
        const services::PricingService pricing(db);
        const models::PricingSettings settings = co_await pricing.getPricing();
        if (self) {
            self->m_currency = settings.currency;
            self->refresh();
        }
    }(this, m_database);
    loadDoctors();
    follow();
    refresh();
}

ProceduresScreen::~ProceduresScreen() = default;

const l10n::AppStrings& ProceduresScreen::strings() const
{
    return m_locale.strings();
}

// The doctor whose records are shown, or nothing for no doctor filter. An empty doctor list, as
// before the read answers or after it fails, is passed on as 2 and not 0, so the page does not act
// as if the clinic had a single doctor in the meantime.
std::optional<QString> ProceduresScreen::doctorId() const
{
    const int count = m_doctors.isEmpty() ? 2 : int(m_doctors.size());
    return models::effectiveDoctorId(count, m_user, m_adminChoice);
}

// Setting m_doctorsFixed makes loadDoctors() discard an answer that arrives after this call.
void ProceduresScreen::setDoctorsForTesting(const QList<models::AppUser>& doctors)
{
    m_doctors = doctors;
    m_doctorsFixed = true;
    refresh();
}

// A failed read is logged and leaves m_doctors as it was, so the page goes on working with the
// count doctorId() assumes for an empty list. The catch block touches no member, which is why it
// needs no check of self.
QCoro::Task<void> ProceduresScreen::loadDoctors()
{
    const QPointer<ProceduresScreen> self(this);
    const services::AuthService auth(cloud::UserDirectory(), m_database, nullptr);
    try {
        const QList<models::AppUser> users = co_await auth.getDoctorUsers();
        // self comes first in the condition, because reading the flag of a destroyed page would be
        // invalid.
        if (!self || self->m_doctorsFixed)
            co_return;
        m_doctors = services::AuthService::practisingFrom(users);
        refresh();
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[procedures] doctor list failed: ")
                                  + services::failureText(std::current_exception());
    }
}

// ---- the live balance list ---------------------------------------------------------------------------------

QString ProceduresScreen::balanceKey() const
{
    // Describes the running query as text so follow() can tell whether it must be replaced. For
    // the 1st to the 3rd with unpaid only, the key is "1:", the 1st at midnight, ":" and the 4th
    // at midnight. The other two balance workspaces share "1::", so moving between them keeps the
    // same stream. Whatever changes the query in follow() must show up here too, or a stale list
    // stays.
    if (m_workspace == toCollect) {
        const QDateTime from(m_period.start.date(), QTime(0, 0));
        const QDateTime to = QDateTime(m_period.end.date(), QTime(0, 0)).addDays(1);
        return QString::number(!m_showAll) + QLatin1Char(':') + from.toString(Qt::ISODate) + QLatin1Char(':')
               + to.toString(Qt::ISODate);
    }
    return QStringLiteral("1::");
}

// Starts the live list for the current workspace, or keeps the running one when its key has not
// changed. In the payment history it returns without dropping the stream, so the balances go on
// updating in the background and are there when the user comes back.
void ProceduresScreen::follow()
{
    if (m_workspace == paymentHistory)
        return;
    const QString key = balanceKey();
    if (m_stream && key == m_streamKey)
        return;
    // The key and the waiting flag are set before listening starts, so an answer that comes
    // straight away is not overwritten by them. An earlier failure stays on view until the new
    // stream delivers a list, with the retry button disabled meanwhile.
    m_streamKey = key;
    m_waiting = true;
    // Without dates the query spans the whole time range, which is what the two workspaces outside
    // toCollect ask for, limited to unpaid treatments.
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    bool unpaidOnly = true;
    if (m_workspace == toCollect) {
        from = QDateTime(m_period.start.date(), QTime(0, 0));
        // The bound is the midnight after the period's last day, so that day's treatments fall
        // before it. balanceKey() computes the same two bounds.
        to = QDateTime(m_period.end.date(), QTime(0, 0)).addDays(1);
        unpaidOnly = !m_showAll;
    }
    const services::TreatmentService service(m_database);
    // The callbacks capture the bare page pointer, so the subscription must not outlive the page;
    // m_stream holds it as a member. Assigning here replaces the subscription to the previous
    // query.
    m_stream = service.watchClinicTreatments(from, to, unpaidOnly)
                   .listen(
                       [this](const QList<Treatment>& list) {
                           m_all = list;
                           m_waiting = false;
                           m_streamFailure = nullptr;
                           // Patients are requested just for the doctor in scope.
                           // setDoctorChoice() makes the same call when the scope changes, since
                           // the stream itself carries treatments of other doctors as well.
                           ensurePatients(models::treatmentsForDoctor(m_all, doctorId()));
                           refresh();
                       },
                       [this](const cloud::CloudError& error) {
                           qDebug().noquote() << QStringLiteral("[procedures] live list failed: ") + error.code();
                           m_waiting = false;
                           m_streamFailure = std::make_exception_ptr(error);
                           refresh();
                       });
}

// Collects the patient ids that are neither cached, nor on their way, nor already in this batch. A
// cached empty value counts as known, so a patient who was not found is not asked for again each
// time the live list changes.
void ProceduresScreen::ensurePatients(const QList<Treatment>& treatments)
{
    QStringList ids;
    for (const Treatment& t : treatments) {
        if (!t.patientId.isEmpty() && !m_patients.contains(t.patientId) && !m_pending.contains(t.patientId)
            && !ids.contains(t.patientId))
            ids << t.patientId;
    }
    if (ids.isEmpty())
        return;
    // Ids are marked before the timer fires, so a second list arriving in between does not request
    // the same patients again.
    for (const QString& id : ids)
        m_pending.insert(id);
    // After the frame: the rows show first, names and plans follow.
    QTimer::singleShot(0, this, [this, ids] { loadBatch(ids); });
}

// Reads the patient and the instalment plan for a batch of ids and redraws once at the end. The
// results gather in local tables first, so the page is not touched until it is known to be still
// there.
QCoro::Task<void> ProceduresScreen::loadBatch(QStringList ids)
{
    const QPointer<ProceduresScreen> self(this);
    const services::PatientService patients(m_database);
    const services::TreatmentService treatments(m_database);
    QHash<QString, std::optional<models::Patient>> found;
    QHash<QString, std::optional<models::InstallmentPlan>> plans;
    std::vector<QCoro::Task<std::optional<models::Patient>>> patientReads;
    std::vector<QCoro::Task<std::optional<models::InstallmentPlan>>> planReads;
    for (const QString& id : ids) {
        // Each patient read catches its own failure and answers nothing, so one unreadable patient
        // does not cost the others their names. The service and the id are passed by value because
        // the coroutine outlives this loop step.
        patientReads.push_back([](services::PatientService service, QString id) -> QCoro::Task<std::optional<models::Patient>> {
            try {
                co_return co_await service.getPatient(id);
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[procedures] patient load failed for ") + id + QStringLiteral(": ")
                                          + services::failureText(std::current_exception());
                co_return std::nullopt;
            }
        }(patients, id));
        planReads.push_back(treatments.getPlan(id));
    }
    // QCoro tasks start when they are created, so the reads already run side by side and this loop
    // just collects them. For 10 patients, 20 reads overlap instead of following one another.
    for (int i = 0; i < ids.size(); ++i) {
        found.insert(ids.at(i), co_await std::move(patientReads[size_t(i)]));
        plans.insert(ids.at(i), co_await std::move(planReads[size_t(i)]));
    }
    if (!self)
        co_return;
    // An empty patient or plan is stored too. The patient entry keeps ensurePatients() from asking
    // again, and the empty plan makes duePlan() answer false.
    for (const QString& id : ids) {
        m_pending.remove(id);
        m_patients.insert(id, found.value(id));
        m_plans.insert(id, plans.value(id));
    }
    refresh();
}

// Answers from the cache when it holds a real record and reads the patient otherwise. Unlike
// ensurePatients(), it tries again when the cached value is empty. A successful read also fills
// m_patients, which sheetInput() and the receipt methods rely on right after this call. If nothing
// is found or the read fails, the id stands in for the name.
QCoro::Task<QString> ProceduresScreen::patientName(QString patientId)
{
    if (const auto cached = m_patients.constFind(patientId); cached != m_patients.constEnd() && cached->has_value())
        co_return (*cached)->fullName;
    const QPointer<ProceduresScreen> self(this);
    const services::PatientService patients(m_database);
    try {
        const std::optional<models::Patient> p = co_await patients.getPatient(patientId);
        if (self)
            self->m_patients.insert(patientId, p);
        co_return p ? p->fullName : patientId;
    } catch (...) {
        co_return patientId;
    }
}

// The version without a read, for drawing: it shows the id until loadBatch() has brought the
// record.
QString ProceduresScreen::nameOf(const QString& patientId) const
{
    const std::optional<models::Patient> p = m_patients.value(patientId);
    return p ? p->fullName : patientId;
}

// True for an open plan of at least one month that is due now. A plan that has not been loaded
// counts as not due, so rows in the due workspace appear after their plans have arrived.
bool ProceduresScreen::duePlan(const QString& patientId) const
{
    const std::optional<models::InstallmentPlan> plan = m_plans.value(patientId);
    return plan && !plan->closedAt && plan->months > 0 && plan->isDue(utils::Clock::now());
}

// Narrows the live list by workspace, doctor and search text. The rows, the totals in the status
// bar and the printed receipt all start from this result, so they agree on what is listed.
QList<Treatment> ProceduresScreen::filtered() const
{
    const std::optional<QString> scope = doctorId();
    const QString q = m_search.trimmed().toLower();
    const QString digits = digitsOf(q);
    QList<Treatment> kept;
    for (const Treatment& t : m_all) {
        if (m_workspace == due && !duePlan(t.patientId))
            continue;
        if (scope && t.doctorId != scope)
            continue;
        if (!q.isEmpty()) {
            // A patient who is not loaded yet can be found by procedure name alone. Once the
            // record is there, the full name and the phone match as well.
            const std::optional<models::Patient> p = m_patients.value(t.patientId);
            const bool byName = t.procedureName.toLower().contains(q) || (p && p->fullName.toLower().contains(q));
            const QString phone = p ? digitsOf(p->phone) : QString();
            // Both emptiness checks matter, because a QString contains the empty string: without
            // the first, a search for a plain name would match patients by phone. With both, "750
            // 12" is searched as "75012" and finds 7501234567.
            const bool byPhone = !digits.isEmpty() && !phone.isEmpty() && phone.contains(digits);
            if (!byName && !byPhone)
                continue;
        }
        kept << t;
    }
    return kept;
}

// Turns the filtered treatments into table rows in three steps: collect them into groups by
// patient, doctor or day, sort the groups, then split doctor and day groups into one row per
// patient.
QList<ProceduresScreen::DeskRow> ProceduresScreen::rows() const
{
    const l10n::AppStrings& s = strings();
    struct Group {
        QString key;
        QString label;
        QList<Treatment> treatments;
        QDateTime newest;
    };
    // The list keeps the groups in order of first appearance, while the hash finds a group's
    // position by its key.
    QList<Group> groups;
    QHash<QString, int> index;
    for (const Treatment& t : filtered()) {
        QString key;
        // The doctor key is the trimmed name, not the id, and treatments without a name gather
        // under one common label.
        if (m_groupBy == GroupBy::patient)
            key = t.patientId;
        else if (m_groupBy == GroupBy::doctor)
            key = t.doctorName && !t.doctorName->trimmed().isEmpty() ? t.doctorName->trimmed() : s.anyDoctor();
        else
            key = deskDayOf(t);
        if (!index.contains(key)) {
            index.insert(key, int(groups.size()));
            QString label = key;
            if (m_groupBy == GroupBy::patient)
                label = nameOf(key);
            else if (m_groupBy == GroupBy::date)
                label = utils::showDay(QDate::fromString(key, QStringLiteral("yyyy-MM-dd")));
            groups.append({key, label, {}, deskTimeOf(t)});
        }
        // The reference is taken after the possible append, since appending may move the list's
        // storage.
        Group& g = groups[index.value(key)];
        g.treatments << t;
        g.newest = std::max(g.newest, deskTimeOf(t));
    }
    // Doctors are listed by name; patients and days go by their latest treatment, newest first.
    // The stable sort leaves equal groups in their order of appearance, so rows do not jump
    // between redraws of the same list.
    if (m_groupBy == GroupBy::doctor)
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.label < b.label; });
    else
        std::stable_sort(groups.begin(), groups.end(),
                         [](const Group& a, const Group& b) { return a.newest > b.newest; });
    QList<DeskRow> result;
    auto addRow = [&result](const QString& id, const QString& patientId, const QString& label,
                            const QList<Treatment>& ts) {
        DeskRow row{id, patientId, label, ts};
        // The floor at zero works per treatment: a price of 100 with a discount of 120 adds 0 to
        // the total and not -20.
        for (const Treatment& t : ts) {
            row.total += std::max(0.0, t.price - t.discount);
            row.paid += t.paidAmount;
            row.owed += t.outstanding();
        }
        result << row;
    };
    for (const Group& g : groups) {
        if (m_groupBy == GroupBy::patient) {
            addRow(g.key, g.key, QString(), g.treatments);
            continue;
        }
        // The separate list remembers the order in which patients appear, because a QHash has no
        // dependable iteration order.
        QStringList order;
        QHash<QString, QList<Treatment>> byPatient;
        for (const Treatment& t : g.treatments) {
            if (!byPatient.contains(t.patientId))
                order << t.patientId;
            byPatient[t.patientId] << t;
        }
        // The id joins group and patient, since one patient can appear under several doctors or
        // days and each row needs its own id. A selection made under one grouping therefore finds
        // no row under another.
        for (const QString& patientId : order)
            addRow(g.key + QLatin1Char('|') + patientId, patientId, g.label, byPatient.value(patientId));
    }
    return result;
}

// ---- controls ----------------------------------------------------------------------------------------------

void ProceduresScreen::selectWorkspace(Workspace workspace)
{
    // A change of workspace drops the search and the selection, as ids from the balances mean
    // nothing among the payments. m_search is cleared before the field, so the state is right
    // whether or not clearing the field calls back. Choosing the current tab again keeps both.
    if (workspace != m_workspace) {
        m_workspace = workspace;
        m_search.clear();
        m_selected.reset();
        m_searchField->clear();
    }
    // Entering the history forces a read even if the same period was loaded before, as changes
    // reported while another workspace was open were not fetched.
    if (m_workspace == paymentHistory)
        loadPayments(true);
    else
        follow();
    refresh();
}

void ProceduresScreen::setGroupBy(GroupBy group)
{
    m_groupBy = group;
    refresh();
}

// The flag is part of the key in the toCollect workspace, so follow() replaces the stream there.
// Unpaid treatments are the default, and switching this on also brings in the settled ones.
void ProceduresScreen::setShowAll(bool on)
{
    m_showAll = on;
    follow();
    refresh();
}

// Searching filters what is already in memory and starts no read.
void ProceduresScreen::setSearch(const QString& text)
{
    m_search = text;
    refresh();
}

// An unforced load returns at once if this range is the one loaded last. Outside the history,
// follow() reacts in the toCollect workspace, because the other two have no dates in their key.
void ProceduresScreen::setPeriod(const services::DateRange& period)
{
    m_period = period;
    if (m_workspace == paymentHistory)
        loadPayments(false);
    else
        follow();
    refresh();
}

void ProceduresScreen::setPaymentView(PaymentView view)
{
    m_paymentView = view;
    refresh();
}

// The live list is not limited by doctor, so the stream stays and the scope is applied in
// filtered(). Patients of the newly shown doctor may not be cached yet, hence the call to
// ensurePatients(). The parameter hides the method of the same name, which is why that call is
// written with this.
void ProceduresScreen::setDoctorChoice(const std::optional<QString>& doctorId)
{
    m_adminChoice = doctorId;
    m_selected.reset();
    ensurePatients(models::treatmentsForDoctor(m_all, this->doctorId()));
    refresh();
}

void ProceduresScreen::select(const std::optional<QString>& id)
{
    m_selected = id;
    refresh();
}

// ---- actions -----------------------------------------------------------------------------------------------

widgets::PatientSheetInput ProceduresScreen::sheetInput(const QString& patientId, const QString& name) const
{
    // Fills what the collect and statement sheets share. Age and phone come from the cache, so
    // callers wait for patientName() first, which reads the record if it is missing; otherwise
    // both may stay empty.
    const std::optional<models::Patient> cached = m_patients.value(patientId);
    widgets::PatientSheetInput input;
    // Changing amounts is tied to the signed-in user being a doctor, whichever doctor the list is
    // scoped to.
    input.mayEditAmounts = m_user.isDoctor();
    input.userId = m_user.id;
    input.userName = m_user.displayName;
    input.patientId = patientId;
    input.patientName = name;
    input.patientAge = cached ? cached->age() : std::nullopt;
    if (cached)
        input.patientPhone = cached->phone;
    input.doctorId = doctorId();
    return input;
}

// Opens the sheet for taking a payment and waits until it closes. The id is taken by value,
// because the row it came from may be gone after the first wait.
QCoro::Task<void> ProceduresScreen::openCollect(QString patientId)
{
    const QPointer<ProceduresScreen> self(this);
    const QString name = co_await patientName(patientId);
    if (!self)
        co_return;
    widgets::PatientSheetInput input = sheetInput(patientId, name);
    input.patientPhone.reset(); // the collect sheet asks for none
    co_await widgets::showPatientCollectSheet(this, strings(), std::move(input), m_database, m_share);
    if (!self)
        co_return;
    const services::TreatmentService service(m_database);
    // The plan is not part of the live treatment list, so it is read again here. Without this, the
    // row's colour and its place in the due workspace would still follow the old plan.
    const std::optional<models::InstallmentPlan> plan = co_await service.getPlan(patientId);
    if (!self)
        co_return;
    m_plans.insert(patientId, plan);
    refresh();
}

// Resolves the name first, so the record is cached for sheetInput(). The phone stays in the input
// here, unlike in openCollect().
QCoro::Task<void> ProceduresScreen::openStatement(QString patientId)
{
    const QPointer<ProceduresScreen> self(this);
    const QString name = co_await patientName(patientId);
    if (!self)
        co_return;
    widgets::PatientSheetInput input = sheetInput(patientId, name);
    co_await widgets::showPatientStatementSheet(this, strings(), std::move(input), m_database, m_share);
}

// Prints one receipt for the patient's treatments that are currently listed. The items come from
// filtered(), so workspace, doctor and search limit them, while the grouping does not: in a day
// view, the patient's other listed days are printed too.
QCoro::Task<void> ProceduresScreen::printAllFor(QString patientId)
{
    const QPointer<ProceduresScreen> self(this);
    const QString name = co_await patientName(patientId);
    if (!self)
        co_return;
    QList<Treatment> items;
    for (const Treatment& t : filtered())
        if (t.patientId == patientId)
            items << t;
    // The list may have changed while the name was being read, so there can be nothing left to
    // print.
    if (items.isEmpty())
        co_return;
    const std::optional<models::Patient> cached = m_patients.value(patientId);
    widgets::ProcedureReceipt receipt;
    receipt.currency = m_currency;
    receipt.patientAge = cached ? cached->age() : std::nullopt;
    receipt.patientName = name;
    receipt.procedures = items;
    // The share service is copied and the strings are reached through the locale provider, so
    // printing uses no member of the page while it waits. The page may close meanwhile, and self
    // is checked again before an error is shown on it.
    const services::ShareService share = m_share;
    const l10n::AppStrings* s = &m_locale.strings();
    try {
        co_await widgets::printProcedureReceipt(share, s, receipt);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[procedures] receipt failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
    }
}

// Fills the saved reminder template in the interface language. The settings are loaded on each
// call, so an edited template is used the next time, and a clinic without a name is replaced by
// the brand name.
QString ProceduresScreen::reminderText(const models::Patient& patient, double amount) const
{
    l10n::MessageSettingsProvider messages;
    messages.loadSaved();
    const QString clinic = services::TenantService::clinicName().value_or(QString()).trimmed();
    return messages.compose(QStringLiteral("paymentReminder"), strings().localeCode(),
        { { QStringLiteral("{name}"), patient.fullName },
            { QStringLiteral("{clinic}"), clinic.isEmpty() ? Brand::latinName() : clinic },
            { QStringLiteral("{amount}"), utils::formatCurrencyAmount(amount, m_currency) } });
}

void ProceduresScreen::sendReminder(const models::Patient& patient, double amount)
{
    widgets::showContactOptions(this, strings(), patient.fullName, patient.phone, reminderText(patient, amount));
}

// ---- payment history ---------------------------------------------------------------------------------------

QCoro::Task<void> ProceduresScreen::loadPayments(bool force, bool quiet)
{
    // Reads the treatment payments of the period. force reads even when this range was the last
    // one loaded; quiet leaves the current list on view until the new one replaces it.
    const QString key = m_period.startKey() + QLatin1Char(':') + m_period.endKey();
    if (!force && m_loadedRange == key)
        co_return;
    const QPointer<ProceduresScreen> self(this);
    // Numbers the reads so that the latest one wins. If the period changes while read 4 is
    // running, read 5 starts, and read 4 finds the counter at 5 when it returns and drops its
    // answer, even if it finishes last.
    const int number = ++m_loadCounter;
    // Procedure payments taken in any window or computer show in the history without Refresh.
    if (!m_paymentFollower) {
        // Created once and owned by the page. It stays subscribed while another workspace is open,
        // but its signal leads to a read just in the history.
        m_paymentFollower = new services::ChangeFollower(this);
        connect(m_paymentFollower, &services::ChangeFollower::changed, this, [this] {
            if (m_workspace == paymentHistory)
                loadPayments(true, true);
        });
    }
    // Subscribes again when the range differs from the followed one. clear() comes first, so
    // changes in the previous period no longer trigger reads.
    if (m_followedRange != key) {
        m_followedRange = key;
        m_paymentFollower->clear();
        m_paymentFollower->follow(services::FinanceService(m_database).paymentChangesForRange(m_period.startKey(),
                                                                                              m_period.endKey()));
    }
    // A quiet read still shows its progress when there is no list worth keeping, that is after a
    // failure or while another read is running. It also takes over from that running read, whose
    // answer is dropped by its number.
    if (!quiet || m_paymentsFailure || m_paymentsLoading) {
        m_paymentsLoading = true;
        refresh();
    }
    const services::FinanceService finance(m_database);
    const services::AuthService auth(cloud::UserDirectory(), m_database, nullptr);
    // Local copies of the flag and the range are used from here on, since the page may close or
    // its period may change during the waits.
    const bool usersLoaded = m_usersLoaded;
    const QString start = m_period.startKey();
    const QString end = m_period.endKey();
    try {
        // The payments read starts before the users are awaited, so the two overlap. The users are
        // needed once, to put names to collectors, and are skipped after the first success.
        auto paymentsRead = finance.paymentsForRange(start, end);
        QList<models::AppUser> users;
        if (!usersLoaded)
            users = co_await auth.getAllUsers();
        const QList<models::Payment> payments = co_await std::move(paymentsRead);
        // The page is checked before its counter is read. A superseded read leaves without
        // clearing the loading flag, because the newer one is still running and clears it itself.
        if (!self || number != self->m_loadCounter)
            co_return;
        QList<models::Payment> kept;
        // Payments of other types in the period are left out, as this page is about treatments.
        for (const models::Payment& p : payments)
            if (p.type == models::PaymentTypes::treatment)
                kept << p;
        std::stable_sort(kept.begin(), kept.end(),
                         [](const models::Payment& a, const models::Payment& b) { return a.createdAt > b.createdAt; });
        m_payments = kept;
        // A user without a display name is listed by email. On later loads the users list is
        // empty, and the names collected earlier stay.
        for (const models::AppUser& u : users)
            m_collectors.insert(u.id, u.displayName.trimmed().isEmpty() ? u.email : u.displayName.trimmed());
        m_usersLoaded = true;
        // Remembering the range lets an unforced call for the same period return without a read.
        m_loadedRange = key;
        m_paymentsFailure = nullptr;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[procedures] payment history load failed: ")
                                  + services::failureText(std::current_exception());
        if (!self || number != self->m_loadCounter)
            co_return;
        // Shown as a failure, never as "No payments recorded yet".
        m_paymentsFailure = std::current_exception();
    }
    // Reached after success and after failure, but not by a read that was superseded or whose page
    // has closed.
    m_paymentsLoading = false;
    refresh();
}

// The signed-in user's name is taken from m_user, so it shows even if the user list could not be
// read. An unknown id is shown as it stands, and a payment without one gets a dash.
QString ProceduresScreen::collectorOf(const models::Payment& payment) const
{
    const QString id = payment.createdBy.trimmed();
    if (id.isEmpty())
        return QStringLiteral("—");
    if (id == m_user.id && !m_user.displayName.trimmed().isEmpty())
        return m_user.displayName.trimmed();
    return m_collectors.value(id, id);
}

// Applies the doctor scope and then the search, which matches the patient, the collector or the
// doctor. Searching by the collector's shown name means that the dash and raw ids can be found as
// well.
QList<models::Payment> ProceduresScreen::listedPayments() const
{
    const QString q = m_search.trimmed().toLower();
    QList<models::Payment> listed;
    for (const models::Payment& p : models::paymentsForDoctor(m_payments, doctorId())) {
        if (!q.isEmpty() && !p.patientName.toLower().contains(q) && !collectorOf(p).toLower().contains(q)
            && !(p.doctorName && p.doctorName->toLower().contains(q)))
            continue;
        listed << p;
    }
    // The payments are already newest first from loadPayments(), and the full view keeps that
    // order. By patient, names sort without regard to case and then by day descending; the day
    // texts are in yyyy-MM-dd form, so comparing them as text compares them as dates.
    if (m_paymentView == PaymentView::byPatient)
        std::stable_sort(listed.begin(), listed.end(), [](const models::Payment& a, const models::Payment& b) {
            const QString na = a.patientName.toLower();
            const QString nb = b.patientName.toLower();
            return na != nb ? na < nb : a.date > b.date;
        });
    return listed;
}

// Prints the receipt of a single payment. The payment is passed by value, as the list it came from
// may be replaced during the waits.
QCoro::Task<void> ProceduresScreen::printPayment(models::Payment payment)
{
    const QPointer<ProceduresScreen> self(this);
    // The returned name is not used. The call is there to get the patient's record into
    // m_patients, from which the age is read below; the name on the receipt is the one stored with
    // the payment.
    if (!payment.patientId.isEmpty())
        co_await patientName(payment.patientId);
    if (!self)
        co_return;
    const l10n::AppStrings& s = strings();
    const std::optional<models::Patient> cached = m_patients.value(payment.patientId);
    const std::optional<int> age = cached ? cached->age() : std::nullopt;
    const QString dateText = utils::showDay(QDate::fromString(payment.date, QStringLiteral("yyyy-MM-dd")));
    const QString ageLabel = s.age();
    const QString amountLabel = s.amount();
    const QString dateLabel = s.date();
    const QString title = s.receipt();
    // The builder captures finished texts and values and not the page, since it is called later
    // from printing, with the page format, when the page may already be closed. The labels are
    // therefore in the language in use when printing was requested.
    services::PdfLayoutBuilder builder = [payment, age, dateText, ageLabel, amountLabel, dateLabel,
                                          title](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        services::PdfService pdf;
        co_return co_await pdf.generateReceiptPdf(ageLabel, amountLabel, payment.currency, dateText, dateLabel,
                                                  payment.amount, format, age, payment.patientName, title);
    };
    const QString job = s.receipt() + QStringLiteral(" — ") + payment.patientName;
    services::ShareService share = m_share;
    try {
        co_await share.printPdf(builder, job);
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[procedures] receipt failed: ")
                                  + services::failureText(std::current_exception());
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
    }
}

// ---- drawing -----------------------------------------------------------------------------------------------

void ProceduresScreen::resizeEvent(QResizeEvent* event)
{
    // Row height, toolbar form and the choice between table and compact list depend on the width,
    // so a resize redraws the page.
    QWidget::resizeEvent(event);
    refresh();
}

// Builds a new widget without a parent, which the caller passes on to the list's setEmpty(). Each
// redraw makes a fresh one, so the text follows the language and the workspace.
QWidget* ProceduresScreen::emptyView(const QString& text) const
{
    auto* empty = new QWidget;
    auto* column = new QVBoxLayout(empty);
    column->addStretch(1);
    auto* icon = new QLabel(empty);
    icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("receipt_long"),
                                                AppColors::withOpacity(AppColors::onSurface, 0.35), 40)
                        .pixmap(40, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, empty);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    column->addStretch(1);
    return empty;
}

void ProceduresScreen::refreshPeriod()
{
    const l10n::AppStrings& s = strings();
    m_periodButton->setLabel(services::periodLabel(m_period));
    // The ranges are computed anew on each refresh, so "today" moves on when the page stays open
    // past midnight.
    m_periodButton->setPresets({{s.today(), services::todayRange()},
                                {s.thisWeek(), services::thisWeekRange()},
                                {s.thisMonth(), services::thisMonthRange()},
                                {s.thisYear(), services::thisYearRange()}});
    // The other two workspaces look at unpaid treatments of any date, so a period would have no
    // effect there.
    m_periodButton->setVisible(m_workspace == toCollect || m_workspace == paymentHistory);
    m_scopeSelector->setInputs(s, m_user, m_doctors, m_adminChoice,
                               [this](const std::optional<QString>& id) { setDoctorChoice(id); });
}

// Redraws the whole page from member state and starts no read, so it can follow any state change.
// The strings are fetched again each time, which is how a language change reaches the labels.
void ProceduresScreen::refresh()
{
    const l10n::AppStrings& s = strings();
    setLayoutDirection(s.direction());
    m_searchField->setHint(s.searchPatients());
    const bool history = m_workspace == paymentHistory;
    // The history and the live list keep separate failures, so a broken stream does not hide
    // payments that were read, and the other way round.
    const std::exception_ptr failure = history ? m_paymentsFailure : m_streamFailure;
    m_failure->setText(failure ? services::failureMessage(failure, s) : s.somethingWentWrong());
    m_retry->setText(s.retry());
    // Retry is disabled while the read it would repeat is still running.
    m_retry->setEnabled(!(history ? m_paymentsLoading : m_waiting));
    refreshPeriod();
    // The toolbar turns compact below 1180 pixels, and table rows grow from 34 to 44 below 1000.
    // Below 600 the methods called at the end swap the table for the compact list.
    m_toolbar->setCompact(width() < 1180);
    m_toolbar->setOverflowLabel(s.toolbarMore());
    m_table->setRowHeight(width() < 1000 ? 44 : 34);
    if (m_workspace == paymentHistory)
        refreshPayments();
    else
        refreshBalances();
}

void ProceduresScreen::refreshBalances()
{
    const l10n::AppStrings& s = strings();
    const QString& cur = m_currency;
    // rows() groups and sorts on each call, so its result is kept for the tab count, the selection
    // and the table.
    const QList<DeskRow> list = rows();
    // The selected row is looked up by id on each redraw. When a search hides it, the actions lose
    // their target but m_selected stays, so the row is selected again once it reappears.
    std::optional<DeskRow> selected;
    for (const DeskRow& r : list)
        if (m_selected && r.id == *m_selected)
            selected = r;
    // Just the open workspace gets a count, since the rows of the others are not computed here.
    m_tabs->setTabs({{toCollect, s.toCollect(), m_workspace == toCollect ? std::optional<int>(list.size()) : std::nullopt},
                     {due, s.dueNow(), m_workspace == due ? std::optional<int>(list.size()) : std::nullopt},
                     {allRemaining, s.allRemaining(),
                      m_workspace == allRemaining ? std::optional<int>(list.size()) : std::nullopt},
                     {paymentHistory, s.paymentHistory(), std::nullopt}},
                    m_workspace);

    using Tap = std::function<void()>;
    const std::optional<models::Patient> patient = selected ? m_patients.value(selected->patientId) : std::nullopt;
    QList<QList<QueueAction>> groups;
    // An action that needs a row gets an empty callback while none is selected. The callbacks copy
    // the patient id, so a later redraw cannot change whom they act on.
    groups.append({{QStringLiteral("payments"), s.collectPayment(),
                    selected ? Tap([this, id = selected->patientId] { openCollect(id); }) : nullptr, {}, true},
                   {QStringLiteral("description"), s.fullDetails(),
                    selected ? Tap([this, id = selected->patientId] { openStatement(id); }) : nullptr}});
    // A reminder needs an open amount and a loaded patient with a phone number. This condition
    // also guards the dereference of patient in the action below.
    const bool mayRemind = selected && selected->owed > 0 && patient && !patient->phone.trimmed().isEmpty();
    groups.append({{QStringLiteral("notifications"), s.sendReminder(),
                    mayRemind ? Tap([this, p = *patient, owed = selected->owed] { sendReminder(p, owed); }) : nullptr,
                    kDeskOrange},
                   {QStringLiteral("print"), s.printReceipt(),
                    selected ? Tap([this, id = selected->patientId] { printAllFor(id); }) : nullptr}});
    auto groupAction = [this](const QString& icon, const QString& label, GroupBy g) {
        // The grouping in use has no callback and is drawn in the primary colour, so it reads as
        // chosen and cannot be chosen again.
        const bool current = m_groupBy == g;
        return QueueAction{icon, label, current ? nullptr : Tap([this, g] { setGroupBy(g); }),
                           current ? AppColors::primary : QColor()};
    };
    groups.append({groupAction(QStringLiteral("groups"), s.wsGroupPatients(), GroupBy::patient),
                   groupAction(QStringLiteral("medical_services"), s.doctor(), GroupBy::doctor),
                   groupAction(QStringLiteral("event"), s.visitDate(), GroupBy::date)});
    // The label and icon show the current setting, and a click switches to the other one.
    if (m_workspace == toCollect)
        groups.append({{m_showAll ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                        m_showAll ? s.showAll() : s.toCollect(), Tap([this] { setShowAll(!m_showAll); })}});
    m_toolbar->setGroups(groups);

    // The notice speaks about a list that has arrived, so it stays hidden during loading and after
    // a failure.
    m_cutNotice->setVisible(!m_waiting && !m_streamFailure && isCut());
    m_cutNotice->setText(s.listCutAtLimit());
    // Failure is tested before waiting, so the message stays while a retry runs. Both branches
    // clear the figures, because totals of an earlier list would not belong to what is shown.
    if (m_streamFailure) {
        m_views->setCurrentIndex(deskFailed);
        m_status->setStats({});
        return;
    }
    if (m_waiting) {
        m_views->setCurrentIndex(deskSpinner);
        m_status->setStats({});
        return;
    }
    // When grouped by patient, the group is the name itself, so the extra first column is left
    // out. Cells are matched to columns by position, so the same test must guard the group cell in
    // the row loop.
    const bool byGroup = m_groupBy != GroupBy::patient;
    QList<QueueColumn> columns;
    if (byGroup)
        columns.append({m_groupBy == GroupBy::doctor ? s.doctor() : s.visitDate(), 150, 1, Qt::AlignLeading});
    columns.append({s.patientNameLabel(), std::nullopt, 3, Qt::AlignLeading});
    // A narrow window at a large text size gives up the phone, the count, then the total and the paid sum before
    // the names are cut; what is still owed stays.
    columns.append({ s.phone(), 130, 1, Qt::AlignLeading, 1 });
    // The last number is the column's place in that order: the count goes second, after the phone
    // with 1. The name, the group and the outstanding sum carry no number.
    columns.append({ s.procedures(), 64, 1, Qt::AlignHCenter, 2 });
    columns.append({ s.total(), 110, 1, Qt::AlignTrailing, 3 });
    columns.append({ s.paid(), 110, 1, Qt::AlignTrailing, 4 });
    columns.append({s.outstanding(), 110, 1, Qt::AlignTrailing});
    QList<QueueRowData> tableRows;
    QList<QueueCompactRow> compactRows;
    double total = 0;
    double paid = 0;
    double owed = 0;
    // The sums use the same per-treatment floor as rows(). With one treatment at 100 minus 120 and
    // another at 50, the total is 50 and not 30, as in the rows.
    for (const Treatment& t : filtered()) {
        total += std::max(0.0, t.price - t.discount);
        paid += t.paidAmount;
        owed += t.outstanding();
    }
    for (const DeskRow& r : list) {
        const std::optional<models::Patient> p = m_patients.value(r.patientId);
        const QString name = p ? p->fullName : r.patientId;
        // Patient documents keep the national number without its leading zero; people read it with one.
        const QString phone = p ? utils::phone::shown(p->phone) : QString();
        // Green marks a settled row, red an instalment plan that is due, and orange what is still
        // owed without a due plan.
        const QColor accent = r.settled() ? kDeskGreen : duePlan(r.patientId) ? kDeskRed : kDeskOrange;
        QueueRowData row{r.id, {}, accent, r.settled()};
        if (byGroup)
            row.cells << QueueCell::plain(r.groupLabel);
        QueueCell nameCell = QueueCell::plain(name);
        nameCell.weight = QFont::DemiBold;
        row.cells << nameCell;
        QueueCell phoneCell = QueueCell::plain(phone);
        phoneCell.opacity = 0.7;
        row.cells << phoneCell << QueueCell::plain(QString::number(r.treatments.size()))
                  << QueueCell::plain(utils::formatCurrencyAmount(r.total, cur));
        // A dim dash replaces a zero sum, so rows with a payment stand out in the column.
        if (r.paid > 0) {
            QueueCell c = QueueCell::plain(utils::formatCurrencyAmount(r.paid, cur));
            c.color = kDeskGreen;
            row.cells << c;
        } else {
            QueueCell c = QueueCell::plain(QStringLiteral("—"));
            c.opacity = 0.45;
            row.cells << c;
        }
        row.cells << (r.settled() ? QueueCell::bold(s.settledFully(), kDeskGreen)
                                  : QueueCell::bold(utils::formatCurrencyAmount(r.owed, cur), kDeskRed));
        tableRows << row;
        // The compact row is built in the same pass as the table row, from the same name, phone
        // and sums. Empty parts are skipped so that no separator stands alone.
        QStringList parts;
        if (byGroup && !r.groupLabel.isEmpty())
            parts << r.groupLabel;
        if (!phone.isEmpty())
            parts << phone;
        parts << QString::number(r.treatments.size()) + QStringLiteral(" × ") + s.procedures();
        QueueCompactRow c;
        c.id = r.id;
        c.accent = accent;
        c.dimmed = r.settled();
        c.title = QueueCell::bold(name);
        c.subtitle = parts.join(QStringLiteral("  ·  "));
        c.trailing = r.settled() ? QueueCell::bold(s.settledFully(), kDeskGreen)
                                 : QueueCell::bold(utils::formatCurrencyAmount(r.owed, cur), kDeskRed);
        c.trailing.below = utils::formatCurrencyAmount(r.total, cur);
        compactRows << c;
    }
    const QString emptyText = m_workspace == toCollect ? s.noCompletedProcedures() : s.nothingToCollect();
    // Only the list in view is given its rows. Since a resize calls refresh(), the other one is
    // filled when the width crosses 600.
    if (width() < 600) {
        m_compact->setEmpty(emptyView(emptyText));
        m_compact->setRows(compactRows);
        m_compact->setSelectedId(m_selected);
        m_views->setCurrentIndex(deskCompact);
    } else {
        m_table->setEmpty(emptyView(emptyText));
        m_table->setColumns(columns);
        m_table->setRows(tableRows);
        m_table->setSelectedId(m_selected);
        m_views->setCurrentIndex(deskTable);
    }
    m_status->setStats({{QStringLiteral("receipt_long"), s.total(), utils::formatCurrencyAmount(total, cur),
                         AppColors::primary},
                        {QStringLiteral("check_circle"), s.paid(), utils::formatCurrencyAmount(paid, cur), kDeskGreen},
                        {QStringLiteral("pending"), s.outstanding(), utils::formatCurrencyAmount(owed, cur),
                         kDeskOrange}});
    m_status->setTrailing(s.patientCount(int(list.size())));
}

void ProceduresScreen::refreshPayments()
{
    const l10n::AppStrings& s = strings();
    // The selection, the tab count, the rows and the sum are all taken from this one filtered
    // list.
    const QList<models::Payment> listed = listedPayments();
    std::optional<models::Payment> selected;
    for (const models::Payment& p : listed)
        if (m_selected && p.id == *m_selected)
            selected = p;
    m_tabs->setTabs({{toCollect, s.toCollect(), std::nullopt},
                     {due, s.dueNow(), std::nullopt},
                     {allRemaining, s.allRemaining(), std::nullopt},
                     {paymentHistory, s.paymentHistory(), int(listed.size())}},
                    m_workspace);
    using Tap = std::function<void()>;
    const bool byPatient = m_paymentView == PaymentView::byPatient;
    // The print callback holds its own copy of the payment, so it still works after the list has
    // been reloaded. Of the two view buttons, the one in use has no callback and is coloured.
    m_toolbar->setGroups(
        {{{QStringLiteral("print"), s.printReceipt(),
           selected ? Tap([this, p = *selected] { printPayment(p); }) : nullptr, {}, true}},
         {{QStringLiteral("list"), s.allRecords(),
           byPatient ? Tap([this] { setPaymentView(PaymentView::allRecords); }) : nullptr,
           byPatient ? QColor() : AppColors::primary},
          {QStringLiteral("groups"), s.wsGroupPatients(),
           byPatient ? nullptr : Tap([this] { setPaymentView(PaymentView::byPatient); }),
           byPatient ? AppColors::primary : QColor()}}});
    // The cut-off notice belongs to the live balance list, so it must be hidden when the user
    // comes here from there.
    m_cutNotice->hide();
    // The same order as for the balances: a failure stays on view while the retry runs, and no
    // stale figures are left in the status bar.
    if (m_paymentsFailure) {
        m_views->setCurrentIndex(deskFailed);
        m_status->setStats({});
        return;
    }
    if (m_paymentsLoading) {
        m_views->setCurrentIndex(deskSpinner);
        m_status->setStats({});
        return;
    }
    QList<QueueColumn> columns{{s.date(), 120, 1, Qt::AlignLeading},
                               {s.patientNameLabel(), std::nullopt, 3, Qt::AlignLeading},
                               {s.paymentSource(), std::nullopt, 2, Qt::AlignLeading},
                               {s.collectedBy(), std::nullopt, 2, Qt::AlignLeading},
                               {s.amount(), 130, 1, Qt::AlignTrailing}};
    QList<QueueRowData> tableRows;
    QList<QueueCompactRow> compactRows;
    double sum = 0;
    QSet<QString> patients;
    for (const models::Payment& p : listed) {
        sum += p.amount;
        // Patients are counted once however often they paid. A payment without a patient id is
        // told apart by name, so two such payments under one name count as one patient.
        patients.insert(p.patientId.isEmpty() ? p.patientName : p.patientId);
        const QDate day = QDate::fromString(p.date, QStringLiteral("yyyy-MM-dd"));
        // A day that cannot be parsed is shown as stored rather than dropped, and an empty one
        // stays empty.
        const QString dateText = p.date.isEmpty() ? QString() : day.isValid() ? utils::showDay(day) : p.date;
        // Types other than the three named here take the visit label.
        const QString sourceKey = p.type == QLatin1String("revisit_free") || p.type == QLatin1String("treatment")
                                          || p.type == QLatin1String("sale")
                                      ? p.type
                                      : QStringLiteral("visit");
        const QString source = models::sourceKeyLabel(s, sourceKey);
        const QString collector = collectorOf(p);
        const QString amount = utils::formatCurrencyAmount(p.amount, m_currency);
        QueueRowData row{p.id, {}, kDeskGreen, false};
        QueueCell nameCell = QueueCell::plain(p.patientName);
        nameCell.weight = QFont::DemiBold;
        QueueCell collectorCell = QueueCell::plain(collector);
        collectorCell.opacity = 0.75;
        row.cells << QueueCell::plain(dateText) << nameCell << QueueCell::plain(source) << collectorCell
                  << QueueCell::bold(amount, kDeskGreen);
        tableRows << row;
        QStringList parts;
        // An empty date or source is left out, so the joined subtitle has no doubled separators.
        for (const QString& part : {dateText, source, collector})
            if (!part.isEmpty())
                parts << part;
        QueueCompactRow c;
        c.id = p.id;
        c.accent = kDeskGreen;
        c.title = QueueCell::bold(p.patientName);
        c.subtitle = parts.join(QStringLiteral("  ·  "));
        c.trailing = QueueCell::bold(amount, kDeskGreen);
        compactRows << c;
    }
    if (width() < 600) {
        m_compact->setEmpty(emptyView(s.noPaymentsYet()));
        m_compact->setRows(compactRows);
        m_compact->setSelectedId(m_selected);
        m_views->setCurrentIndex(deskCompact);
    } else {
        m_table->setEmpty(emptyView(s.noPaymentsYet()));
        m_table->setColumns(columns);
        m_table->setRows(tableRows);
        m_table->setSelectedId(m_selected);
        m_views->setCurrentIndex(deskTable);
    }
    // The sum and both counts cover the payments listed after doctor scope and search, not the
    // whole period.
    m_status->setStats({{QStringLiteral("check_circle"), s.collectedByDoctor(),
                         utils::formatCurrencyAmount(sum, m_currency), kDeskGreen},
                        {QStringLiteral("receipt_long"), s.payments(), QString::number(listed.size()),
                         AppColors::primary},
                        {QStringLiteral("groups"), s.wsGroupPatients(), QString::number(patients.size()),
                         AppColors::secondary}});
    // The same visual order as the period button above, which lays its label out in the page's direction.
    m_status->setTrailing(widgets::inReadingDirection(services::periodLabel(m_period), layoutDirection()));
}

} // namespace screens
