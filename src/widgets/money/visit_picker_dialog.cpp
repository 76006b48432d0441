/*
 * Lets the user pick one visit and turns it into an invoice line through two asynchronous steps,
 * loading the visits and then asking what was paid. The static pick drives the exchange: it
 * settles the patient, starts loadVisits, runs the dialog modally and reads the chosen line
 * afterwards. A tapped row is matched to its visit by position, so the list widget and m_visits
 * have to be filled together. The current patient and the load number are shared state that
 * decides which answer may still reach the screen.
 */
#include "widgets/money/visit_picker_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/money/sale_service.h"
#include "services/patients/patient_service.h"
#include "services/visits/visit_service.h"
#include "utils/date_helpers.h"
#include "widgets/icon_provider.h"
#include "widgets/load_failed_view.h"
#include "widgets/owned_dialog.h"
#include "widgets/patients/patient_picker_dialog.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace widgets {

namespace visit_picker_detail {

// The values are indexes into the stacked widget, so they must follow the order in which the
// constructor adds the pages.
enum Page { spinnerPage, emptyPage, listPage, failedPage };

std::optional<models::Patient> pickPatient(QWidget* parent, const l10n::AppStrings& strings, cloud::Database db)
{
    return execOwnedDialog(
        new PatientPickerDialog(strings.searchPatients(), strings, parent, services::PatientService(db)),
        [](PatientPickerDialog* d) { return d->chosen(); });
}

} // namespace visit_picker_detail

namespace vpd = visit_picker_detail;

VisitPickerDialog::VisitPickerDialog(const l10n::AppStrings& strings, cloud::Database database, bool canSearch,
                                     QWidget* parent)
    : QDialog(parent), m_strings(strings), m_database(std::move(database)), m_pages(new QStackedWidget(this)),
      m_list(new QListWidget(this)), m_search(new QPushButton(strings.searchPatients(), this))
{
    setObjectName(QStringLiteral("visitPicker"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.selectVisit());
    resize(420, 440);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(strings.selectVisit(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    auto* spinner = new QWidget(this);
    auto* spinnerColumn = new QVBoxLayout(spinner);
    spinnerColumn->addWidget(new ProgressRing(spinner, 32), 0, Qt::AlignCenter);
    m_pages->addWidget(spinner);
    auto* empty = new QLabel(strings.noCompletedVisits(), this);
    empty->setAlignment(Qt::AlignCenter);
    m_pages->addWidget(empty);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(20, 20));
    m_list->setTextElideMode(Qt::ElideRight);
    // The row number is the only link from an item to its visit; the range check covers an item
    // that no longer matches an entry.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_visits.size())
            choose(m_visits.at(row));
    });
    m_pages->addWidget(m_list);
    auto* failed = new LoadFailedView(strings, this);
    // Retry repeats the load for the patient stored by the last loadVisits call, which records it
    // before waiting on the service.
    connect(failed, &LoadFailedView::retryRequested, this, [this] { loadVisits(m_patientId, m_patientName); });
    m_pages->addWidget(failed);
    column->addWidget(m_pages, 1);
    auto* buttons = new QHBoxLayout;
    m_search->setProperty("variant", QStringLiteral("text"));
    m_search->setVisible(canSearch);
    connect(m_search, &QPushButton::clicked, this, &VisitPickerDialog::searchAgain);
    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(m_search);
    buttons->addWidget(cancel);
    column->addLayout(buttons);
}

std::optional<models::SaleItem> VisitPickerDialog::pick(QWidget* parent, const l10n::AppStrings& strings,
                                                        cloud::Database database, std::optional<QString> patientId,
                                                        QString patientName)
{
    // An empty id counts as no patient. The flag is fixed before the id is filled in below, so the
    // search button stays visible after the first patient has been picked.
    const bool canSearch = !patientId || patientId->isEmpty();
    if (canSearch) {
        const std::optional<models::Patient> patient = vpd::pickPatient(parent, strings, database);
        if (!patient)
            return std::nullopt;
        patientId = patient->id;
        patientName = patient->fullName;
    }
    // On the heap: the window may close under the picker.
    QPointer<VisitPickerDialog> picker = new VisitPickerDialog(strings, database, canSearch, parent);
    // Started before exec so that the dialog opens on the spinner page; the id is set by now,
    // either by the caller or by the patient picker.
    picker->loadVisits(*patientId, patientName);
    picker->exec();
    if (!picker)
        return std::nullopt;
    // The line is copied out before the dialog that holds it is deleted; it is empty when the
    // dialog was cancelled.
    const std::optional<models::SaleItem> line = picker->chosen();
    delete picker.data();
    return line;
}

