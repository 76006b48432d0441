/*
 * Runs the panel that shows one patient's procedures as tiles with money totals and, in the dental
 * edition, a tooth chart. load() reads procedures, catalogue and prices into member fields, and
 * refresh() redraws the widgets from those fields; the stored chart arrives apart from that,
 * through the stream opened by watchChart(). Actions that change data write through a service and
 * then read the list again with reload(), which emits changed() when the list differs. The actions
 * are coroutines that can outlive the panel, so they hold a QPointer to it and test that after an
 * await or a dialog before touching members.
 */
#include "widgets/treatments/treatment_plan_panel.h"

#include "branding/app_colors.h"
#include "utils/readable_ink.h"
#include "branding/app_vertical.h"
#include "l10n/app_strings.h"
#include "models/procedure_details.h"
#include "models/tooth_labels.h"
#include "platform/cloud/value.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "services/share/share_service.h"
#include "services/treatments/tooth_chart_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/money_format.h"
#include "widgets/confirm_dialog.h"
#include "widgets/load_failed_view.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/money/collect_payment_dialog.h"
#include "widgets/money/procedure_receipt.h"
#include "widgets/progress_ring.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/procedure_picker.h"
#include "widgets/teeth/tooth_chart_legend.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/treatments/add_treatment_dialog.h"
#include "widgets/treatments/past_procedures_sheet.h"
#include "widgets/treatments/payment_reset_confirm.h"
#include "widgets/treatments/plan_tile_delegate.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <stdexcept>

