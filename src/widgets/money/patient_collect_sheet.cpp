/*
 * Shows a patient's completed procedures that still have something outstanding, and records
 * payments for one of them or for the whole sum. load reads treatments, currency and plan,
 * computes the figures and sets m_state; showState then redraws the page, rows, totals and buttons
 * from the members. A collection runs from dialog to record to a reload without spinner, and ends
 * by offering a receipt built from the reloaded procedures. m_busy blocks a second collection
 * meanwhile, and m_loadNumber discards the answer of an overtaken load. The coroutines check a
 * QPointer after waiting, because the sheet can be deleted in between.
 */
#include "widgets/money/patient_collect_sheet.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "models/doctor_scope.h"
#include "models/patient.h"
#include "models/pricing_settings.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/patients/patient_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/money_format.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/money/collect_dialog_frame.h"
#include "widgets/money/collect_payment_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/treatments/treatment_label.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace widgets {

namespace collect_sheet_detail {

const QColor kWarning = AppColors::warningInk;
const QColor kGreen = QColor::fromRgba(CollectDialogFrame::kCollectGreen);
const QString kSeparator = QStringLiteral("  ·  ");

// The values are page indexes of m_pages, so their order must match the order in which the
// constructor adds the pages.
enum Page { spinnerPage, failedPage, emptyPage, readyPage };

// The page is returned without a parent; the stacked widget takes it over when it is added.
QWidget* centred(QWidget* content)
{
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    column->addWidget(content, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Keeps the order of the treatments. An id that is not among them is passed over.
QList<models::Treatment> withIds(const QList<models::Treatment>& treatments, const QSet<QString>& ids)
{
    QList<models::Treatment> kept;
    for (const models::Treatment& t : treatments) {
        if (ids.contains(t.id))
            kept.append(t);
    }
    return kept;
}

} // namespace collect_sheet_detail

namespace csd = collect_sheet_detail;

// Treatments that are not completed count nowhere. Of two completed ones, one of 100 with nothing
// outstanding and one of 80 with 30 paid and 50 outstanding, charged is 180, paid 130 and
// toCollect 50, and only the second is billable.
CollectSheetFigures CollectSheetFigures::from(const QList<models::Treatment>& scoped)
{
    CollectSheetFigures f;
    for (const models::Treatment& t : scoped) {
        if (t.status != models::TreatmentStatus::completed)
            continue;
        f.charged += t.netPrice();
        f.paid += t.paidAmount;
        if (t.outstanding() > 0) {
            f.billable.append(t);
            f.toCollect += t.outstanding();
        }
    }
    return f;
}

// Builds the four pages and the buttons but reads nothing; load has to be called afterwards.
PatientCollectSheet::PatientCollectSheet(QWidget* parent, const l10n::AppStrings& strings, cloud::Database database,
                                         PatientSheetInput input, services::ShareService share)
    : BottomSheet(parent, 0.9), m_strings(strings), m_database(std::move(database)), m_input(std::move(input)),
      m_share(std::move(share)), m_pages(new QStackedWidget(this)), m_message(new QLabel(this)),
      m_retry(new QPushButton(strings.retry(), this)), m_rows(new desk::QueueCompactList(this)),
      m_totalLine(new QLabel(this)), m_toCollectLine(new QLabel(this)),
      m_print(new QPushButton(IconProvider::icon(QStringLiteral("print"), AppColors::primary, 18),
                              strings.printInvoice(), this)),
      m_collect(new QPushButton(IconProvider::icon(QStringLiteral("payments"), Qt::white, 18), strings.collect(),
                                this))
{
    setObjectName(QStringLiteral("patientCollectSheet"));
    setLayoutDirection(strings.direction());
    setWindowTitle(m_input.patientName);
    auto* name = new QLabel(m_input.patientName, this);
    name->setObjectName(QStringLiteral("sheetPatientName"));
    name->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    // A Latin name keeps to the start side of a right-to-left sheet.
    name->setAlignment(QStyle::visualAlignment(strings.direction(), Qt::AlignLeading) | Qt::AlignVCenter);
    body()->addWidget(name);

    auto* spinner = new ProgressRing(this, 32);
    spinner->setColor(AppColors::primary);
    m_pages->addWidget(csd::centred(spinner));

    auto* failed = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failed);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(m_message);
    failedColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_retry->setProperty("variant", QStringLiteral("outlined"));
    // The returned task is dropped on purpose: the coroutine runs on without an awaiter and
    // handles its own failures.
    connect(m_retry, &QPushButton::clicked, this, [this] { load(true); });
    m_pages->addWidget(csd::centred(failed));

    auto* nothing = new QLabel(strings.nothingToCollect(), this);
    nothing->setObjectName(QStringLiteral("nothingToCollect"));
    nothing->setAlignment(Qt::AlignCenter);
    nothing->setWordWrap(true);
    m_pages->addWidget(csd::centred(nothing));

    auto* ready = new QWidget(this);
    auto* column = new QVBoxLayout(ready);
    column->setContentsMargins(0, 0, 0, 0);
    m_rows->setShrinkWrap(false);
    m_rows->setMinimumHeight(desk::QueueCompactList::kMinimumRowHeight * 2);
    // The list hands back just an id, so the treatment is looked up in the current figures.
    // collectOne takes it by value and keeps its copy when a reload replaces m_figures.
    m_rows->setOnSelect([this](const QString& id) {
        for (const models::Treatment& t : std::as_const(m_figures.billable)) {
            if (t.id == id) {
                collectOne(t);
                return;
            }
        }
    });
    column->addWidget(m_rows, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::divider.name()));
    column->addWidget(line);
    // Rich text lets the paid part have its own colour; showState escapes the labels and amounts
    // it puts in for that reason.
    m_totalLine->setTextFormat(Qt::RichText);
    column->addWidget(m_totalLine);
    m_toCollectLine->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    column->addWidget(m_toCollectLine);
    m_pages->addWidget(ready);
    body()->addWidget(m_pages, 1);