bool VisitPickerDialog::showsEmpty() const
{
    return m_pages->currentIndex() == vpd::emptyPage;
}

bool VisitPickerDialog::showsFailure() const
{
    return m_pages->currentIndex() == vpd::failedPage;
}

void VisitPickerDialog::showPage(int page)
{
    m_pages->setCurrentIndex(page);
}

// Each call takes a new load number, and after the wait an answer is used only if its number is
// still the latest. If load 1 for one patient is slow and load 2 for another starts meanwhile,
// load 1 returns with 1 against 2 and is dropped, whether it succeeded or failed.
QCoro::Task<void> VisitPickerDialog::loadVisits(QString patientId, QString patientName)
{
    QPointer<VisitPickerDialog> self(this);
    const int number = ++m_loadNumber;
    if (patientId != m_patientId) {
        // Another patient's visits must never stay tappable under this patient's name.
        m_visits.clear();
        m_list->clear();
    }
    m_patientId = patientId;
    m_patientName = patientName;
    showPage(vpd::spinnerPage);
    QList<models::Visit> visits;
    try {
        const services::VisitService service(m_database);
        visits = co_await service.getVisits(patientId);
    } catch (...) {
        // The list stays as it was; with nothing shown yet the failure is shown, never "no completed visits".
        if (self && number == self->m_loadNumber)
            self->showPage(self->m_list->count() == 0 ? vpd::failedPage : vpd::listPage);
        co_return;
    }
    // The dialog may have been destroyed during the wait, so self is tested before any member is
    // touched.
    if (!self || number != self->m_loadNumber)
        co_return;
    m_visits = visits;
    m_list->clear();
    const QIcon icon = IconProvider::icon(QStringLiteral("event"), AppColors::primary, 20);
    for (const models::Visit& v : std::as_const(m_visits)) {
        QString text = utils::showDay(v.date);
        // Line breaks and runs of spaces collapse to single spaces, keeping the row to one line;
        // without a diagnosis the row shows just the day.
        const QString diagnosis = v.diagnosis.value_or(QString()).simplified();
        if (!diagnosis.isEmpty())
            text += QStringLiteral("  ·  ") + diagnosis;
        m_list->addItem(new QListWidgetItem(icon, text));
    }
    showPage(m_visits.isEmpty() ? vpd::emptyPage : vpd::listPage);
}

// The visit is taken by value because the coroutine outlives the click, and a reload could replace
// m_visits while the amount is being fetched.
QCoro::Task<void> VisitPickerDialog::choose(models::Visit visit)
{
    QPointer<VisitPickerDialog> self(this);
    const services::SaleService sales(m_database);
    // Settled before the wait, since a new search may change m_patientId meanwhile.
    const QString patientId = visit.patientId.isEmpty() ? m_patientId : visit.patientId;
    const QString day = utils::storedDay(visit.date);
    const double paid = co_await sales.visitLineAmount(patientId, visit.id, day);
    if (!self)
        co_return;
    models::SaleItem line;
    line.name = m_strings.visitTypeOrdinary() + QLatin1Char(' ') + utils::showDay(visit.date);
    line.quantity = 1;
    // With a quantity of 1, the unit price carries the whole amount returned for the visit.
    line.unitPrice = paid;
    line.kind = models::SaleItemKinds::visit;
    line.visitId = visit.id;
    line.patientId = patientId;
    line.paid = true;
    // Stored before accept, because pick reads it as soon as exec returns.
    m_chosen = line;
    accept();
}

// Dismissing the patient picker leaves the present list and patient as they are.
void VisitPickerDialog::searchAgain()
{
    const std::optional<models::Patient> patient = vpd::pickPatient(this, m_strings, m_database);
    if (!patient)
        return;
    loadVisits(patient->id, patient->fullName);
}

} // namespace widgets
