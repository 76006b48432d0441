/*
 * Shows one patient's account in a bottom sheet and prints the same account as a PDF. load() reads
 * from the database, narrows the lists to one doctor when a scope is set, derives the figures and
 * calls build(), which makes the widgets anew from the members. print() works only in the ready
 * state, on a copy taken by printInput(), so paper and screen start from the same lists. The load
 * number and a guarded pointer keep a late answer from touching a closed or reloaded sheet.
 * showPatientStatementSheet() ties it together: create, start loading, run the dialog, delete.
 */
#include "widgets/money/patient_statement_sheet.h"

#include "branding/app_colors.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "models/app_user.h"
#include "models/doctor_scope.h"
#include "models/patient.h"
#include "models/payment_collections.h"
#include "models/pricing_settings.h"
#include "services/auth_service.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/money/sale_service.h"
#include "services/patients/patient_service.h"
#include "services/pdf/pdf_job.h"
#include "services/treatments/treatment_service.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/phone_format.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/print_progress_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/treatments/treatment_label.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace widgets {

namespace statement_sheet_detail {

// Green marks money received and finished work; red marks money still owed, cancelled procedures
// and the failure text; orange marks work in progress, a plan that is due and invoices with a
// remainder.
const QColor kGreen = AppColors::successInk;
const QColor kRed = AppColors::errorInk;
const QColor kOrange = AppColors::warningInk;
// Joins the parts of a subtitle into one line, and the phone to the sheet's own subtitle.
const QString kSeparator = QStringLiteral("  ·  ");

// An amount isolated from the text around it, so "25,000 IQD" reads the same inside a right-to-left line.
QString money(double amount, const QString& currency)
{
    // U+2066 opens a left-to-right isolate and U+2069 closes it. Without the closing mark the
    // isolate would run on over whatever is joined after the amount in the same paragraph.
    return QChar(0x2066) + utils::formatCurrencyAmount(amount, currency) + QChar(0x2069);
}

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 15px; margin-top: 12px;"));
    return label;
}

QLabel* emptyNote(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // HexArgb writes the colour with its alpha, which a plain name() would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    return label;
}

// A label over a value, in the value's colour.
QWidget* figure(const QString& label, const QString& value, const QColor& color, int valueSize, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(2);
    auto* top = new QLabel(label, box);
    top->setAlignment(Qt::AlignCenter);
    top->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    auto* bottom = new QLabel(value, box);
    bottom->setAlignment(Qt::AlignCenter);
    bottom->setStyleSheet(QStringLiteral("color: %1; font-weight: bold; font-size: %2px;").arg(color.name()).arg(valueSize));
    column->addWidget(top);
    column->addWidget(bottom);
    return box;
}

// The switch has no default branch, so a compiler that checks enum switches can warn here when a
// status is added. The return after it serves values outside the enum, which read as planned;
// statusColor() falls back to the planned colour in the same way.
QString statusText(const l10n::AppStrings& s, models::TreatmentStatus status)
{
    switch (status) {
    case models::TreatmentStatus::planned:
        return s.treatmentPlanned();
    case models::TreatmentStatus::inProgress:
        return s.treatmentInProgress();
    case models::TreatmentStatus::completed:
        return s.treatmentCompleted();
    case models::TreatmentStatus::cancelled:
        return s.treatmentCancelled();
    }
    return s.treatmentPlanned();
}

QColor statusColor(models::TreatmentStatus status)
{
    switch (status) {
    case models::TreatmentStatus::planned:
        return AppColors::secondary;
    case models::TreatmentStatus::inProgress:
        return kOrange;
    case models::TreatmentStatus::completed:
        return kGreen;
    case models::TreatmentStatus::cancelled:
        return kRed;
    }
    return AppColors::secondary;
}

// Loan and installments are matched by their stored names; any other value, an empty one included,
// reads as cash.
QString methodText(const l10n::AppStrings& s, const QString& method)
{
    if (method == models::SaleMethods::loan)
        return s.methodLoan();
    if (method == models::SaleMethods::installments)
        return s.methodInstallments();
    return s.methodCash();
}

// Sums quantity times unit price over the invoice's lines: 2 at 5,000 and 1 at 10,000 give 20,000.
// An invoice without lines gives 0.
double itemsTotal(const models::Sale& sale)
{
    double total = 0;
    for (const models::SaleItem& item : sale.items)
        total += item.quantity * item.unitPrice;
    return total;
}

} // namespace statement_sheet_detail