    m_print->setProperty("variant", QStringLiteral("outlined"));
    // A fixed background also covers the disabled look, so the disabled state gets its own paler
    // colour, written with HexArgb to keep the opacity.
    m_collect->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }"
                                            "QPushButton:disabled { background: %2; }")
                                 .arg(csd::kGreen.name(), AppColors::withOpacity(csd::kGreen, 0.4).name(QColor::HexArgb)));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_print, 1);
    buttons->addWidget(m_collect, 1);
    body()->addLayout(buttons);
    connect(m_print, &QPushButton::clicked, this, [this] { printInvoice(); });
    connect(m_collect, &QPushButton::clicked, this, [this] { collectAll(); });
    setMinimumHeight(320);
    showState();
}

// Redraws everything from the members, so it has to run after each change of m_state, m_busy or
// the figures. It does not change them itself.
void PatientCollectSheet::showState()
{
    switch (m_state) {
    case State::loading:
        m_pages->setCurrentIndex(csd::spinnerPage);
        break;
    case State::failed:
        m_pages->setCurrentIndex(csd::failedPage);
        break;
    case State::empty:
        m_pages->setCurrentIndex(csd::emptyPage);
        break;
    case State::ready:
        m_pages->setCurrentIndex(csd::readyPage);
        break;
    }
    // Both buttons need loaded figures with something to collect and no collection under way. In
    // the empty state they stay disabled.
    const bool ready = m_state == State::ready && !m_busy;
    m_collect->setEnabled(ready);
    m_print->setEnabled(ready);

    const QString& cur = m_currency;
    QList<desk::QueueCompactRow> rows;
    for (const models::Treatment& t : std::as_const(m_figures.billable)) {
        desk::QueueCompactRow row;
        row.id = t.id;
        row.accent = csd::kWarning;
        row.title = desk::QueueCell::bold(treatmentLabel(m_strings, t));
        QStringList second;
        if (t.doctorName && !t.doctorName->trimmed().isEmpty())
            second.append(t.doctorName->trimmed());
        second.append(m_strings.total() + QLatin1Char(' ') + utils::formatCurrencyAmount(t.netPrice(), cur));
        // The paid part appears once something was paid, and the caption under the amount then
        // speaks of a remaining balance instead of a sum to collect.
        if (t.paidAmount > 0)
            second.append(m_strings.paid() + QLatin1Char(' ') + utils::formatCurrencyAmount(t.paidAmount, cur));
        row.subtitle = second.join(csd::kSeparator);
        row.trailing = desk::QueueCell::bold(utils::formatCurrencyAmount(t.outstanding(), cur), csd::kWarning);
        row.trailing.below = t.paidAmount > 0 ? m_strings.remainingBalance() : m_strings.toCollect();
        rows.append(row);
    }
    m_rows->setRows(rows);
    QString total = m_strings.total().toHtmlEscaped() + QLatin1Char(' ')
                    + utils::formatCurrencyAmount(m_figures.charged, cur).toHtmlEscaped();
    // The three texts go into one arg call, which replaces them in a single pass; a percent sign
    // with a digit in a label is then not taken for a placeholder.
    if (m_figures.paid > 0)
        total += QStringLiteral("&nbsp;&nbsp;&nbsp;<span style='color:%1'>%2 %3</span>")
                     .arg(csd::kGreen.name(), m_strings.paid().toHtmlEscaped(),
                          utils::formatCurrencyAmount(m_figures.paid, cur).toHtmlEscaped());
    m_totalLine->setText(total);
    m_toCollectLine->setText(m_strings.toCollect() + QLatin1Char(' ')
                             + utils::formatCurrencyAmount(m_figures.toCollect, cur));
}

