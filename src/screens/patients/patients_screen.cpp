/*
 * Shows the patients page: a header and a search field above a body that holds one view at a time,
 * namely progress, failure, empty or the list. Typing, refreshing and asking for more rows all go
 * to one list controller, whose state signal comes back to pick the view and to decide which
 * changes to follow. A followed change refreshes the controller, which closes the loop. A
 * patient's record is laid over the list page in an outer stack, and its destruction brings the
 * list back and reloads it.
 */
#include "screens/patients/patients_screen.h"

#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "screens/patients/add_patient_dialog.h"
#include "services/change_follower.h"
#include "widgets/icon_provider.h"
#include "widgets/load_failed_view.h"
#include "widgets/patients/patient_list_controller.h"
#include "widgets/patients/patient_list_model.h"
#include "widgets/patients/patient_row_delegate.h"
#include "widgets/progress_ring.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScroller>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

// The controller is made in the initialiser list because the body below connects to it and takes
// its model. Labels are filled in once here; only the empty view's text is read again later, in
// updateBody.
PatientsScreen::PatientsScreen(models::AppUser user, const l10n::LocaleProvider& locale,
                               std::function<void()> showCurrentPatient, QWidget* parent,
                               services::PatientService service)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_showCurrentPatient(std::move(showCurrentPatient)),
      m_controller(new widgets::PatientListController(std::move(service),
                                                      widgets::PatientListController::OnFailure::ShowError,
                                                      QStringLiteral("[patients]"), this))
{
    setObjectName(QStringLiteral("patientsScreen"));
    const l10n::AppStrings& s = m_locale.strings();
    // Set on the screen so that its children inherit it: in a right-to-left language the search
    // icon and the clear button trade sides.
    setLayoutDirection(s.direction());

    m_listPage = new QWidget(this);
    m_title = new QLabel(s.patientsLabel(), m_listPage);
    m_title->setObjectName(QStringLiteral("patientsTitle"));
    m_title->setProperty("textStyle", QStringLiteral("headline"));
    m_refresh = new QToolButton(m_listPage);
    m_refresh->setObjectName(QStringLiteral("patientsRefresh"));
    m_refresh->setToolTip(s.refreshPatients());
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(widgets::IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 24));
    m_refresh->setIconSize(QSize(24, 24));
    connect(m_refresh, &QToolButton::clicked, this, &PatientsScreen::refresh);
    m_add = new QPushButton(s.addPatient(), m_listPage);
    m_add->setObjectName(QStringLiteral("patientsAdd"));
    m_add->setIcon(widgets::IconProvider::icon(QStringLiteral("person_add"), AppColors::onPrimary, 20));
    connect(m_add, &QPushButton::clicked, this, &PatientsScreen::openAddDialog);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // The stretch gives the title all spare width, which keeps both buttons at the far end.
    header->addWidget(m_title, 1);
    header->addWidget(m_refresh);
    header->addWidget(m_add);

    m_search = new QLineEdit(m_listPage);
    m_search->setObjectName(QStringLiteral("patientsSearch"));
    m_search->setPlaceholderText(s.searchPatients());
    m_search->addAction(widgets::IconProvider::icon(QStringLiteral("search"),
                                                    AppColors::mutedText, 20),
                        QLineEdit::LeadingPosition);
    m_clear = m_search->addAction(widgets::IconProvider::icon(QStringLiteral("close"),
                                                              AppColors::mutedText, 20),
                                  QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("patientsSearchClear"));
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, &PatientsScreen::clearSearch);
    // textEdited reports the user's typing but not changes made by code, so clearSearch has to
    // tell the controller and the button itself.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_controller->setQuery(text);
        updateClearButton();
    });

    m_progress = new QWidget(m_listPage);
    auto* progressGrid = new QGridLayout(m_progress);
    progressGrid->addWidget(new widgets::ProgressRing(m_progress, 32), 0, 0, Qt::AlignCenter);
    m_failure = new widgets::LoadFailedView(s, m_listPage);
    m_failure->setObjectName(QStringLiteral("patientsFailure"));
    connect(m_failure, &widgets::LoadFailedView::retryRequested, m_controller, &widgets::PatientListController::refreshNow);

    m_empty = new QWidget(m_listPage);
    m_empty->setObjectName(QStringLiteral("patientsEmpty"));
    auto* emptyIcon = new QLabel(m_empty);
    emptyIcon->setPixmap(widgets::IconProvider::icon(QStringLiteral("people_outline"),
                                                     AppColors::withOpacity(AppColors::onSurface, 0.25), 72)
                             .pixmap(72, 72));
    m_emptyText = new QLabel(s.noPatients(), m_empty);
    m_emptyText->setObjectName(QStringLiteral("patientsEmptyText"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    auto* emptyAdd = new QPushButton(s.addPatient(), m_empty);
    emptyAdd->setObjectName(QStringLiteral("patientsEmptyAdd"));
    emptyAdd->setIcon(widgets::IconProvider::icon(QStringLiteral("person_add"), AppColors::onPrimary, 20));
    connect(emptyAdd, &QPushButton::clicked, this, &PatientsScreen::openAddDialog);
    auto* emptyColumn = new QVBoxLayout(m_empty);
    // This stretch and the one at the end share the spare height, which centres the icon, text and
    // button.
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    // The whole width, so that the layout gives a wrapped text (the longer one of a cut) all its lines.
    emptyColumn->setContentsMargins(48, 0, 48, 0);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addSpacing(8);
    emptyColumn->addWidget(emptyAdd, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);

    m_list = new QListView(m_listPage);
    m_list->setObjectName(QStringLiteral("patientsList"));
    m_list->setModel(m_controller->model());
    // A view does not own its delegate, hence the list as its parent.
    m_list->setItemDelegate(new widgets::PatientRowDelegate(widgets::PatientRowDelegate::Style::Card, s, m_list));
    m_list->setSpacing(4);
    m_list->setMouseTracking(true);
    // Nothing stays selected; a click acts at once through the clicked handler below.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    QScroller::grabGesture(m_list->viewport(), QScroller::TouchGesture);
    // A row need not be a patient, so the row that asks for more is tested first and never reaches
    // patientAt. The range check covers the rest: with 20 patients, rows 0 to 19 open a record.
    // The screen only emits the request and does not build the record here.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        widgets::PatientListModel* model = m_controller->model();
        if (model->isMoreRow(index.row())) {
            // Further clicks while more rows are being read are dropped, so one read is not asked
            // for twice.
            if (!m_controller->isLoadingMore())
                m_controller->requestMore();
            return;
        }
        if (index.row() >= 0 && index.row() < int(model->patients().size()))
            emit openRecordRequested(model->patientAt(index.row()));
    });

    m_body = new QStackedLayout;
    m_body->addWidget(m_progress);
    m_body->addWidget(m_failure);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);

    auto* column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    column->addLayout(header);
    column->addWidget(m_search);
    column->addLayout(m_body, 1);

    // The outer stack: the list page stays in it for good, and pushRecord adds records beside it.
    m_pages = new QStackedLayout(this);
    m_pages->addWidget(m_listPage);

    connect(m_controller, &widgets::PatientListController::stateChanged, this, &PatientsScreen::updateBody);
    // Patients added, renamed or removed in any window or computer show without Refresh.
    m_follower = new services::ChangeFollower(this);
    connect(m_follower, &services::ChangeFollower::changed, this, [this] { m_controller->refresh(true); });
    connect(m_controller, &widgets::PatientListController::stateChanged, this, &PatientsScreen::followShown);
    // Started only after both stateChanged connections are made, so no early state is missed. The
    // direct updateBody call sets the view even if starting emitted nothing.
    m_controller->start();
    updateBody();
}