namespace ssd = statement_sheet_detail;

// Builds the fixed frame only: title bar, print button and three stacked pages. No data is read
// here; the sheet stays on the spinner page until load() is called and succeeds or fails.
PatientStatementSheet::PatientStatementSheet(QWidget* parent, const l10n::AppStrings& strings,
                                             cloud::Database database, PatientSheetInput input, bool showProcedures,
                                             services::ShareService share)
    : BottomSheet(parent, 0.92), m_strings(strings), m_database(std::move(database)), m_input(std::move(input)),
      m_showProcedures(showProcedures), m_share(std::move(share)), m_subtitle(new QLabel(this)),
      m_print(new QPushButton(IconProvider::icon(QStringLiteral("print"), AppColors::primary, 18), strings.print(),
                              this)),
      m_retry(new QPushButton(strings.retry(), this)), m_pages(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("patientStatementSheet"));
    setLayoutDirection(strings.direction());
    setWindowTitle(m_input.patientName);
    auto* titleBar = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    auto* name = new QLabel(m_input.patientName, this);
    name->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    // A Latin name keeps to the start side of a right-to-left sheet.
    name->setAlignment(QStyle::visualAlignment(strings.direction(), Qt::AlignLeading) | Qt::AlignVCenter);
    names->addWidget(name);
    QString subtitle = strings.accountStatement();
    const QString phone = utils::phone::shown(m_input.patientPhone.value_or(QString()).trimmed());
    // A missing or blank phone adds neither text nor separator, so the subtitle doesn't end in a
    // dangling dot.
    if (!phone.isEmpty())
        subtitle += ssd::kSeparator + phone;
    m_subtitle->setText(subtitle);
    names->addWidget(m_subtitle);
    titleBar->addLayout(names, 1);
    m_print->setProperty("variant", QStringLiteral("outlined"));
    titleBar->addWidget(m_print, 0, Qt::AlignTop);
    body()->addLayout(titleBar);
    // The returned task is dropped on purpose in both button handlers: a QCoro task starts at the
    // call and runs on without its handle, and print() and load() report their own failures.
    connect(m_print, &QPushButton::clicked, this, [this] { print(); });

    auto* spinner = new ProgressRing(this, 32);
    spinner->setColor(AppColors::primary);
    auto* spinnerPage = new QWidget(this);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinnerColumn->addWidget(spinner, 0, Qt::AlignCenter);
    // Page 0. load() switches pages by number, so the order of the addWidget calls matters: 0 is
    // the spinner, 1 the failure with its retry, 2 the statement.
    m_pages->addWidget(spinnerPage);

    auto* failedPage = new QWidget(this);
    auto* failedColumn = new QVBoxLayout(failedPage);
    failedColumn->addStretch(1);
    auto* failure = new QLabel(strings.somethingWentWrong(), failedPage);
    failure->setObjectName(QStringLiteral("statementFailure"));
    failure->setAlignment(Qt::AlignCenter);
    failure->setStyleSheet(QStringLiteral("color: %1;").arg(ssd::kRed.name()));
    failedColumn->addWidget(failure);
    m_retry->setProperty("variant", QStringLiteral("outlined"));
    failedColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    m_pages->addWidget(failedPage);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // An empty holder that stays for the life of the sheet; build() replaces only what is inside
    // it, so the scroll area and the page stack are left alone on a reload.
    m_content = new QWidget(scroll);
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 8, 0, 8);
    scroll->setWidget(m_content);
    m_pages->addWidget(scroll);
    body()->addWidget(m_pages, 1);
    setMinimumHeight(360);
    // Nothing to print yet; load() enables the button once the statement is built.
    m_print->setEnabled(false);
}

// Turns the id stored on a payment into a name. A blank id gives a dash, and an id missing from
// the staff map is shown as it is, which is also the outcome for all ids when the staff could not
// be read.
QString PatientStatementSheet::collectorOf(const models::Payment& payment) const
{
    const QString uid = payment.createdBy.trimmed();
    if (uid.isEmpty())
        return QStringLiteral("—");
    return m_staffNames.value(uid, uid);
}