// Without the spinner the current page stays up until the new figures arrive, which suits a reload
// after a payment.
QCoro::Task<void> PatientCollectSheet::load(bool showSpinner)
{
    QPointer<PatientCollectSheet> self(this);
    // Each load takes the next number. If load 1 is still waiting when a retry starts load 2, load
    // 1 finds 2 in m_loadNumber and drops its answer, success or failure.
    const int number = ++m_loadNumber;
    if (showSpinner) {
        m_state = State::loading;
        showState();
    }
    // Copies, since the members go away with the sheet while this coroutine may still be waiting.
    const cloud::Database db = m_database;
    const PatientSheetInput in = m_input;
    try {
        const services::TreatmentService treatments(db);
        const services::PricingService pricing(db);
        // A failed pricing read fails the load: the currency goes onto the payments this sheet records.
        QCoro::Task<QList<models::Treatment>> readTreatments = treatments.getTreatments(in.patientId);
        QCoro::Task<models::PricingSettings> readPricing = pricing._readPricing();
        QCoro::Task<std::optional<models::InstallmentPlan>> readPlan = treatments.getPlan(in.patientId);
        // The three reads were started above before the first wait, so they run side by side and
        // the waits just gather their results.
        const QList<models::Treatment> all = co_await std::move(readTreatments);
        const models::PricingSettings settings = co_await std::move(readPricing);
        const std::optional<models::InstallmentPlan> plan = co_await std::move(readPlan);
        // The patient is read only when the caller gave no age. The inner try keeps a failure here
        // from failing the whole load.
        std::optional<int> age = in.patientAge;
        if (!age) {
            try {
                const services::PatientService patients(db);
                const std::optional<models::Patient> patient = co_await patients.getPatient(in.patientId);
                if (patient)
                    age = patient->age();
            } catch (...) {
                // Only the age is lost.
            }
        }
        if (!self || number != self->m_loadNumber)
            co_return;
        self->m_scoped = models::treatmentsForDoctor(all, in.doctorId);
        self->m_figures = CollectSheetFigures::from(self->m_scoped);
        self->m_currency = settings.currency;
        // A sheet limited to one doctor works without the patient's plan, so collectAll passes
        // none to its dialog.
        self->m_plan = in.doctorId ? std::nullopt : plan;
        self->m_age = age;
        self->m_state = self->m_figures.billable.isEmpty() ? State::empty : State::ready;
        self->showState();
    } catch (...) {
        if (!self || number != self->m_loadNumber)
            co_return;
        qDebug().noquote() << QStringLiteral("[collect_sheet] load failed: ")
                                  + services::failureText(std::current_exception());
        self->m_message->setText(services::failureMessage(std::current_exception(), self->m_strings));
        self->m_state = State::failed;
        self->showState();
    }
}

// Puts the details in the debug log and a readable message on the sheet. The state is left alone,
// so the rows stay on view, unlike a failed load, which switches to the failed page.
void PatientCollectSheet::fail(const QString& logLine, std::exception_ptr error)
{
    qDebug().noquote() << logLine + services::failureText(error);
    MessageBar::showError(this, services::failureMessage(error, m_strings));
}