// Browsing, the first patients by name as far as the rows shown (one added or renamed among them, or one
// leaving them); searching, the patients found. A patient who comes to match a search shows at the next
// search.
void PatientsScreen::followShown()
{
    // The rows may be about to change, so the present following stays as it is until a state
    // arrives with loading over.
    if (m_controller->isLoading())
        return;
    const QList<models::Patient>& shown = m_controller->model()->patients();
    // A query of spaces alone counts as browsing.
    const bool browsing = m_controller->query().trimmed().isEmpty();
    QStringList ids;
    if (!browsing) {
        for (const models::Patient& patient : shown)
            ids << patient.id;
    }
    // At least one full page is followed, so a short or empty list still notices a patient being
    // added.
    const int rows = std::max(int(shown.size()), services::PatientService::defaultPageSize);
    // A key for what is followed. Browsing 40 rows gives "40"; a search that found ids a and b
    // gives "a/b/", and one that found nothing gives "/". The closing slash keeps a search with
    // the single id 40 ("40/") apart from browsing 40 rows.
    const QString followed = browsing ? QString::number(rows) : ids.join(QLatin1Char('/')) + QLatin1Char('/');
    // The state signal can come without a change in the rows; rebuilding is skipped only if the
    // key is the same and the follower is still running.
    if (followed == m_followed && m_follower->isFollowing())
        return;
    m_followed = followed;
    // The former set must go before the new one is added, or rows no longer shown would still
    // cause refreshes.
    m_follower->clear();
    const services::PatientService& service = m_controller->service();
    if (browsing)
        m_follower->follow(service.patientPageChanges(rows));
    // While browsing, ids is empty and this loop does nothing, so no else is needed.
    for (const QString& id : std::as_const(ids))
        m_follower->follow(service.patientChanges(id));
}