namespace widgets {

namespace {

const QColor kPlanGreen = AppColors::successInk;
const QColor kPlanOrange = AppColors::warningInk;

// Any status other than completed or in progress reads as planned, and that would include
// cancelled. chartMarks() drops cancelled procedures before asking for a text, so the chart does
// not call them planned.
QString sectionStatusText(const l10n::AppStrings& s, models::TreatmentStatus status)
{
    switch (status) {
    case models::TreatmentStatus::completed:
        return s.completedValue();
    case models::TreatmentStatus::inProgress:
        return s.inProgress();
    default:
        return s.plannedValue();
    }
}

// The edit the history sheet offers: the panel's own, while the panel is there.
QCoro::Task<void> editFromHistory(QPointer<TreatmentPlanPanel> panel, models::Treatment treatment)
{
    // The sheet keeps this callback and may call it after the panel is gone. The treatment is a
    // by-value parameter, so it lives in the coroutine frame for as long as the edit runs.
    if (!panel)
        co_return;
    co_await panel->edit(treatment);
}

QWidget* summaryTile(const QString& label, const QString& amount, const QColor& color, QWidget* parent)
{
    auto* tile = new QWidget(parent);
    tile->setObjectName(QStringLiteral("summaryTile"));
    tile->setAttribute(Qt::WA_StyledBackground);
    // The selector names the object so that the fill and the rounding do not spread to the labels
    // inside. HexArgb is needed because the default colour name drops the alpha, which would turn
    // the 8 % tint into the full colour.
    tile->setStyleSheet(QStringLiteral("#summaryTile { background: %1; border-radius: 10px; }")
                            .arg(AppColors::withOpacity(color, 0.08).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    auto* top = new QLabel(label, tile);
    top->setObjectName(QStringLiteral("summaryLabel"));
    top->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                           .arg(AppColors::mutedText.name(QColor::HexArgb)));
    auto* value = new QLabel(amount, tile);
    value->setObjectName(QStringLiteral("summaryAmount"));
    // The tile's colour names the figure; a pale one (the beige accent) is darkened to read on the tile.
    const QColor ink = utils::readableInk(
        color, AppColors::compositeOver(AppColors::withOpacity(color, 0.08), AppColors::workspaceCard), utils::kTextContrast);
    value->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(ink.name()));
    column->addWidget(top);
    column->addWidget(value);
    return tile;
}

} // namespace

// Widgets created without a parent in the initialiser list get one in the body, when their section
// is built, and from then on Qt deletes them with the panel. The pages must be added in the order
// loading, failure, content, since refresh() selects them by index 0, 1 and 2.
TreatmentPlanPanel::TreatmentPlanPanel(
    cloud::Database database, const l10n::AppStrings& strings, TreatmentPlanInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_strings(strings)
    , m_inputs(std::move(inputs))
    , m_pages(new QStackedWidget(this))
    , m_headerActions(new QWidget)
    , m_history(new QPushButton)
    , m_quickAddButton(new QPushButton(strings.quickAdd()))
    , m_addButton(new QPushButton(strings.addProcedure()))
    , m_summaryTop(new QWidget)
    , m_summaryInList(new QWidget)
    , m_chartSection(new QWidget)
    , m_generalButton(new QPushButton(strings.general()))
    , m_generalChips(new QWidget)
    , m_archChoice(new ArchChoice(strings))
    , m_charts(new DentitionCharts(strings))
    , m_hint(new QLabel(strings.selectTeeth()))
    , m_legend(new ToothChartLegend(strings))
    , m_list(new QListView)
    , m_model(new QStandardItemModel(this))
    , m_empty(new QLabel(strings.noTreatments()))
{
    setObjectName(QStringLiteral("treatmentPlanPanel"));
    setLayoutDirection(strings.direction());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    auto* loadingPage = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addWidget(new ProgressRing(loadingPage, 28), 0, Qt::AlignCenter);
    m_pages->addWidget(loadingPage);

    auto* failurePage = new LoadFailedView(strings, m_pages);
    m_retry = failurePage->retryButton();
    m_pages->addWidget(failurePage);
    // Going back to the loading state shows the ring at once. It also makes load() treat this run
    // as a first load, so another failure brings the failure page back instead of being only
    // logged.
    connect(m_retry, &QPushButton::clicked, this, [this] {
        m_failed = false;
        m_loading = true;
        refresh();
        load();
    });

    auto* content = new QWidget(m_pages);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QWidget(content);
    header->setObjectName(QStringLiteral("planHeader"));
    auto* headerGrid = new QGridLayout(header);
    headerGrid->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(strings.treatmentPlan(), header);
    title->setObjectName(QStringLiteral("planTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
    title->setWordWrap(true);
    title->setMaximumHeight(QFontMetrics(title->font()).lineSpacing() * 2 + 12);
    m_history->setParent(header);
    m_history->setObjectName(QStringLiteral("planHistory"));
    m_history->setIcon(IconProvider::icon(QStringLiteral("history"), AppColors::primary, 22));
    m_history->setToolTip(strings.pastProcedures());
    m_history->setFlat(true);
    m_history->setFixedSize(36, 36);
    // The radius of 18 is half the fixed side of 36, so the hover fill comes out as a circle.
    m_history->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 18px; padding: 0;"
                       " min-width: 36px; max-width: 36px; min-height: 36px; max-height: 36px; }"
                       "QPushButton:hover { background: %1; }")
            .arg(AppColors::withOpacity(AppColors::primary, 0.08).name(QColor::HexArgb)));
    connect(m_history, &QPushButton::clicked, this, [this] { openHistory(); });
    auto* actionsRow = new QHBoxLayout(m_headerActions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(8);
    m_quickAddButton->setObjectName(QStringLiteral("planQuickAdd"));
    m_quickAddButton->setIcon(IconProvider::icon(QStringLiteral("bolt"), AppColors::primary, 18));
    m_quickAddButton->setProperty("variant", QStringLiteral("outlined"));
    m_addButton->setObjectName(QStringLiteral("planAdd"));
    m_addButton->setIcon(IconProvider::icon(QStringLiteral("add"), AppColors::onPrimary, 18));
    actionsRow->addWidget(m_quickAddButton);
    actionsRow->addWidget(m_addButton);
    connect(m_quickAddButton, &QPushButton::clicked, this, [this] { quickAdd(); });
    connect(m_addButton, &QPushButton::clicked, this, [this] { add(); });
    m_headerActions->setParent(header);
    headerGrid->addWidget(title, 0, 0);
    headerGrid->addWidget(m_history, 0, 1);
    // A starting place only: refreshHeader() moves the buttons to a row of their own when the
    // panel is narrower than 700 pixels or read-only.
    headerGrid->addWidget(m_headerActions, 0, 2);
    headerGrid->setColumnStretch(0, 1);
    column->addWidget(header);

    m_summaryTop->setParent(content);
    // The layout installs itself on m_summaryTop, which then owns it. refreshSummary() fetches it
    // with layout() and casts it to QHBoxLayout, so this one and the one of m_summaryInList must
    // keep that type.
    new QHBoxLayout(m_summaryTop);
    m_summaryTop->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_summaryTop);

    // The list area: in the dental edition the chart section, the summary and a divider, then the tiles. It
    // lies inline in the panel, or scrolls inside a panel given a bounded height.
    m_listArea = new QWidget(content);
    m_listArea->setObjectName(QStringLiteral("planListArea"));
    auto* area = new QVBoxLayout(m_listArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(12);

    // The dental chart section.
    m_chartSection->setParent(m_listArea);
    auto* chartColumn = new QVBoxLayout(m_chartSection);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->setSpacing(8);
    auto* chartTitleRow = new QHBoxLayout;
    auto* chartTitle = new QLabel(strings.toothChart(), m_chartSection);
    chartTitle->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700;"));
    chartTitleRow->addWidget(chartTitle, 1);
    m_generalButton->setParent(m_chartSection);
    m_generalButton->setObjectName(QStringLiteral("planGeneral"));
    m_generalButton->setProperty("variant", QStringLiteral("text"));
    m_generalButton->setIcon(IconProvider::icon(QStringLiteral("add"), AppColors::primary, 18));
    // Without a tooth, chooseForTooth() offers the procedures that need none.
    connect(m_generalButton, &QPushButton::clicked, this, [this] { chooseForTooth(std::nullopt); });
    chartTitleRow->addWidget(m_generalButton);
    chartColumn->addLayout(chartTitleRow);
    m_generalChips->setParent(m_chartSection);
    // refreshChart() casts this widget's layout back to FlowLayout, so another layout type here
    // would break that cast.
    auto* chipsFlow = new FlowLayout(m_generalChips, 8);
    chipsFlow->setContentsMargins(0, 0, 0, 0);
    chartColumn->addWidget(m_generalChips);
    m_archChoice->setParent(m_chartSection);
    chartColumn->addWidget(m_archChoice, 0, Qt::AlignLeading);
    m_charts->setParent(m_chartSection);
    chartColumn->addWidget(m_charts);
    m_hint->setParent(m_chartSection);
    m_hint->setObjectName(QStringLiteral("planChartHint"));
    m_hint->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                              .arg(AppColors::mutedText.name(QColor::HexArgb)));
    chartColumn->addWidget(m_hint);
    m_legend->setParent(m_chartSection);
    chartColumn->addWidget(m_legend);
    area->addWidget(m_chartSection);
    connect(m_archChoice, &ArchChoice::dentitionChosen, this, [this](models::Dentition d) {
        if (m_inputs.readOnly)
            return;
        // The choice is kept in the panel alone and is not stored. It lasts until setInputs()
        // brings a different date of birth, which sets the dentition from the age again.
        m_dentition = d;
        refreshChart();
    });
    connect(m_charts, &DentitionCharts::toothTapped, this, [this](int tooth) { chooseForTooth(tooth); });

    m_summaryInList->setParent(m_listArea);
    new QHBoxLayout(m_summaryInList);
    m_summaryInList->layout()->setContentsMargins(0, 0, 0, 0);
    area->addWidget(m_summaryInList);
    m_divider = new QFrame(m_listArea);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setStyleSheet(QStringLiteral("color: %1;").arg(
        AppColors::withOpacity(AppColors::onSurface, 0.12).name(QColor::HexArgb)));
    area->addWidget(m_divider);

    m_empty->setParent(m_listArea);
    m_empty->setObjectName(QStringLiteral("noTreatments"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: %1; padding: 16px;")
                               .arg(AppColors::mutedText.name(QColor::HexArgb)));
    area->addWidget(m_empty);
    m_list->setParent(m_listArea);
    m_list->setObjectName(QStringLiteral("planList"));
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list needs no bars of its own: refreshList() makes it as tall as its tiles, and the
    // surrounding page or m_listScroll does the scrolling.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    m_list->setMouseTracking(true);
    auto* delegate = new PlanTileDelegate(strings, m_list);
    // The delegate asks for the currency and the read-only state through callbacks, so it gets the
    // current values after a load or setInputs() without being rebuilt. It is a child of m_list,
    // which belongs to the panel, so capturing this is enough.
    delegate->currency = [this] { return m_currency; };
    delegate->readOnly = [this] { return m_inputs.readOnly; };
    // Any other action name is ignored. The returned tasks are dropped: a QCoro task starts when
    // called and runs on without anyone awaiting it, and these three report write failures to the
    // user themselves.
    delegate->pressed = [this](const QString& action, const models::Treatment& t) {
        if (action == QLatin1String("collect"))
            collect(t);
        else if (action == QLatin1String("edit"))
            edit(t);
        else if (action == QLatin1String("delete"))
            remove(t);
    };
    m_list->setItemDelegate(delegate);
    area->addWidget(m_list);
    // Takes up the spare height, so that a short list stays at the top.
    area->addStretch(1);
    column->addWidget(m_listArea, 1);
    // Stays empty and hidden until setBoundedHeight(true) moves m_listArea into it. It sits
    // directly after m_listArea in the column, and the way back uses its index to find that place
    // again.
    m_listScroll = new QScrollArea(content);
    m_listScroll->setObjectName(QStringLiteral("planListScroll"));
    m_listScroll->setWidgetResizable(true);
    m_listScroll->setFrameShape(QFrame::NoFrame);
    m_listScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listScroll->viewport()->setAutoFillBackground(false);
    m_listScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    m_listScroll->hide();
    column->addWidget(m_listScroll, 1);
    m_pages->addWidget(content);

    // The dentition comes first because refresh() passes it to the charts. The stream and the load
    // start last, since their answers write into widgets that have to exist by then.
    setDentitionFromAge();
    refresh();
    watchChart();
    load();
}

// Coroutines still waiting are not cancelled here; they find their QPointer null when they resume
// and stop.
TreatmentPlanPanel::~TreatmentPlanPanel() = default;

void TreatmentPlanPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The place of the header buttons depends on the width. Calling this on each resize is cheap,
    // because the grid is changed only when the wanted placement differs from the current one.
    refreshHeader();
}

// The age is optional and is handed on even when empty, so dentitionForAge() also decides for a
// patient whose age is not known.
void TreatmentPlanPanel::setDentitionFromAge()
{
    m_dentition = models::ToothChart::dentitionForAge(models::ToothChart::ageFromDateOfBirth(m_inputs.dateOfBirth));
}

// Another patient starts over with the loading page and a fresh read. For the same patient the
// panel is only redrawn from the data it already has, which is enough for a change of mode, visit
// or read-only state.
void TreatmentPlanPanel::setInputs(TreatmentPlanInputs inputs)
{
    // Both comparisons have to be made before m_inputs is overwritten below.
    const bool newPatient = inputs.patientId != m_inputs.patientId;
    const bool newBirthDate = inputs.dateOfBirth != m_inputs.dateOfBirth;
    m_inputs = std::move(inputs);
    if (newBirthDate) {
        setDentitionFromAge();
        // The selected number may not exist in the dentition just set.
        m_selectedTooth.reset();
    }
    if (newPatient) {
        // The previous patient's chart is cleared at once, since the new stream delivers its first
        // chart later. m_treatments still holds the old list here, but the loading page covers it
        // until load() replaces it.
        m_chart = models::ToothChart();
        // Besides choosing the page, this tells reload() that nothing has been shown for this
        // patient yet, so the first answer is not announced as a change.
        m_loading = true;
        m_failed = false;
        m_touched.clear();
        watchChart();
        refresh();
        load();
        return;
    }
    refresh();
}

// Moves the one m_listArea between the column, where it lies inline, and the scroll area. The
// widgets inside are kept, so nothing has to be filled again; a call that changes nothing returns
// early.
void TreatmentPlanPanel::setBoundedHeight(bool bounded)
{
    if (bounded == m_bounded)
        return;
    m_bounded = bounded;
    // The scroll area's parent is the content page, whose layout the constructor made as a
    // QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(m_listScroll->parentWidget()->layout());
    if (bounded) {
        // setWidget() gives the area a new parent, so the column lets go of it first.
        column->removeWidget(m_listArea);
        m_listScroll->setWidget(m_listArea);
        // QScrollArea::setWidget() turns the background fill on, so it has to be turned off after
        // that call, or the area would paint over the transparent background.
        m_listArea->setAutoFillBackground(false);
        m_listScroll->show();
    } else {
        // takeWidget() returns the area without deleting it and leaves it without a parent until
        // insertWidget() adopts it. Losing its parent also hides it, hence the show() below.
        m_listScroll->takeWidget();
        // The index of the scroll area puts the list area directly before it, below the header and
        // the top summary, with the same stretch of 1 that the constructor gave it.
        column->insertWidget(column->indexOf(m_listScroll), m_listArea, 1);
        m_listArea->show();
        m_listScroll->hide();
    }
}

void TreatmentPlanPanel::watchChart()
{
    // The old subscription is let go before another one is made, so that the streams of two
    // patients do not both write m_chart.
    m_chartWatch.reset();
    if (!Vertical::isDental())
        return;
    const services::ToothChartService service(m_database);
    // A new chart redraws the chart section alone; tiles and totals do not depend on it. A failing
    // stream is only logged, and the last chart received stays on screen.
    m_chartWatch = service.watchChart(m_inputs.patientId)
                       .listen(
                           [this](const models::ToothChart& chart) {
                               m_chart = chart;
                               refreshChart();
                           },
                           [](const cloud::CloudError& error) {
                               qDebug().noquote()
                                   << QStringLiteral("[plan] tooth chart stream failed: ") + error.code();
                           });
}

// Reads everything the panel shows and tells how the run ended. A read that fails comes back as
// LoadEnd::failed rather than as an exception, so callers may drop the task; reload() turns that
// result into an exception for those who need one.
QCoro::Task<TreatmentPlanPanel::LoadEnd> TreatmentPlanPanel::load()
{
    QPointer<TreatmentPlanPanel> self(this);
    // A run may store its answer only while its number is still the latest. If run 4 is waiting
    // when a save starts run 5, run 4 ends as overtaken even when its answer comes in last, so old
    // data cannot replace newer data.
    const int run = ++m_loadRun;
    const QString patientId = m_inputs.patientId;
    const services::TreatmentService treatments(m_database);
    const services::PricingService pricing(m_database);
    // QCoro tasks start when they are called, so the three reads run side by side and the awaits
    // below only collect their results.
    QCoro::Task<QList<models::Treatment>> listing = treatments.getTreatments(patientId);
    QCoro::Task<QList<models::DentalProcedure>> catalogue = treatments.getCatalog();
    QCoro::Task<models::PricingSettings> prices = pricing.getPricing();
    std::exception_ptr failure;
    QList<models::Treatment> list;
    QList<models::DentalProcedure> entries;
    // A starting value that never reaches the panel when the prices cannot be read, because the
    // run then ends as failed before m_currency is set.
    QString currency = QStringLiteral("IQD");
    try {
        list = co_await std::move(listing);
    } catch (...) {
        failure = std::current_exception();
    }
    // A try of its own, so that the catalogue is still awaited after the list has failed. When
    // both fail, the first failure is the one kept for the log.
    try {
        entries = co_await std::move(catalogue);
        const models::PricingSettings settings = co_await std::move(prices);
        currency = settings.currency;
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // self is tested first because the panel may have been deleted during the awaits. From here on
    // members are reached through self and not through this.
    if (!self || self->m_loadRun != run || self->m_inputs.patientId != patientId)
        co_return LoadEnd::overtaken;
    if (failure) {
        qDebug().noquote() << QStringLiteral("[plan] load failed: ") + services::failureText(failure);
        // A first load that failed says so and offers to try again; a later one keeps what is shown.
        if (self->m_loading) {
            self->m_loading = false;
            self->m_failed = true;
            self->refresh();
        }
        co_return LoadEnd::failed;
    }
    // The fields are all set before the single refresh(), so tiles, totals and currency on screen
    // come from the same answer.
    self->m_treatments = list;
    self->m_catalog = entries;
    self->m_account = services::TreatmentService::accountFrom(list, currency);
    self->m_currency = currency;
    self->m_loading = false;
    self->m_failed = false;
    self->refresh();
    co_return LoadEnd::shown;
}

// Throws when the read failed, so callers must catch or use reloadShowingFailure(). An overtaken
// run returns normally and emits nothing.
QCoro::Task<void> TreatmentPlanPanel::reload()
{
    QPointer<TreatmentPlanPanel> self(this);
    // Before the first answer is shown there is nothing it could have changed: a reload that overtakes the
    // first load (the record's followers answering early on a slow server) shows the first answer.
    const bool shownBefore = !m_loading && !m_failed;
    // load() replaces m_treatments, so the old list is kept for the comparison. QList shares its
    // data between copies, which makes this cheap.
    const QList<models::Treatment> before = m_treatments;
    const LoadEnd end = co_await load();
    if (end == LoadEnd::failed)
        throw std::runtime_error("the procedures could not be read again");
    // An overtaken reload has nothing of its own to tell: the newer load shows the current answer. Nor has
    // one that read the procedures as they were.
    if (end == LoadEnd::shown && self && shownBefore && self->m_treatments != before)
        emit self->changed();
}

// Remembers a procedure handled in this session, which keeps it visible in session mode even when
// it is completed. The signal carries the whole set and is sent also when the id was already in
// it; an empty id is ignored.
void TreatmentPlanPanel::noteTouched(const QString& id)
{
    if (id.isEmpty())
        return;
    m_touched.insert(id);
    emit touched(m_touched);
}

// Outside session mode the list passes unchanged. In session mode a completed procedure stays only
// if it was touched or belongs to the current visit: with visit v7, a completed one from v3 is
// dropped unless its id is in touched. Cancelled ones are not filtered here.
QList<models::Treatment> TreatmentPlanPanel::visibleOf(const QList<models::Treatment>& treatments, bool sessionMode,
    const QSet<QString>& touched, const std::optional<QString>& visitId)
{
    if (!sessionMode)
        return treatments;
    QList<models::Treatment> shown;
    for (const models::Treatment& t : treatments) {
        // visitId is tested for a value first, because two empty optionals compare equal: without
        // a current visit, completed procedures that have no visit would otherwise all match.
        if (t.status != models::TreatmentStatus::completed || touched.contains(t.id)
            || (visitId && t.visitId == visitId))
            shown << t;
    }
    return shown;
}

QList<models::Treatment> TreatmentPlanPanel::visible() const
{
    return visibleOf(m_treatments, m_inputs.sessionMode, m_touched, m_inputs.visitId);
}

// Sorts the procedures into what the chart draws. A tooth can be in both sets: a completed
// procedure on 11 and 21 and a planned one on 11 give done {11, 21}, planned {11} and two labels
// for 11. Procedures without teeth go to general and become chips.
PlanChartMarks TreatmentPlanPanel::chartMarks(
    const l10n::AppStrings& s, const models::ToothChart& chart, const QList<models::Treatment>& treatments)
{
    PlanChartMarks marks;
    QList<models::Treatment> kept;
    for (const models::Treatment& t : treatments) {
        if (t.status == models::TreatmentStatus::cancelled)
            continue;
        kept << t;
        if (t.toothNumbers.isEmpty())
            marks.general << t;
        for (int tooth : t.toothNumbers) {
            if (t.status == models::TreatmentStatus::completed)
                marks.done.insert(tooth);
            else
                marks.planned.insert(tooth);
            marks.labels[tooth] << t.procedureName + QStringLiteral(" (") + sectionStatusText(s, t.status)
                    + QLatin1Char(')');
        }
    }
    // Only the procedures that are not cancelled affect the drawn chart. The result is a separate
    // chart, so m_chart stays as the stream delivered it and effects do not pile up from one
    // redraw to the next.
    marks.chart = models::chartWithProcedureEffects(chart, kept);
    return marks;
}

void TreatmentPlanPanel::refresh()
{
    // Loading wins over failed. The parts below are redrawn whichever page is in front, so the
    // content is up to date when its page comes up.
    m_pages->setCurrentIndex(m_loading ? 0 : m_failed ? 1 : 2);
    refreshHeader();
    refreshSummary();
    refreshChart();
    refreshList();
}

void TreatmentPlanPanel::refreshHeader()
{
    const bool dental = Vertical::isDental();
    // quickAdd() picks from the catalogue and returns at once when that is empty, so its button is
    // hidden then. The dental edition shows neither button, because there procedures are added
    // through the chart and the general button.
    m_quickAddButton->setVisible(!m_inputs.readOnly && !dental && !m_catalog.isEmpty());
    m_addButton->setVisible(!m_inputs.readOnly && !dental);
    auto* grid = static_cast<QGridLayout*>(m_headerActions->parentWidget()->layout());
    // 1 stands for buttons beside the title in column 2, 0 for a second row across all three
    // columns at the trailing edge. A panel 900 wide gets 1, or 0 when it is read-only.
    const int oneRow = width() >= 700 && !m_inputs.readOnly ? 1 : 0;
    if (oneRow != m_headerOneRow) {
        m_headerOneRow = oneRow;
        grid->removeWidget(m_headerActions);
        if (oneRow)
            grid->addWidget(m_headerActions, 0, 2);
        else
            grid->addWidget(m_headerActions, 1, 0, 1, 3, Qt::AlignTrailing);
    }
    m_headerActions->setVisible(!m_inputs.readOnly && !dental);
}

// Session mode adds up the visible procedures itself and gives three figures; otherwise the four
// figures come from the account that load() computed over the whole list. refreshSummary() pairs
// them with colours by position, so order and number matter.
QList<QPair<QString, QString>> TreatmentPlanPanel::summaryTiles() const
{
    QList<QPair<QString, QString>> tiles;
    const auto money = [this](double amount) { return utils::formatCurrencyAmount(amount, m_currency); };
    if (m_inputs.sessionMode) {
        // In-progress procedures count as planned, and what is left to pay is added for completed
        // ones only. A planned procedure at net 100 and a completed one at net 80 with 30
        // outstanding give 100, 80 and 30.
        double planned = 0, completed = 0, toCollect = 0;
        for (const models::Treatment& t : visible()) {
            if (t.status == models::TreatmentStatus::cancelled)
                continue;
            if (t.status == models::TreatmentStatus::completed) {
                completed += t.netPrice();
                toCollect += t.outstanding();
            } else {
                planned += t.netPrice();
            }
        }
        tiles << qMakePair(m_strings.treatmentPlanned(), money(planned))
              << qMakePair(m_strings.treatmentCompleted(), money(completed))
              << qMakePair(m_strings.sessionTotal(), money(toCollect));
    } else {
        // What is owed is measured against completed work and never drops below zero: completed
        // 100 and paid 40 shows 60, while completed 100 and paid 150 shows 0 and not -50.
        tiles << qMakePair(m_strings.estimate(), money(m_account.planTotal))
              << qMakePair(m_strings.treatmentCompleted(), money(m_account.completedTotal))
              << qMakePair(m_strings.paid(), money(m_account.paid))
              << qMakePair(m_strings.outstanding(), money(std::max(0.0, m_account.completedTotal - m_account.paid)));
    }
    return tiles;
}

void TreatmentPlanPanel::refreshSummary()
{
    const bool dental = Vertical::isDental();
    // The dental edition shows the totals below the chart, inside the list area; otherwise they
    // stand above it. Only the host in use is filled.
    QWidget* host = dental ? m_summaryInList : m_summaryTop;
    m_summaryTop->setVisible(!dental);
    m_summaryInList->setVisible(dental);
    m_divider->setVisible(dental);
    QLayout* row = host->layout();
    // takeAt() hands over just the layout item. The tile is a child of the host and would stay
    // visible there if it were not deleted too.
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Has to match summaryTiles() in order and length, three entries in session mode and four
    // otherwise, because colors[i] below is read with the index of the tile.
    const QList<QColor> colors = m_inputs.sessionMode
        ? QList<QColor> { AppColors::secondary, kPlanGreen, AppColors::primary }
        : QList<QColor> { AppColors::primary, kPlanGreen, AppColors::secondary, kPlanOrange };
    const QList<QPair<QString, QString>> tiles = summaryTiles();
    for (int i = 0; i < tiles.size(); ++i)
        static_cast<QHBoxLayout*>(row)->addWidget(summaryTile(tiles[i].first, tiles[i].second, colors[i], host), 1);
}

// Runs on its own when the stream delivers a chart, when a dentition is chosen and around
// chooseForTooth(), as well as from refresh(). It reads everything from members, so those must be
// set before the call.
void TreatmentPlanPanel::refreshChart()
{
    const bool dental = Vertical::isDental();
    m_chartSection->setVisible(dental);
    if (!dental)
        return;
    // Uses all procedures and not visible(), so work completed in earlier visits stays marked on
    // the teeth in session mode too.
    const PlanChartMarks marks = chartMarks(m_strings, m_chart, m_treatments);
    m_generalButton->setVisible(!m_inputs.readOnly);
    // While a procedure is being stored, this button and the teeth below are switched off, in line
    // with the check at the start of chooseForTooth().
    m_generalButton->setEnabled(!m_busy);
    auto* chips = static_cast<FlowLayout*>(m_generalChips->layout());
    while (QLayoutItem* item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const models::Treatment& t : marks.general) {
        const bool completed = t.status == models::TreatmentStatus::completed;
        auto* chip = new QPushButton(
            IconProvider::icon(completed ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"),
                completed ? kPlanGreen : AppColors::primary, 16),
            t.procedureName, m_generalChips);
        chip->setObjectName(QStringLiteral("generalChip"));
        chip->setToolTip(sectionStatusText(m_strings, t.status));
        // A chip only shows a name and a status tooltip. Nothing is connected to its click, so it
        // stays out of the keyboard focus order.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 13px; padding: 3px 10px;"
                                           " background: transparent; color: %2; min-height: 20px; }")
                                .arg(AppColors::withOpacity(AppColors::onSurface, 0.25).name(QColor::HexArgb),
                                    AppColors::onSurface.name()));
        chips->addWidget(chip);
    }
    m_generalChips->setVisible(!marks.general.isEmpty());
    const std::optional<int> age = models::ToothChart::ageFromDateOfBirth(m_inputs.dateOfBirth);
    m_archChoice->setVisible(models::ToothChart::canChooseDentition(age));
    m_archChoice->setFallback(models::ToothChart::dentitionForAge(age));
    m_archChoice->setDentition(m_dentition);
    m_archChoice->setInteractive(!m_inputs.readOnly);
    m_charts->setDentition(m_dentition);
    // The charts take a set, although the panel holds at most one selected tooth.
    const QSet<int> selected = m_selectedTooth ? QSet<int> { *m_selectedTooth } : QSet<int> {};
    // The charts all get the same full marks; nothing here sorts them by the teeth a chart draws.
    for (ToothChartWidget* chart : m_charts->charts()) {
        chart->setChart(marks.chart);
        chart->setSelected(selected);
        chart->setDone(marks.done);
        chart->setPlanned(marks.planned);
        chart->setToothLabels(marks.labels);
        chart->setTappable(!m_inputs.readOnly && !m_busy);
    }
    m_hint->setVisible(!m_inputs.readOnly);
    // Tests the chart with the procedures' effects laid over it, so the legend can appear even
    // while the stored chart is empty.
    m_legend->setVisible(!marks.chart.isEmpty());
}

// Rebuilds the model from scratch, so references to a treatment held in it do not survive this
// call. Actions started from a tile therefore take their treatment by value.
void TreatmentPlanPanel::refreshList()
{
    const QList<models::Treatment> shown = visible();
    m_model->clear();
    for (const models::Treatment& t : shown) {
        auto* item = new QStandardItem;
        // The whole treatment travels in the item under the delegate's role; no display text is
        // set on the item.
        item->setData(QVariant::fromValue(t), PlanTileDelegate::TreatmentRole);
        m_model->appendRow(item);
    }
    m_empty->setVisible(shown.isEmpty());
    m_list->setVisible(!shown.isEmpty());
    // Laid out inline: the list is as tall as its tiles; the page around it scrolls.
    int height = 0;
    // The cast holds because the constructor installs a PlanTileDelegate on this list.
    const auto* delegate = static_cast<const PlanTileDelegate*>(m_list->itemDelegate());
    for (const models::Treatment& t : shown)
        height += delegate->tileHeight(t);
    // Adds 2 pixels to the sum: tiles of 64 and 80 give a height of 146. An empty list comes to 2,
    // but is hidden by then.
    m_list->setFixedHeight(height + 2);
}

// Asks the delegate's static function with the same currency that the delegate reads through its
// callback, so the texts are not put together a second time here.
QStringList TreatmentPlanPanel::tileTexts(const models::Treatment& t) const
{
    return PlanTileDelegate::texts(m_strings, t, m_currency);
}

QStringList TreatmentPlanPanel::tileButtons(const models::Treatment& t) const
{
    return PlanTileDelegate::buttons(t, m_inputs.readOnly);
}

// Uses the panel as parent of the message, so coroutines must test self before calling it.
void TreatmentPlanPanel::showFailure(const std::exception_ptr& failure)
{
    MessageBar::showError(this, services::failureMessage(failure, m_strings));
}

// The common end of add(), quickAdd() and chooseForTooth(). It catches its own failures, logs them
// under the caller's tag and shows them, so callers need no try around it and go on either way.
QCoro::Task<void> TreatmentPlanPanel::addStored(models::Treatment treatment, QString logTag)
{
    QPointer<TreatmentPlanPanel> self(this);
    const services::TreatmentService service(m_database);
    try {
        const models::Treatment stored = co_await service.addTreatment(treatment);
        if (!self)
            co_return;
        // Has to come before the reload: the redraw filters by m_touched, and in session mode the
        // new procedure could otherwise be left out if it is already completed and has no matching
        // visit.
        self->noteTouched(stored.id);
        co_await self->reload();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qDebug().noquote() << logTag + services::failureText(failure);
        if (self)
            self->showFailure(failure);
    }
}

// Returns false both when the user declines and when the panel disappears during the read. A
// failed read of the payments leaves as an exception, which edit() and remove() catch because they
// call this inside their try.
QCoro::Task<bool> TreatmentPlanPanel::confirmReset(models::Treatment treatment, bool deleting)
{
    // Every receipt the reset deletes is read first, so the question can list them.
    QPointer<TreatmentPlanPanel> self(this);
    const QString currency = m_currency;
    const QString patientId = treatment.patientId;
    const services::FinanceService finance(m_database);
    const QList<models::Payment> payments = co_await finance.paymentsForPatient(patientId);
    if (!self)
        co_return false;
    const PaymentResetImpact impact = paymentResetImpact(treatment.id, payments, self->m_treatments);
    co_return confirmPaymentReset(self, self->m_strings, treatment, impact, currency, deleting);
}

// For use after a write that has already succeeded: a failure here concerns only the reading, so
// it is shown and goes no further.
QCoro::Task<void> TreatmentPlanPanel::reloadShowingFailure()
{
    QPointer<TreatmentPlanPanel> self(this);
    try {
        co_await reload();
    } catch (...) {
        if (self)
            self->showFailure(std::current_exception());
    }
}

QCoro::Task<void> TreatmentPlanPanel::add()
{
    if (m_inputs.readOnly)
        co_return;
    QPointer<TreatmentPlanPanel> self(this);
    // The inputs take copies of the panel's data, so a load that finishes while the dialog is open
    // does not change what it works on. The empty last field means a new procedure; edit() passes
    // the existing one there.
    AddTreatmentInputs inputs { m_catalog, m_chart, m_currency, m_inputs.dateOfBirth, m_inputs.patientId,
        std::nullopt };
    std::optional<models::Treatment> added = showAddTreatmentDialog(this, m_strings, std::move(inputs));
    if (!added || !self)
        co_return;
    // Visit and doctor are set only where the panel knows them; otherwise the dialog's own values
    // stay.
    if (m_inputs.visitId)
        added->visitId = m_inputs.visitId;
    if (m_inputs.doctorId)
        added->doctorId = m_inputs.doctorId;
    if (m_inputs.doctorName)
        added->doctorName = m_inputs.doctorName;
    const models::Treatment treatment = *added;
    co_await addStored(treatment, QStringLiteral("[plan] add procedure failed: "));
}

// Stores the picked catalogue entry straight away at its default price and without tooth numbers;
// there is no second dialog to adjust it.
QCoro::Task<void> TreatmentPlanPanel::quickAdd()
{
    if (m_inputs.readOnly || m_catalog.isEmpty())
        co_return;
    QPointer<TreatmentPlanPanel> self(this);
    const std::optional<models::DentalProcedure> entry
        = showQuickProcedureSheet(this, m_strings, m_catalog, m_currency);
    if (!entry || !self)
        co_return;
    models::Treatment t;
    t.patientId = m_inputs.patientId;
    t.procedureCode = entry->code;
    t.procedureName = entry->name;
    t.price = entry->defaultPrice;
    t.currency = m_currency;
    t.doctorName = m_inputs.doctorName;
    t.visitId = m_inputs.visitId;
    t.doctorId = m_inputs.doctorId;
    t.plannedAt = QDateTime::currentDateTime();
    co_await addStored(t, QStringLiteral("[plan] quick add failed: "));
}

QCoro::Task<void> TreatmentPlanPanel::chooseForTooth(std::optional<int> tooth)
{
    if (m_busy || m_inputs.readOnly)
        co_return;
    QPointer<TreatmentPlanPanel> self(this);
    // The tooth is marked while the dialog is open. The mark is cleared when the dialog is
    // cancelled, or once the storing has ended.
    m_selectedTooth = tooth;
    refreshChart();
    QList<models::DentalProcedure> candidates;
    for (const models::DentalProcedure& p : std::as_const(m_catalog)) {
        // Keeps an entry when both sides agree: with a tooth those that need one, without a tooth
        // those that need none.
        if (models::procedureNeedsTooth(p.code) == tooth.has_value())
            candidates << p;
    }
    const std::optional<models::DentalProcedure> entry
        = showQuickProcedureDialog(this, m_strings, candidates, m_currency, tooth);
    if (!self)
        co_return;
    if (!entry) {
        m_selectedTooth.reset();
        refreshChart();
        co_return;
    }
    // Set after the dialog and held until addStored() ends, so a second procedure cannot be
    // started from the chart while the first is being stored.
    m_busy = true;
    refreshChart();
    models::Treatment t;
    t.patientId = m_inputs.patientId;
    t.procedureCode = entry->code;
    t.procedureName = entry->name;
    t.price = entry->defaultPrice;
    t.currency = m_currency;
    t.doctorName = m_inputs.doctorName;
    if (tooth)
        t.toothNumbers = { *tooth };
    t.visitId = m_inputs.visitId;
    t.doctorId = m_inputs.doctorId;
    t.plannedAt = QDateTime::currentDateTime();
    co_await addStored(t, QStringLiteral("[plan] add procedure failed: "));
    // addStored() returns normally after a failed write too, so the reset below still runs and the
    // chart does not stay locked. If the panel is gone, there is nothing left to reset.
    if (!self)
        co_return;
    self->m_busy = false;
    self->m_selectedTooth.reset();
    self->refreshChart();
}

// Takes the treatment by value because the tile's own copy goes away when a reload clears the
// model, which can happen while the dialog is open or a write is running.
QCoro::Task<void> TreatmentPlanPanel::edit(models::Treatment old)
{
    if (m_inputs.readOnly)
        co_return;
    QPointer<TreatmentPlanPanel> self(this);
    AddTreatmentInputs inputs { m_catalog, m_chart, m_currency, m_inputs.dateOfBirth, m_inputs.patientId, old };
    const std::optional<models::Treatment> edited = showAddTreatmentDialog(this, m_strings, std::move(inputs));
    if (!edited || !self)
        co_return;
    // Without a change in the details nothing is written, so the payments are left alone and no
    // question is asked.
    if (models::sameProcedureDetails(old, *edited))
        co_return;
    // Copied while the panel is known to exist, because the write below comes after an await.
    const QString currency = m_currency;
    const services::TreatmentService service(m_database);
    try {
        // The reset touches payments, so the question comes up only when something has been paid.
        // The new details are written only after a yes.
        if (old.paidAmount > 0) {
            const bool goOn = co_await confirmReset(old, false);
            if (!goOn || !self)
                co_return;
        }
        const models::Treatment corrected = *edited;
        co_await service.reviseTreatmentAndResetPayments(corrected, currency);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("[plan] edit procedure failed: ") + services::failureText(failure);
        if (self)
            self->showFailure(failure);
        co_return;
    }
    // Outside the try, so a failed reading is shown as such and is not logged as a failed edit.
    if (self)
        co_await self->reloadShowingFailure();
}

QCoro::Task<void> TreatmentPlanPanel::remove(models::Treatment treatment)
{
    if (m_inputs.readOnly)
        co_return;
    QPointer<TreatmentPlanPanel> self(this);
    const QString currency = m_currency;
    const services::TreatmentService service(m_database);
    try {
        // With money paid, the question lists the receipts that would go; with nothing paid, a
        // plain confirmation is enough. In the second branch self is tested after the answer,
        // since the panel can vanish while the dialog is open.
        if (treatment.paidAmount > 0) {
            const bool goOn = co_await confirmReset(treatment, true);
            if (!goOn || !self)
                co_return;
        } else if (!ConfirmDialog::ask(this, m_strings.delete_(), m_strings.deleteTreatmentConfirm(),
                       m_strings.cancel(), m_strings.delete_(), m_strings.direction(),
                       ConfirmDialog::Style::Destructive)
            || !self) {
            co_return;
        }
        co_await service.deleteTreatmentAndResetPayments(treatment, currency);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("[plan] remove procedure failed: ") + services::failureText(failure);
        if (self)
            self->showFailure(failure);
        co_return;
    }
    if (self)
        co_await self->reloadShowingFailure();
}

// Unlike edit() and remove(), this does not return early on a read-only panel; the state is passed
// to the dialog instead. The steps are amount, write, receipt offer and reload, and a failed write
// ends it before any receipt is offered.
QCoro::Task<void> TreatmentPlanPanel::collect(models::Treatment treatment)
{
    QPointer<TreatmentPlanPanel> self(this);
    const std::optional<double> amount
        = showCollectPaymentDialog(this, m_strings, !m_inputs.readOnly, m_currency, m_inputs.patientName, treatment);
    if (!amount || !self)
        co_return;
    const services::TreatmentService service(m_database);
    const QString currency = m_currency;
    const QString patientName = m_inputs.patientName;
    // Without a doctor in the inputs, the collector's id and name are passed as empty strings.
    const QString collectorId = m_inputs.doctorId.value_or(QString());
    const QString collectorName = m_inputs.doctorName.value_or(QString());
    const std::optional<QString> paymentId = service.newPaymentId();
    // Kept for the comparison after the write: if 100 was typed but 60 recorded, the receipt gets
    // 60 as the recorded sum; if 60 was typed and recorded, the field stays unset. The tolerance
    // keeps tiny rounding differences from counting as less.
    const double typed = *amount;
    services::CollectOutcome outcome;
    try {
        outcome
            = co_await service.collect(treatment, collectorId, collectorName, currency, patientName, typed, paymentId);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("[plan] collect failed: ") + services::failureText(failure);
        if (self)
            self->showFailure(failure);
        co_return;
    }
    if (!self)
        co_return;
    // Built from the treatment the service returned, not from the one passed in, which dates from
    // before this payment.
    ProcedureReceipt receipt { currency, models::ToothChart::ageFromDateOfBirth(self->m_inputs.dateOfBirth),
        patientName, { outcome.treatment } };
    // The procedure owed less than was typed: the offer says what was recorded.
    if (outcome.recorded < typed - services::TreatmentService::tolerance)
        receipt.recorded = outcome.recorded;
    const QPointer<QWidget> anchor(self.data());
    const services::ShareService share;
    const QString logTag = QStringLiteral("[plan]");
    // The payment is stored by now, so the list is read again once the offer is over, whatever
    // came of it.
    co_await offerProcedureReceipt(anchor, &self->m_strings, share, receipt, logTag);
    if (self)
        co_await self->reloadShowingFailure();
}

QCoro::Task<void> TreatmentPlanPanel::openHistory()
{
    QPointer<TreatmentPlanPanel> self(this);
    PastProceduresOptions options;
    options.patientId = m_inputs.patientId;
    // A read-only panel leaves the callback unset. Otherwise the callback captures the QPointer
    // and not this, so calling it after the panel has gone does nothing.
    if (!m_inputs.readOnly)
        options.onEdit = [self](models::Treatment t) { return editFromHistory(self, std::move(t)); };
    co_await showPastProceduresSheet(this, m_database, m_strings, std::move(options));
}

} // namespace widgets
