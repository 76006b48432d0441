/*
 * Lets the user find a patient by typing, or go on to register a new one. The controller turns the
 * text into a query and, with too short a text, shows a starting list that it reads once and then
 * keeps. Its state changes drive updateBody(), which puts one of four pages in view: progress,
 * failure, empty text or list. A choice is stored in the dialog before it is accepted, and
 * showPatientSearchDialog() copies it out as the answer.
 */
#include "widgets/workspace/patient_search_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"
#include "widgets/load_failed_view.h"
#include "widgets/owned_dialog.h"
#include "widgets/patients/patient_list_model.h"
#include "widgets/patients/patient_row_delegate.h"
#include "widgets/progress_ring.h"
#include "widgets/result_list_keys.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace widgets {

// The base gets a copy of the service and is initialised first, so moving the parameter into
// m_searchService afterwards is in order.
PatientSearchController::PatientSearchController(services::PatientService service, QObject* parent)
    : PatientListController(service, OnFailure::ShowError, QStringLiteral("[workspace]"), parent)
    , m_searchService(std::move(service))
    , m_startingList(std::make_shared<std::optional<QList<models::Patient>>>())
    , m_pageReads(std::make_shared<int>(0))
{
}

QCoro::Task<services::PatientPage> PatientSearchController::readPage(std::optional<cloud::DocumentSnapshot>) const
{
    // No cursor comes back: the starting list never offers more.
    services::PatientPage page;
    // An empty list that was read counts as kept too, since the optional then has a value; it is
    // not read again.
    if (*m_startingList) {
        page.patients = **m_startingList;
        co_return page;
    }
    // The service and the shared list are copied into the frame, so nothing after the wait uses
    // the controller, which may be gone by then.
    const services::PatientService service = m_searchService;
    const auto cache = m_startingList;
    // Counted before the wait, so reads that fail are included. A failed read leaves the list
    // unset, and the next call reads again.
    ++*m_pageReads;
    const services::PatientPage read = co_await service.getPatientsPage(std::nullopt, kStartingListSize);
    *cache = read.patients;
    page.patients = read.patients;
    co_return page;
}

// The length is measured without the spaces around the text, so typing only spaces counts as no
// query; the text itself is passed on as typed.
void PatientSearchController::textChanged(const QString& text)
{
    if (text.trimmed().size() < kMinimumQuery)
        clearQuery();
    else
        setQuery(text);
}

// Enter asks for the answer now instead of waiting for a pending refresh; a text too short to be a
// query is left alone.
void PatientSearchController::enterPressed(const QString& text)
{
    if (text.trimmed().size() >= kMinimumQuery)
        refreshNow();
}