// Currency and age come from the last load that succeeded, so this is meant for after one.
ProcedureReceipt PatientCollectSheet::receiptOf(const QList<models::Treatment>& procedures) const
{
    ProcedureReceipt receipt;
    receipt.currency = m_currency;
    receipt.patientAge = m_age;
    receipt.patientName = m_input.patientName;
    receipt.procedures = procedures;
    return receipt;
}

// The list rows are not disabled by showState, so this check is what stops a click on a row during
// a running collection.
QCoro::Task<void> PatientCollectSheet::collectOne(models::Treatment treatment)
{
    if (m_state != State::ready || m_busy)
        co_return;
    const std::optional<double> amount = showCollectPaymentDialog(this, m_strings, m_input.mayEditAmounts, m_currency,
                                                                  m_input.patientName, treatment);
    if (!amount)
        co_return;
    co_await recordOne(std::move(treatment), *amount);
}

// Records one payment without asking: it marks the sheet busy, collects, reloads and offers the
// receipt. A failure ends it after the message, with no reload and no receipt.
QCoro::Task<void> PatientCollectSheet::recordOne(models::Treatment treatment, double amount)
{
    QPointer<PatientCollectSheet> self(this);
    const services::TreatmentService treatments(m_database);
    // Drawn once for this answer: a retry of an unanswered commit is not taken twice.
    const std::optional<QString> paymentId = treatments.newPaymentId();
    const PatientSheetInput in = m_input;
    const QString currency = m_currency;
    m_busy = true;
    showState();
    std::optional<services::CollectOutcome> outcome;
    try {
        outcome = co_await treatments.collect(treatment, in.userId, in.userName, currency, in.patientName, amount,
                                              paymentId);
    } catch (...) {
        if (self) {
            self->m_busy = false;
            self->showState();
            self->fail(QStringLiteral("[collect_sheet] collect failed: "), std::current_exception());
        }
        co_return;
    }
    if (!self)
        co_return;
    // Cleared before the reload, whose closing showState reads it; left set, the buttons would
    // stay disabled. Until then they remain disabled, because nothing is redrawn here.
    m_busy = false;
    co_await load(false);
    if (!self)
        co_return;
    // Set only when less was recorded than asked for, by more than the tolerance. With 100 entered
    // and 60 recorded it is 60; with 100 recorded it stays empty.
    const std::optional<double> recorded =
        outcome->recorded + services::TreatmentService::tolerance < amount ? std::optional(outcome->recorded)
                                                                           : std::nullopt;
    const QSet<QString> ids{treatment.id};
    co_await offerReceipt(ids, recorded);
}

// Asks for one amount against the whole sum to collect. The plan controls depend on the sheet not
// being limited to a doctor, which is passed on as a flag.
QCoro::Task<void> PatientCollectSheet::collectAll()
{
    if (m_state != State::ready || m_busy || m_figures.billable.isEmpty())
        co_return;
    const std::optional<CollectTotalResult> answer =
        showCollectTotalDialog(this, m_strings, !m_input.doctorId.has_value(), m_currency, m_input.patientName,
                               m_plan, m_figures.toCollect);
    if (!answer)
        co_return;
    co_await recordAll(*answer);
}