// Can be called again at any time, as retry does; the newest call wins. Payments, invoices and
// pricing, and with procedures shown also treatments and plan, must succeed or the failure page
// appears. Staff names and the age are extras whose failure is tolerated.
QCoro::Task<void> PatientStatementSheet::load()
{
    QPointer<PatientStatementSheet> self(this);
    // Each call takes the next number. If call 1 is still waiting when call 2 starts, m_loadNumber
    // is 2, so call 1 finds its own number outdated and leaves without changing anything.
    const int number = ++m_loadNumber;
    m_state = State::loading;
    m_pages->setCurrentIndex(0);
    m_print->setEnabled(false);
    // Local copies, because the sheet may be deleted while this coroutine waits; from here until
    // self is checked no member may be touched.
    const cloud::Database db = m_database;
    const PatientSheetInput in = m_input;
    const bool procedures = m_showProcedures;
    try {
        const services::TreatmentService treatments(db);
        const services::FinanceService finance(db);
        const services::PricingService pricing(db);
        const services::SaleService sales(db);
        const services::AuthService auth(cloud::UserDirectory(), db, nullptr);
        // These calls start the reads at once and are awaited further down, so the waiting times
        // overlap instead of adding up. Awaiting each one here would make them run one after the
        // other.
        QCoro::Task<QList<models::Payment>> readPayments = finance.paymentsForPatient(in.patientId);
        QCoro::Task<QList<models::Sale>> readSales = sales.salesForPatient(in.patientId);
        QCoro::Task<models::PricingSettings> readPricing = pricing.getPricing();
        QList<models::Treatment> all;
        std::optional<models::InstallmentPlan> plan;
        // Without procedures the list stays empty and the plan unset, so the later steps need no
        // separate case for it.
        if (procedures) {
            QCoro::Task<QList<models::Treatment>> readTreatments = treatments.getTreatments(in.patientId);
            QCoro::Task<std::optional<models::InstallmentPlan>> readPlan = treatments.getPlan(in.patientId);
            all = co_await std::move(readTreatments);
            plan = co_await std::move(readPlan);
        }
        const QList<models::Payment> payments = co_await std::move(readPayments);
        const QList<models::Sale> patientSales = co_await std::move(readSales);
        const models::PricingSettings settings = co_await std::move(readPricing);
        QMap<QString, QString> staff;
        // A failure in here must not reach the outer catch, since the statement is still useful
        // with ids in place of names.
        try {
            const QList<models::AppUser> users = co_await auth.getAllUsers();
            for (const models::AppUser& u : users) {
                const QString shown = u.displayName.trimmed();
                // Staff without a display name appear under their email.
                staff.insert(u.id, shown.isEmpty() ? u.email : shown);
            }
        } catch (...) {
            qDebug().noquote() << QStringLiteral("[statement_sheet] staff names failed: ")
                                      + services::failureText(std::current_exception());
        }
        std::optional<int> age = in.patientAge;
        // The age handed in by the caller is used as it is; the patient record is read only when
        // none was given.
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
        // The sheet was closed or a newer load has begun during the waits. This must come before
        // the first use of self, and there is no co_await after it, so the check holds for the
        // rest of the block.
        if (!self || number != self->m_loadNumber)
            co_return;
        // With a doctor scope, treatments and payments are narrowed to that doctor, while the plan
        // and the invoices are dropped whole. build() and printInput() read only these narrowed
        // members and need not know about the scope, apart from the empty lists it leaves.
        self->m_treatments = models::treatmentsForDoctor(all, in.doctorId);
        self->m_payments = models::paymentsForDoctor(payments, in.doctorId);
        self->m_plan = in.doctorId ? std::nullopt : plan;
        self->m_sales = in.doctorId ? QList<models::Sale>() : patientSales;
        self->m_currency = settings.currency;
        self->m_staffNames = staff;
        self->m_age = age;
        // Must follow the assignments above: the figures are computed from the narrowed lists, so
        // the totals agree with the rows below them.
        self->m_figures = services::PdfStatementFigures::from(self->m_payments, self->m_sales, self->m_treatments);
        self->m_state = State::ready;
        // Still inside the try, so an exception while building also ends on the failure page, with
        // the state set back from ready to failed and the print button still disabled.
        self->build();
        self->m_pages->setCurrentIndex(2);
        self->m_print->setEnabled(true);
    } catch (...) {
        // An outdated load must not put its failure over the result of a newer one.
        if (!self || number != self->m_loadNumber)
            co_return;
        qDebug().noquote() << QStringLiteral("[statement_sheet] load failed: ")
                                  + services::failureText(std::current_exception());
        self->m_state = State::failed;
        self->m_pages->setCurrentIndex(1);
    }
}