PatientSearchDialog::PatientSearchDialog(
    const l10n::AppStrings& strings, services::PatientService service, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_controller(new PatientSearchController(std::move(service), this))
{
    setObjectName(QStringLiteral("patientSearchDialog"));
    setWindowTitle(strings.wsFindPatient());
    setLayoutDirection(strings.direction());
    auto* title = new QLabel(strings.wsFindPatient(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_add = new QPushButton(
        IconProvider::icon(QStringLiteral("person_add"), AppColors::primary, 18), strings.addPatient(), this);
    m_add->setObjectName(QStringLiteral("patientSearchAdd"));
    m_add->setProperty("variant", QStringLiteral("text"));
    // Push buttons in a dialog are auto-default, so without this Enter in the search field could
    // press this button. Cancel needs the same.
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this] {
        // The flag must be set before accept(), because it is what tells this outcome from a
        // chosen patient.
        m_newPatient = true;
        accept();
    });
    auto* head = new QHBoxLayout;
    head->addWidget(title, 1);
    head->addWidget(m_add);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("patientSearchField"));
    m_search->setPlaceholderText(strings.searchPatients());
    m_search->addAction(
        IconProvider::icon(QStringLiteral("search"), AppColors::withOpacity(AppColors::onSurface, 0.6), 20),
        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, m_controller, &PatientSearchController::textChanged);
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_controller->enterPressed(m_search->text()); });

    m_progress = new QWidget(this);
    auto* progressGrid = new QGridLayout(m_progress);
    auto* ring = new ProgressRing(m_progress, 28);
    ring->setColor(AppColors::primary);
    progressGrid->addWidget(ring, 0, 0, Qt::AlignCenter);
    m_error = new LoadFailedView(strings, this);
    connect(m_error, &LoadFailedView::retryRequested, m_controller, &PatientSearchController::refreshNow);
    m_empty = new QLabel(strings.noPatients(), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setProperty("textStyle", QStringLiteral("hint"));
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("patientSearchList"));
    m_list->setModel(m_controller->model());
    m_list->setItemDelegate(new PatientRowDelegate(PatientRowDelegate::Style::Dense, strings, m_list));
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    // The last function is true while a refresh is waiting or running, when the rows may still
    // belong to an earlier text.
    attachResultListKeys(
        m_search, m_list, [this](int row) { choose(row); },
        [this] { return m_controller->isRefreshPending() || m_controller->isLoading(); });
    m_body = new QStackedLayout;
    m_body->addWidget(m_progress);
    m_body->addWidget(m_error);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);
    auto* content = new QWidget(this);
    // The fixed size keeps the dialog from jumping as the pages change.
    content->setFixedSize(420, 380);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->addWidget(m_search);
    contentColumn->addLayout(m_body, 1);

    auto* cancel = new QPushButton(strings.cancel(), this);
    cancel->setProperty("variant", QStringLiteral("text"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(cancel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(12);
    column->addLayout(head);
    column->addWidget(content);
    column->addLayout(actions);
    // From the search, where typing starts, Tab goes through what was found, then to registering someone new
    // (the way on when nobody was found), before Cancel. (Set once the parts are in their places: placing one
    // moves its stops to the end of the order.)
    setTabOrder(m_list, m_add);

    connect(m_controller, &PatientListController::stateChanged, this, &PatientSearchDialog::updateBody);
    // Started after the connection above, so no state change is missed; the updateBody() that
    // follows sets the first page without relying on a signal.
    m_controller->start();
    updateBody();
    m_search->setFocus();
}

// The page in view is itself the state: this and the two questions below ask the stack, so they
// can't disagree with what is shown.
bool PatientSearchDialog::showsError() const
{
    return m_body->currentWidget() == m_error;
}

bool PatientSearchDialog::showsEmptyText() const
{
    return m_body->currentWidget() == m_empty;
}

bool PatientSearchDialog::showsProgress() const
{
    return m_body->currentWidget() == m_progress;
}

void PatientSearchDialog::updateBody()
{
    // A failure stays until a read succeeds, through the retry's own read.
    m_error->retryButton()->setEnabled(!m_controller->isLoading());
    // The order of the branches matters. A failure wins over loading, so a retry keeps the failure
    // in view. Loading more is excluded from the progress page, so the rows already found stay
    // while further ones arrive.
    if (m_controller->hasFailed()) {
        m_error->setFailure(m_controller->failure());
        m_body->setCurrentWidget(m_error);
    } else if (m_controller->isLoading() && !m_controller->isLoadingMore())
        m_body->setCurrentWidget(m_progress);
    else if (m_controller->model()->patients().isEmpty()) {
        // An empty answer given offline doesn't mean that there is no such patient, so it gets its
        // own text.
        m_empty->setText(m_controller->answeredOffline() ? m_strings.notAvailableOffline() : m_strings.noPatients());
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_list);
    }
}

// Clicks and the keys from the search field both end here. The row that asks for more keeps the
// dialog open, and choosing it again while more is loading does nothing.
void PatientSearchDialog::choose(int row)
{
    PatientListModel* model = m_controller->model();
    if (model->isMoreRow(row)) {
        if (!m_controller->isLoadingMore())
            m_controller->requestMore();
        return;
    }
    // With three patients, rows 0 to 2 pass; 3 and the -1 of an invalid index are ignored.
    if (row < 0 || row >= int(model->patients().size()))
        return;
    m_chosen = model->patientAt(row);
    accept();
}

std::optional<models::Patient> showPatientSearchDialog(QWidget* parent, const l10n::AppStrings& strings,
    Qt::LayoutDirection direction, services::PatientService service,
    std::function<std::optional<models::Patient>(QWidget* parent)> addPatient)
{
    // The parent may be destroyed while the dialog is open, so it is watched and tested before it
    // is used again.
    QPointer<QWidget> caller(parent);
    auto* dialog = new PatientSearchDialog(strings, std::move(service), parent);
    // Replaces the direction that the constructor took from the strings.
    dialog->setLayoutDirection(direction);
    struct Answer {
        std::optional<models::Patient> patient;
        bool newPatient = false;
    };
    // The answer is copied out of the dialog here, so nothing below has to read the dialog.
    const std::optional<Answer> answer = execOwnedDialog(dialog, [](PatientSearchDialog* d) -> std::optional<Answer> {
        if (d->result() != QDialog::Accepted)
            return std::nullopt;
        return Answer { d->chosen(), d->wantsNewPatient() };
    });
    if (!answer)
        return std::nullopt;
    // Registering starts only after the search dialog has answered, and its result becomes this
    // function's result. With the caller gone or no function given, the answer is no patient, the
    // same as for Cancel.
    if (answer->newPatient)
        return caller && addPatient ? addPatient(caller) : std::nullopt;
    return answer->patient;
}

} // namespace widgets