// Takes the answer of the total dialog, collects it over the billable procedures and then brings
// the instalment plan into line with what is left.
QCoro::Task<void> PatientCollectSheet::recordAll(CollectTotalResult answer)
{
    // Checked here as well as in collectAll, because billable.first() below needs an entry.
    if (m_figures.billable.isEmpty())
        co_return;
    QPointer<PatientCollectSheet> self(this);
    const services::TreatmentService treatments(m_database);
    const PatientSheetInput in = m_input;
    const QString currency = m_currency;
    // Taken before the first wait, so the procedures sent, the ids for the receipt and the plan
    // compared all come from the same load.
    const QList<models::Treatment> billable = m_figures.billable;
    const std::optional<models::InstallmentPlan> plan = m_plan;
    QSet<QString> ids;
    for (const models::Treatment& t : billable)
        ids.insert(t.id);
    services::CollectSessionOptions options;
    options.paymentId = treatments.newPaymentId();
    options.doctorScope = in.doctorId.has_value();
    const std::optional<QString> doctorId = billable.first().doctorId;
    const std::optional<QString> doctorName = billable.first().doctorName;
    m_busy = true;
    showState();
    double collected = 0;
    try {
        collected = co_await treatments.collectSession(in.userId, in.userName, currency, doctorId, doctorName,
                                                       answer.amount, in.patientId, in.patientName, billable, options);
        // The plan covers the patient as a whole, so a sheet limited to one doctor leaves it
        // alone. This also allows the fresh list to be summed without narrowing it to a doctor.
        if (!in.doctorId) {
            // What is left comes from the procedures as the collection left them, not from the sheet's
            // figures, which another desk may have changed meanwhile.
            const QList<models::Treatment> after = co_await treatments.getTreatments(in.patientId);
            const double rest = CollectSheetFigures::from(after).toCollect;
            // With no months chosen, an existing plan is cancelled if something is still owed;
            // when nothing is left, no plan call is made here.
            if (!answer.planMonths) {
                if (plan && rest > services::TreatmentService::tolerance)
                    co_await treatments.cancelPlan(in.patientId);
            } else if (!plan || plan->closedAt || plan->months < 1 || answer.monthsLeftAfter != *answer.planMonths) {
                co_await treatments.setPlanMonths(in.patientId, currency, *answer.planMonths, in.userId, rest);
            }
        }
    } catch (...) {
        if (self) {
            self->m_busy = false;
            self->showState();
            self->fail(QStringLiteral("[collect_sheet] collect all failed: "), std::current_exception());
        }
        co_return;
    }
    if (!self)
        co_return;
    // As in recordOne, the flag is cleared first so that the reload's showState can enable the
    // buttons again.
    m_busy = false;
    co_await load(false);
    if (!self)
        co_return;
    const std::optional<double> recorded = collected + services::TreatmentService::tolerance < answer.amount
                                               ? std::optional(collected)
                                               : std::nullopt;
    co_await offerReceipt(ids, recorded);
}

// Runs after the reload. If that failed, m_scoped still holds the amounts from before the payment,
// so no receipt is offered; the empty state is accepted because a payment may have settled
// everything.
QCoro::Task<void> PatientCollectSheet::offerReceipt(QSet<QString> ids, std::optional<double> recorded)
{
    if (ids.isEmpty() || (m_state != State::ready && m_state != State::empty))
        co_return;
    // Looks in m_scoped and not in the billable list, since a procedure that has just been paid in
    // full is no longer billable.
    const QList<models::Treatment> collected = csd::withIds(m_scoped, ids);
    if (collected.isEmpty())
        co_return;
    ProcedureReceipt receipt = receiptOf(collected);
    receipt.recorded = recorded;
    m_offered = receipt;
    const QPointer<QWidget> anchor(this);
    const services::ShareService share = m_share;
    const QString tag = QStringLiteral("[collect_sheet]");
    co_await offerProcedureReceipt(anchor, &m_strings, share, receipt, tag);
}

// Lists the procedures that still have something outstanding; those already settled are left off
// the invoice.
QCoro::Task<void> PatientCollectSheet::printInvoice()
{
    if (m_state != State::ready)
        co_return;
    QPointer<PatientCollectSheet> self(this);
    ProcedureReceipt receipt = receiptOf(m_figures.billable);
    receipt.title = m_strings.invoice();
    const services::ShareService share = m_share;
    // Points at the strings object the sheet refers to, not at a member of the sheet, so it does
    // not depend on the sheet surviving the print.
    const l10n::AppStrings* strings = &m_strings;
    try {
        co_await printProcedureReceipt(share, strings, receipt);
    } catch (...) {
        if (self)
            self->fail(QStringLiteral("[collect_sheet] invoice failed: "), std::current_exception());
    }
}

QCoro::Task<void> showPatientCollectSheet(QWidget* parent, const l10n::AppStrings& strings, PatientSheetInput input,
                                          std::optional<cloud::Database> database, services::ShareService share)
{
    // On the heap: the window may close under the sheet, taking it along.
    QPointer<PatientCollectSheet> sheet =
        new PatientCollectSheet(parent, strings, database ? *database : services::defaultClinicDatabase(),
                                std::move(input), std::move(share));
    // Started before exec, which does not return until the sheet closes. load runs to its first
    // wait, and the event loop inside exec then carries it on.
    sheet->load(true);
    sheet->exec();
    // The pointer is null if the parent has already deleted the sheet; deleting it regardless
    // would free it twice. A load still waiting at this point notices through its own pointer.
    if (sheet)
        delete sheet.data();
    // Makes the function a coroutine: without it the body would have to return a task itself.
    co_return;
}

} // namespace widgets