// Rebuilds the whole content from the members, so load() must have filled them, m_figures
// included, before the call. Alongside the widgets it records the shown texts in m_summaryTexts
// and m_rowTexts.
void PatientStatementSheet::build()
{
    const l10n::AppStrings& s = m_strings;
    const QString& cur = m_currency;
    const services::PdfStatementFigures& f = m_figures;
    // Widgets go first, taking their inner layouts with them. The loop then clears what the column
    // still holds, such as the summary row's layout and the closing stretch, which are not
    // widgets. Without both steps a reload would stack a second statement under the first.
    qDeleteAll(m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    while (QLayoutItem* item = m_contentColumn->takeAt(0))
        delete item;
    m_summaryTexts.clear();
    m_rowTexts.clear();

    auto* summary = new QHBoxLayout;
    const QList<std::tuple<QString, double, QColor>> cells{
        {s.total(), f.totalBilled, AppColors::primary},
        {s.paid(), f.totalPaid, ssd::kGreen},
        {s.toCollect(), f.toCollect, f.toCollect > 0 ? ssd::kRed : ssd::kGreen}};
    for (const auto& [label, value, color] : cells) {
        summary->addWidget(ssd::figure(label, ssd::money(value, cur), color, 18, m_content), 1);
        m_summaryTexts.append({label, ssd::money(value, cur)});
    }
    m_contentColumn->addLayout(summary);

    auto* breakdown = new QWidget(m_content);
    auto* flow = new FlowLayout(breakdown, 16);
    // Visit fees are listed even at zero. Procedures depend on the clinic's setting, and invoices
    // appear only when there are some, so a doctor scope hides them.
    QList<std::tuple<QString, double, QColor>> parts{{s.visitFees(), f.visitFeeTotal, AppColors::primary}};
    if (m_showProcedures)
        parts.append({s.procedures(), f.treatmentsCharged, AppColors::secondary});
    if (!m_sales.isEmpty())
        parts.append({s.invoices(), f.salesTotal, ssd::kOrange});
    for (const auto& [label, value, color] : parts) {
        flow->addWidget(ssd::figure(label, ssd::money(value, cur), color, 13, breakdown));
        m_summaryTexts.append({label, ssd::money(value, cur)});
    }
    m_contentColumn->addWidget(breakdown);

    // Read once, so that the due check and the count of days late refer to the same moment.
    const QDateTime now = utils::Clock::now();
    // Closed plans and plans without a positive number of months get no box; neither does a doctor
    // scope or a sheet without procedures, as load() leaves the plan unset there.
    if (m_plan && !m_plan->closedAt && m_plan->months > 0) {
        const models::InstallmentPlan& plan = *m_plan;
        const bool due = plan.isDue(now);
        const QColor tint = due ? ssd::kOrange : AppColors::primary;
        auto* box = new QFrame(m_content);
        box->setObjectName(QStringLiteral("planBlock"));
        // The selector by object name keeps the border and background on the box; an unscoped
        // style would also be applied to the labels inside it.
        box->setStyleSheet(QStringLiteral("#planBlock { background: %1; border: 1px solid %2; border-radius: 10px; }")
                               .arg(AppColors::withOpacity(tint, 0.08).name(QColor::HexArgb),
                                    AppColors::withOpacity(tint, 0.35).name(QColor::HexArgb)));
        auto* column = new QVBoxLayout(box);
        auto* head = new QHBoxLayout;
        auto* icon = new QLabel(box);
        icon->setPixmap(IconProvider::icon(QStringLiteral("calendar_month"), tint, 18).pixmap(18, 18));
        head->addWidget(icon);
        auto* title = new QLabel(s.monthlyPlan(), box);
        title->setStyleSheet(QStringLiteral("font-weight: bold; color: %1;").arg(tint.name()));
        head->addWidget(title, 1);
        head->addWidget(new QLabel(s.monthOf(plan.currentMonth(), plan.months), box));
        column->addLayout(head);
        // The monthly amount is worked out from the treatment balance as it stands now, so it can
        // change after a payment.
        QList<QPair<QString, QString>> lines{
            {s.perMonth(), ssd::money(plan.monthlyDue(f.treatmentBalance), cur)},
            {s.planStarted(), utils::showDay(plan.startedAt)},
            {s.lastPayment(), plan.lastPaymentAt ? utils::showDay(*plan.lastPaymentAt) : QStringLiteral("—")}};
        if (due) {
            QString dueText = utils::showDay(plan.nextDueAt());
            // A plan can be due with zero days late; then only the due date is shown.
            if (plan.daysLate(now) > 0)
                dueText += ssd::kSeparator + s.daysLate(int(plan.daysLate(now)));
            lines.append({s.dueNow(), dueText});
        } else {
            lines.append({s.nextPayment(), utils::showDay(plan.nextDueAt())});
        }
        for (const auto& [label, value] : lines) {
            auto* row = new QHBoxLayout;
            row->addWidget(new QLabel(label, box), 1);
            row->addWidget(new QLabel(value, box));
            column->addLayout(row);
            m_summaryTexts.append({label, value});
        }
        m_contentColumn->addWidget(box);
    }

    // Adds a list and records each row as "title [after] | subtitle | trailing". The bracket is
    // left out when there is no text after the title, and the small text below the trailing amount
    // is not recorded.
    const auto addList = [this](const QList<desk::QueueCompactRow>& rows) {
        auto* list = new desk::QueueCompactList(m_content);
        list->setShrinkWrap(true);
        list->setRows(rows);
        m_contentColumn->addWidget(list);
        for (const desk::QueueCompactRow& r : rows)
            m_rowTexts.append(r.title.text + (r.title.after.isEmpty() ? QString() : QStringLiteral(" [") + r.title.after + QLatin1Char(']'))
                              + QStringLiteral(" | ") + r.subtitle.value_or(QString()) + QStringLiteral(" | ")
                              + r.trailing.text);
    };
    // Serves both the visit fees and the payment history, so a payment looks the same in either
    // section.
    const auto paymentRow = [this, &s, &cur](const models::Payment& p) {
        desk::QueueCompactRow row;
        row.id = p.id;
        row.accent = ssd::kGreen;
        row.leading = desk::QueueCell{QString(), QStringLiteral("payments"), ssd::kGreen};
        // Day and time come from two separate fields, the stored date and the creation time;
        // nothing here makes them agree.
        row.title = desk::QueueCell::plain(utils::showStoredDay(p.date) + ssd::kSeparator + utils::showTime(p.createdAt));
        QStringList second{models::paymentSourceLabel(s, p), s.collectedBy() + QStringLiteral(": ") + collectorOf(p)};
        if (p.doctorName && !p.doctorName->trimmed().isEmpty())
            second.append(s.doctor() + QStringLiteral(": ") + p.doctorName->trimmed());
        row.subtitle = second.join(ssd::kSeparator);
        row.trailing = desk::QueueCell::bold(ssd::money(p.amount, cur), ssd::kGreen);
        return row;
    };

    m_contentColumn->addWidget(ssd::sectionTitle(s.visitFees() + QStringLiteral("  (") + QString::number(f.visitPayments.size())
                                                     + QStringLiteral(")  ·  ") + ssd::money(f.visitFeeTotal, cur),
                                                 m_content));
    if (f.visitPayments.isEmpty()) {
        m_contentColumn->addWidget(ssd::emptyNote(s.noPaymentsYet(), m_content));
    } else {
        QList<desk::QueueCompactRow> rows;
        for (const models::Payment& p : f.visitPayments)
            rows.append(paymentRow(p));
        addList(rows);
    }

    if (m_showProcedures) {
        m_contentColumn->addWidget(ssd::sectionTitle(s.procedures(), m_content));
        if (m_treatments.isEmpty()) {
            m_contentColumn->addWidget(ssd::emptyNote(s.noTreatments(), m_content));
        } else {
            QList<models::Treatment> ordered = m_treatments;
            // Newest first, by completion date, or by planned date while there is none: completed
            // on 10 March comes before planned for 5 March. The stable sort keeps the loaded order
            // for equal dates. It works on a copy, so m_treatments keeps its order for printing.
            std::stable_sort(ordered.begin(), ordered.end(), [](const models::Treatment& a, const models::Treatment& b) {
                return a.completedAt.value_or(a.plannedAt) > b.completedAt.value_or(b.plannedAt);
            });
            QList<desk::QueueCompactRow> rows;
            for (const models::Treatment& t : ordered) {
                desk::QueueCompactRow row;
                row.id = t.id;
                row.accent = ssd::statusColor(t.status);
                row.title = desk::QueueCell::bold(treatmentLabel(s, t));
                row.title.after = ssd::statusText(s, t.status);
                row.title.afterColor = ssd::statusColor(t.status);
                // The same date the sort uses, so the rows read in visible order.
                QStringList second{utils::showDay(t.completedAt.value_or(t.plannedAt))};
                if (t.doctorName && !t.doctorName->trimmed().isEmpty())
                    second.append(s.doctor() + QStringLiteral(": ") + t.doctorName->trimmed());
                second.append(s.total() + QLatin1Char(' ') + ssd::money(t.netPrice(), cur));
                if (t.discount > 0)
                    second.append(s.discount() + QLatin1Char(' ') + ssd::money(t.discount, cur));
                if (t.paidAmount > 0)
                    second.append(s.paid() + QLatin1Char(' ') + ssd::money(t.paidAmount, cur));
                row.subtitle = second.join(ssd::kSeparator);
                // What is owed takes precedence: with 30,000 paid and 20,000 outstanding the
                // trailing cell shows 20,000 in red, and the paid part stays in the subtitle. With
                // nothing outstanding it shows the paid amount in green, and with nothing paid
                // either it stays empty.
                if (t.outstanding() > 0) {
                    row.trailing = desk::QueueCell::bold(ssd::money(t.outstanding(), cur), ssd::kRed);
                    row.trailing.below = s.remainingBalance();
                } else if (t.paidAmount > 0) {
                    row.trailing = desk::QueueCell::bold(ssd::money(t.paidAmount, cur), ssd::kGreen);
                    row.trailing.below = s.paid();
                }
                rows.append(row);
            }
            addList(rows);
        }
    }

    if (!m_sales.isEmpty()) {
        m_contentColumn->addWidget(ssd::sectionTitle(
            s.invoices() + QStringLiteral("  (") + QString::number(m_sales.size()) + QLatin1Char(')'), m_content));
        QList<desk::QueueCompactRow> rows;
        for (const models::Sale& sale : std::as_const(m_sales)) {
            QStringList names;
            for (const models::SaleItem& item : sale.items)
                names.append(item.name);
            // The total comes from the invoice's lines and the remainder from the sale itself; the
            // paid amount is their difference. A total of 20,000 with 5,000 remaining shows 15,000
            // as paid, and no paid part is shown when the difference is zero or less.
            const double total = ssd::itemsTotal(sale);
            const double remaining = sale.remaining();
            desk::QueueCompactRow row;
            row.id = sale.id;
            row.accent = remaining > 0 ? ssd::kOrange : ssd::kGreen;
            row.title = desk::QueueCell::bold(names.join(QStringLiteral("، ")));
            row.title.after = remaining > 0 ? s.remainingBalance() : s.settledFully();
            row.title.afterColor = remaining > 0 ? ssd::kOrange : ssd::kGreen;
            QStringList second{utils::showStoredDay(sale.date)};
            const QString number = sale.invoiceNumber.value_or(QString()).trimmed();
            if (!number.isEmpty())
                second.append(s.invoiceNumber() + QLatin1Char(' ') + number);
            second.append(ssd::methodText(s, sale.method));
            second.append(s.total() + QLatin1Char(' ') + ssd::money(total, cur));
            if (total - remaining > 0)
                second.append(s.paid() + QLatin1Char(' ') + ssd::money(total - remaining, cur));
            row.subtitle = second.join(ssd::kSeparator);
            if (remaining > 0) {
                row.trailing = desk::QueueCell::bold(ssd::money(remaining, cur), ssd::kRed);
                row.trailing.below = s.remainingBalance();
            } else {
                row.trailing = desk::QueueCell::bold(ssd::money(total, cur), ssd::kGreen);
                row.trailing.below = s.settledFully();
            }
            rows.append(row);
        }
        addList(rows);
    }

    // The history lists m_payments in full, whatever each payment was for, and takes its count
    // from the same list.
    m_contentColumn->addWidget(ssd::sectionTitle(
        s.paymentHistory() + QStringLiteral("  (") + QString::number(m_payments.size()) + QLatin1Char(')'), m_content));
    if (m_payments.isEmpty()) {
        m_contentColumn->addWidget(ssd::emptyNote(s.noPaymentsYet(), m_content));
    } else {
        QList<desk::QueueCompactRow> rows;
        for (const models::Payment& p : std::as_const(m_payments))
            rows.append(paymentRow(p));
        addList(rows);
    }
    // Takes up the spare height, so a short statement stays at the top instead of spreading out.
    m_contentColumn->addStretch(1);
}

// Copies the already narrowed lists, so the print covers the same doctor scope as the screen. The
// figures are not passed along, only the lists they come from.
services::PdfStatementInput PatientStatementSheet::printInput(pdf::PdfPageFormat format) const
{
    services::PdfStatementInput in;
    in.currency = m_currency;
    in.pageFormat = format;
    in.patientAge = m_age;
    in.patientName = m_input.patientName;
    in.patientPhone = m_input.patientPhone;
    in.payments = m_payments;
    in.plan = m_plan;
    in.sales = m_sales;
    in.showProcedures = m_showProcedures;
    in.staffNames = m_staffNames;
    // A plain pointer, not a copy: the strings object has to outlive any print job that uses this
    // input.
    in.strings = &m_strings;
    in.treatments = m_treatments;
    return in;
}

// Prints from a snapshot, so closing or reloading the sheet midway doesn't change the document.
// Failures other than a cancel are logged, and shown if the sheet still exists.
QCoro::Task<void> PatientStatementSheet::print()
{
    // The button is disabled outside the ready state, but a direct call could still arrive while
    // the lists are missing or being replaced.
    if (m_state != State::ready)
        co_return;
    QPointer<PatientStatementSheet> self(this);
    const services::PdfStatementInput base = printInput(pdf::PdfPageFormat::a4());
    const QString job = m_strings.accountStatement() + QStringLiteral(" — ") + m_input.patientName;
    // A statement of years of visits runs to many pages: written away from the window, counted, with Cancel.
    auto progress = std::make_shared<PrintProgress>();
    // The print side calls this with the page format it wants. The progress is held by shared
    // pointer, since the builder is moved away and may outlive this function's own copy.
    services::PdfLayoutBuilder builder
        = [base, job, progress, self](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        // A fresh copy for each call: the captured base stays unchanged, and the format asked for
        // replaces the A4 set above. The copy lives in the coroutine's own frame, so it remains
        // valid while the PDF is being written.
        services::PdfStatementInput in = base;
        in.pageFormat = format;
        in.job = progress->open(job, *base.strings, self);
        services::PdfService pdf;
        co_return co_await pdf.generatePatientStatementPdf(in);
    };
    // A local copy, so the service remains usable here if the sheet is deleted during the wait.
    services::ShareService share = m_share;
    try {
        co_await share.printPdf(std::move(builder), job);
    } catch (const pdf::PdfCancelled&) {
        // Stopped by the person: nothing to report.
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[statement_sheet] print failed: ")
                                  + services::failureText(std::current_exception());
        // The message bar needs the sheet as its parent; once the sheet is gone the log line is
        // all that remains.
        if (self)
            MessageBar::showError(self, services::failureMessage(std::current_exception(), self->m_strings));
    }
    // Placed after the handlers so that success, cancel and failure all close the progress.
    progress->close();
}

// Blocks in the dialog's own event loop instead of suspending, so the returned task is already
// finished when the caller gets it, and the sheet has been closed by then.
QCoro::Task<void> showPatientStatementSheet(QWidget* parent, const l10n::AppStrings& strings, PatientSheetInput input,
                                            std::optional<cloud::Database> database, services::ShareService share)
{
    QPointer<PatientStatementSheet> sheet =
        new PatientStatementSheet(parent, strings, database ? *database : services::defaultClinicDatabase(),
                                  std::move(input), ClinicFeatures::hasProcedures(), std::move(share));
    // Started before exec() and not awaited: it runs to its first wait, then goes on inside the
    // dialog's event loop, so the sheet opens on the spinner. Awaiting it here would delay the
    // sheet until the data had arrived.
    sheet->load();
    sheet->exec();
    // The parent may have been destroyed while the dialog ran, taking the sheet with it; the
    // guarded pointer is then null and a second delete is avoided.
    if (sheet)
        delete sheet.data();
    co_return;
}

} // namespace widgets