void PatientsScreen::refresh()
{
    m_controller->refresh();
}

// Clearing the field by code does not emit textEdited, so the button and the controller's query
// are brought into line here.
void PatientsScreen::clearSearch()
{
    m_search->clear();
    updateClearButton();
    m_controller->clearQuery();
}

void PatientsScreen::openAddDialog()
{
    // The callback may run after this screen is gone, so it holds a guarded pointer instead of
    // this. The new patient passed to it is ignored: the reload decides whether and where the row
    // appears.
    QPointer<PatientsScreen> self(this);
    AddPatientDialog::open(this, m_locale.strings(), [self](const models::Patient&) {
        if (self)
            self->refresh();
    });
}

PatientsScreen::~PatientsScreen()
{
    // The record goes with the page's children; by then the page's layouts may be gone, so its closing
    // must not bring the list back.
    disconnect(m_recordClosed);
}

// Puts a record over the list. There is no pop method: a record is closed by being destroyed. A
// null record changes nothing.
void PatientsScreen::pushRecord(QWidget* record)
{
    if (!record)
        return;
    // A record replaced by another must not bring the list back over the new one when it goes.
    disconnect(m_recordClosed);
    // Deleted later, not at once, because the old record's own code may still be running further
    // up the call stack.
    if (m_record)
        m_record->deleteLater();
    m_record = record;
    m_pages->addWidget(record);
    m_pages->setCurrentWidget(record);
    // The connection is kept so that a replacement or the destructor can cut it. By the time
    // destroyed is emitted the record is no longer a whole widget, so the handler does not touch
    // it. The reload picks up whatever was changed in the record.
    m_recordClosed = connect(record, &QObject::destroyed, this, [this] {
        m_pages->setCurrentWidget(m_listPage);
        refresh();
    });
}

// This and the next two tests read the inner stack, so they answer for the list page even while a
// record covers it.
bool PatientsScreen::showsFailure() const
{
    return m_body->currentWidget() == m_failure;
}

bool PatientsScreen::showsEmptyView() const
{
    return m_body->currentWidget() == m_empty;
}

bool PatientsScreen::showsProgress() const
{
    return m_body->currentWidget() == m_progress;
}

void PatientsScreen::updateBody()
{
    // A failure stays until a read succeeds, through the retry's own read.
    m_failure->retryButton()->setEnabled(!m_controller->isLoading());
    // The order of the tests matters. During a retry both failed and loading can hold, and the
    // failure view wins with its button disabled. Loading comes before empty, or a first read
    // would claim there are no patients before its answer is in.
    if (m_controller->hasFailed()) {
        m_failure->setFailure(m_controller->failure());
        m_body->setCurrentWidget(m_failure);
    } else if (m_controller->isLoading()) {
        m_body->setCurrentWidget(m_progress);
    } else if (m_controller->model()->patients().isEmpty()) {
        // An empty answer from this computer's copy during a cut says the list is out of reach, not that
        // the clinic has nobody.
        const l10n::AppStrings& s = m_locale.strings();
        m_emptyText->setText(m_controller->answeredOffline() ? s.notAvailableOffline() : s.noPatients());
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_list);
    }
}

void PatientsScreen::updateClearButton()
{
    // Goes by the raw text, so spaces alone show the button too, although they count as no query
    // in followShown.
    m_clear->setVisible(!m_search->text().isEmpty());
}

} // namespace screens
