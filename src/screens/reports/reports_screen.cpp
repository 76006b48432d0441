/*
 * Shows a clinic's reports on one page: a toolbar with the kind, period, filters and print, a
 * scrolling body, and a status bar with the main figures. The kind, the period and the last result
 * are kept as state, and refresh() redraws the toolbar, status and body from them. Choosing
 * another kind or a period starts load(), which drops the old result, reads the new one in a
 * coroutine and lets showHeldBody() bring the body in over several turns; a filter change only
 * redraws. Coroutines check a guarded pointer to the page after waiting, and a generation number
 * lets a newer load overrule an older one.
 */
#include "screens/reports/reports_screen.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "services/off_thread.h"
#include "services/pdf/pdf_job.h"
#include "services/pdf/pdf_service.h"
#include "services/reports/report_periods.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "widgets/date_range_picker_dialog.h"
#include "widgets/desk/queue_period_button.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/directional_menu.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/print_progress_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/reading_direction.h"
#include "widgets/tab_order.h"
#include "widgets/view_focus_frame.h"

#include <QCoroTimer>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <utility>

using namespace widgets::desk;
using services::reports::ReportType;

namespace screens {

namespace reports_screen_detail {

const QColor kGreen = AppColors::successInk;
const QColor kRed = AppColors::errorInk;
const QColor kOrange = AppColors::warningInk;

// The values are page indexes of m_views, so they must follow the order in which the constructor
// adds the pages: spinner first, scrolling body second.
enum View { spinnerView, bodyView };

// There is no default case; a value outside the listed kinds falls through to the last line and
// gets the same icon as visits.
QString kindIcon(ReportType type)
{
    switch (type) {
    case ReportType::visits:
        return QStringLiteral("list");
    case ReportType::overview:
        return QStringLiteral("dashboard");
    case ReportType::attendance:
        return QStringLiteral("event_available");
    case ReportType::money:
        return QStringLiteral("payments");
    case ReportType::collections:
        return QStringLiteral("receipt_long");
    case ReportType::clinical:
        return QStringLiteral("medical_information");
    case ReportType::patients:
        return QStringLiteral("groups");
    case ReportType::doctors:
        return QStringLiteral("badge");
    case ReportType::growth:
        return QStringLiteral("show_chart");
    case ReportType::treatments:
        return QStringLiteral("medical_services");
    case ReportType::referrals:
        return QStringLiteral("record_voice_over");
    }
    return QStringLiteral("list");
}

// The face shared by the report picker and the filters: icon, text cut beyond `room` px, drop-down arrow.
void setFace(QToolButton* button, const QString& icon, const QString& text, bool active, int room = 170)
{
    const QColor iconColor = active ? AppColors::primary : AppColors::withOpacity(AppColors::onSurface, 0.6);
    button->setIcon(widgets::IconProvider::icon(icon, iconColor, 16));
    button->setIconSize(QSize(16, 16));
    // The font is completed and set before the text is cut, because the cut is measured with this
    // same font: bold text is wider, so an active face may lose more letters than an idle one in
    // the same room.
    QFont face = button->font();
    face.setPointSize(13);
    face.setWeight(active ? QFont::Bold : QFont::Medium);
    button->setFont(face);
    button->setText(QFontMetrics(face).elidedText(text, Qt::ElideRight, room));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A press opens the menu at once; the button has no action of its own.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolTip(QString());
}

// Makes a button with an empty menu; refreshToolbar() gives it its face and fills the menu.
// Setting a menu on a tool button does not pass ownership, so the menu is a child of the button
// and goes with it.
QToolButton* newFace(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    // The style sheet's default puts the drop-down arrow under the text; it belongs beside it. The arrow's
    // place is mirrored in right-to-left screens and the padding is not, so room is kept on both sides.
    button->setStyleSheet(QStringLiteral("QToolButton { padding-left: 20px; padding-right: 20px; } "
                                         "QToolButton::menu-indicator { "
                                         "subcontrol-origin: padding; subcontrol-position: right center; }"));
    auto* menu = new widgets::DirectionalMenu(button);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 34px; padding: 0 16px 0 8px; }"));
    button->setMenu(menu);
    return button;
}

} // namespace reports_screen_detail

namespace rsd = reports_screen_detail;

// The delegated constructor runs to its end first, so the widgets and the first redraw are in
// place before the doctor count is asked for. The database is moved only in the body, after the
// report sources have been made from it.
ReportsScreen::ReportsScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                             services::ShareService share, QWidget* parent)
    : ReportsScreen(std::move(user), locale, services::reports::ReportSources::of(database), std::move(share), parent)
{
    loadDoctorCount(std::move(database));
}

ReportsScreen::~ReportsScreen()
{
    // The report shown and the payments kept for its period are a year's records: freed on a worker.
    services::letGoOffThread(std::make_pair(std::exchange(m_result, std::nullopt), std::move(m_paymentsCache)));
}

// Builds the widgets once; later changes go through refresh(). Members are initialised in the
// order the class declares them, so m_leading must be declared before m_picker and m_periodButton,
// which take it as parent. The locale provider is held by reference and must outlive the page.
ReportsScreen::ReportsScreen(models::AppUser user, const l10n::LocaleProvider& locale,
                             services::reports::ReportSources sources, services::ShareService share, QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_sources(std::move(sources)),
      m_share(std::move(share)), m_paymentsCache(std::make_shared<services::ReportPaymentsCache>()),
      m_range(services::todayRange()), m_toolbar(new QueueToolbar(this)), m_leading(new QWidget),
      m_picker(rsd::newFace(m_leading)), m_periodButton(new QueuePeriodButton(m_leading)),
      m_views(new QStackedWidget(this)), m_bodyScroll(new QScrollArea(this)), m_bodyHolder(new QWidget),
      m_status(new QueueStatusBar(this))
{
    setObjectName(QStringLiteral("reportsScreen"));
    m_picker->setObjectName(QStringLiteral("reportPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto* leadingRow = new QHBoxLayout(m_leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->addWidget(m_picker);
    leadingRow->addWidget(m_periodButton);
    // Two buttons are enough because no kind has more than two filters. They have no fixed
    // meaning: refreshToolbar() hands them out by position, and a kind with a third filter would
    // need a third button here.
    for (int i = 0; i < 2; ++i) {
        QToolButton* filter = rsd::newFace(m_leading);
        filter->setObjectName(QStringLiteral("reportFilter%1").arg(i));
        m_filters.append(filter);
        leadingRow->addWidget(filter);
    }
    leadingRow->addStretch(1);
    m_toolbar->setLeading(m_leading);
    column->addWidget(m_toolbar);
    column->addSpacing(8);
    column->addWidget(m_views, 1);
    column->addSpacing(8);
    column->addWidget(m_status);

    auto* spinner = new QWidget(this);
    auto* spinnerColumn = new QVBoxLayout(spinner);
    auto* ring = new widgets::ProgressRing(spinner, 32);
    ring->setColor(AppColors::primary);
    spinnerColumn->addWidget(ring, 0, Qt::AlignCenter);
    // Added before the body so that its index equals spinnerView.
    m_views->addWidget(spinner);
    auto* holderColumn = new QVBoxLayout(m_bodyHolder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    holderColumn->setSpacing(0);
    m_bodyScroll->setWidget(m_bodyHolder);
    // The holder takes the width of the view. With the horizontal bar switched off, whatever is
    // placed in it has to fit that width.
    m_bodyScroll->setWidgetResizable(true);
    m_bodyScroll->setFrameShape(QFrame::NoFrame);
    m_bodyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The report holds no control of its own: the body is a Tab stop, so that a person at the keys can page
    // through a long report (arrows, Page Up and Down), and it shows a frame while it has the focus.
    m_bodyScroll->setFocusPolicy(Qt::TabFocus);
    widgets::showViewFocusFrame(m_bodyScroll);
    m_views->addWidget(m_bodyScroll);

    m_periodButton->setOnSelected([this](const services::DateRange& range) { setRange(range); });
    m_periodButton->setOnCustom([this]() -> QCoro::Task<std::optional<services::DateRange>> {
        co_return co_await askRange();
    });
    // A new language or a changed clinic feature alters labels and the kinds offered, not the
    // figures, so both only redraw.
    connect(&m_locale, &l10n::LocaleProvider::changed, this, &ReportsScreen::refresh);
    connect(ClinicFeatures::instance(), &ClinicFeatures::changed, this, &ReportsScreen::refresh);
    // Draws the page with no kind chosen yet: dashes in the status bar and no action behind print.
    // startUp() then queues the first load.
    refresh();
    startUp();
}

const l10n::AppStrings& ReportsScreen::strings() const
{
    return m_locale.strings();
}

void ReportsScreen::startUp()
{
    // The first report opens once the page has been shown.
    QPointer<ReportsScreen> self(this);
    // A zero timer fires when control is back in the event loop. With the page as its context it
    // is dropped if the page goes first, and the m_report test leaves alone a kind that was chosen
    // in the meantime.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_report)
            self->chooseReport(ReportType::visits);
    });
}

// Runs on by itself, as the constructor does not wait for it. The database is taken by value so
// that the coroutine keeps its own while it is suspended. A failure is only logged and leaves the
// count as it was.
QCoro::Task<void> ReportsScreen::loadDoctorCount(cloud::Database database)
{
    QPointer<ReportsScreen> self(this);
    try {
        const services::AuthService auth(cloud::UserDirectory(), database, nullptr);
        auto read = auth.getPractisingDoctors();
        const QList<models::AppUser> doctors = co_await std::move(read);
        // The page may have been closed during the read; the guarded pointer is then null.
        if (self)
            self->setDoctorCount(int(doctors.size()));
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[reports] doctor count failed: ")
                                  + services::failureText(std::current_exception());
    }
}

void ReportsScreen::setDoctorCount(std::optional<int> count)
{
    // Taken before the count changes, because scope() is worked out from m_doctorCount at each
    // call.
    const std::optional<QString> before = scope();
    m_doctorCount = count;
    // Figures are read for one scope, so a changed scope makes the loaded ones wrong and they are
    // read again. With the scope unchanged, or no kind chosen yet, a redraw is enough.
    if (scope() != before && m_report)
        reload();
    else
        refresh();
}

// The doctor id the reports are limited to, or empty for no limit. It goes to the loader, and a
// value also shortens the list of kinds in the picker.
std::optional<QString> ReportsScreen::scope() const
{
    return services::reportDoctorId(m_doctorCount, m_user);
}

QList<ReportType> ReportsScreen::offeredKinds(bool scoped)
{
    // The order here is the order of the picker's menu; the two optional kinds are added at its
    // end.
    QList<ReportType> kinds{ReportType::visits,   ReportType::overview, ReportType::attendance,
                            ReportType::money,    ReportType::collections, ReportType::clinical,
                            ReportType::patients, ReportType::doctors,  ReportType::growth};
    if (ClinicFeatures::referralsEnabled)
        kinds.append(ReportType::referrals);
    if (Vertical::isDental() || ClinicFeatures::proceduresEnabled)
        kinds.append(ReportType::treatments);
    // With a scope only three kinds can remain. If all eleven were gathered above, visits,
    // collections and treatments are left; without the treatments kind it is just visits and
    // collections.
    if (scoped) {
        kinds.removeIf([](ReportType t) {
            return t != ReportType::visits && t != ReportType::collections && t != ReportType::treatments;
        });
    }
    return kinds;
}

QList<ReportType> ReportsScreen::offeredKinds() const
{
    return offeredKinds(scope().has_value());
}

void ReportsScreen::chooseReport(ReportType type)
{
    // Picking the open kind again keeps its result and filters. An empty m_report equals no kind,
    // so the first choice always passes.
    if (m_report == type)
        return;
    m_report = type;
    // Filter values come from the options of the former report and may not exist in the next one,
    // so they are cleared before the load redraws the toolbar.
    m_statusFilter.reset();
    m_doctorFilter.reset();
    m_sourceFilter.reset();
    reload();
}

// The same range is not skipped: choosing it again reads the figures afresh. Unlike a change of
// kind, this keeps the filters.
void ReportsScreen::setRange(const services::DateRange& range)
{
    m_range = range;
    if (m_report)
        reload();
    else
        refresh();
}

// Filters work on the result already held, so a redraw does and nothing is read. An empty value
// means no filter; the doctor and source setters follow the same rule.
void ReportsScreen::setStatusFilter(const std::optional<QString>& status)
{
    m_statusFilter = status;
    refresh();
}

void ReportsScreen::setDoctorFilter(const std::optional<QString>& doctor)
{
    m_doctorFilter = doctor;
    refresh();
}

void ReportsScreen::setSourceFilter(const std::optional<QString>& source)
{
    m_sourceFilter = source;
    refresh();
}

QCoro::Task<void> ReportsScreen::reload()
{
    return load();
}

// Reads the chosen kind for the chosen period. Everything up to the first wait runs inside the
// caller's call, so the old report is gone from the page before a setter returns. Callers need not
// wait for the task: errors of the read are caught here and shown as the failed state.
QCoro::Task<void> ReportsScreen::load()
{
    if (!m_report)
        co_return;
    QPointer<ReportsScreen> self(this);
    // Marks this load as the newest. If load 4 is still reading when another period is chosen, the
    // number becomes 5; when 4 comes back it no longer matches, and neither its result nor its
    // error reaches the page.
    const int number = ++m_generation;
    // Kind and period are copied because the members may change while the read is waiting.
    const ReportType type = *m_report;
    const services::DateRange range = m_range;
    // What the page showed belongs to another choice: it goes at once.
    m_loading = true;
    m_bodyHeldBack = false;
    m_heldBody.reset();
    m_failed = false;
    if (m_result)
        services::letGoOffThread(std::move(*m_result));
    // Needed even after the move above: a moved-from optional still counts as holding a value, and
    // the refresh below would draw an emptied report.
    m_result.reset();
    refresh();
    const services::reports::ReportLoader loader(m_sources, strings(), scope(), m_paymentsCache);
    // Taken before the read, so that the time shown is never later than the data it stands for.
    const QDateTime started = utils::Clock::now();
    try {
        auto read = loader.load(type, range);
        services::reports::ReportResult result = co_await std::move(read);
        // The pointer is tested first, since the generation is a member of a page that may be
        // gone.
        if (!self || number != self->m_generation)
            co_return;
        self->m_result = std::move(result);
        // Figures built on kept payments carry the time those payments were read; the others carry
        // the start of this load.
        self->m_figuresAt = loader.paymentsReadAt().value_or(started);
        self->m_loading = false;
        // Set before the refresh: showHeldBody() gives up at its first check if the flag is not
        // up.
        self->m_bodyHeldBack = true;
        self->refresh();
        co_await self->showHeldBody(number);
    } catch (...) {
        const QString error = services::failureText(std::current_exception());
        qDebug().noquote() << QStringLiteral("[reports] load ") + services::reports::reportTypeText(type)
                                  + QStringLiteral(" failed: ") + error;
        // The error is logged in any case, but an overtaken load must not put its failure over the
        // newer one's spinner or result.
        if (!self || number != self->m_generation)
            co_return;
        self->m_loading = false;
        self->m_failed = true;
        self->refresh();
    }
}

// A year's body is made, given its place and styles, and laid out and painted each in a turn of its own: in one
// turn they held the window too long. The spinner stays until the body shows. A refresh meanwhile (a new width)
// makes the body again, to be placed in the next step.
QCoro::Task<void> ReportsScreen::showHeldBody(int generation)
{
    QPointer<ReportsScreen> self(this);
    // True while the page lives, no newer load has begun and the body is still waiting. load()
    // raises the generation and lowers the flag, so either ends an older run. The lambda refers to
    // the local pointer, which lives in this coroutine's frame across the waits.
    const auto stillHeld = [&self, generation] {
        return self && generation == self->m_generation && self->m_bodyHeldBack;
    };
    // A wait of zero gives the event loop a turn, in which input and painting are handled before
    // the next step.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!stillHeld())
        co_return;
    if (self->m_heldBody)
        self->placeBody(std::move(self->m_heldBody));
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!stillHeld())
        co_return;
    // Finds a body only if one was made since the first placing.
    if (self->m_heldBody)
        self->placeBody(std::move(self->m_heldBody));
    // Lowered together with the switch of view, so that the spinner is left only once the body has
    // its place.
    self->m_bodyHeldBack = false;
    self->m_views->setCurrentIndex(rsd::bodyView);
}

QCoro::Task<std::optional<services::DateRange>> ReportsScreen::askRange()
{
    co_return widgets::DateRangePickerDialog::pick(this, strings(), m_range);
}

QString ReportsScreen::currency() const
{
    if (!m_result)
        return QStringLiteral("IQD");
    return std::visit(
        [](const auto& r) -> QString {
            // Tested when compiling, for each report type: one without a currency field takes the
            // last branch. A new type with such a field is picked up with no change here. An empty
            // currency also counts as IQD.
            if constexpr (requires { r.currency; })
                return r.currency.isEmpty() ? QStringLiteral("IQD") : r.currency;
            else
                return QStringLiteral("IQD");
        },
        *m_result);
}

QString ReportsScreen::money(double amount) const
{
    return utils::formatCurrencyAmount(amount, currency());
}

// The 600 must stay equal to the one in resizeEvent(), or crossing the limit would not rebuild the
// page.
bool ReportsScreen::wide() const
{
    return width() >= 600;
}

QStringList ReportsScreen::statusOptions() const
{
    const auto* r = m_result ? std::get_if<services::reports::VisitsReport>(&*m_result) : nullptr;
    if (!r)
        return {};
    QSet<QString> all;
    for (const models::QueueEntry& e : r->visits)
        all.insert(e.status);
    // With one status there is nothing to choose between, so no options are given.
    if (all.size() < 2)
        return {};
    // Offers the statuses in a fixed order rather than the set's arbitrary one. A status outside
    // these four counts above but is not offered: completed plus such a status passes the test
    // with 2 and yields one option, and refreshToolbar() then hides the button.
    QStringList offered;
    for (const QString& status : {models::QueueStatus::completed, models::QueueStatus::noShow,
                                  models::QueueStatus::inProgress, models::QueueStatus::waiting})
        if (all.contains(status))
            offered << status;
    return offered;
}

// The money report brings its own list. For visits the names are gathered from the rows, trimmed
// so that stray spaces do not make two doctors of one, and sorted. Any other kind, or no result,
// gives an empty list.
QStringList ReportsScreen::doctorOptions() const
{
    if (const auto* m = m_result ? std::get_if<services::reports::MoneyReport>(&*m_result) : nullptr)
        return m->doctorOptions;
    QSet<QString> names;
    if (const auto* r = m_result ? std::get_if<services::reports::VisitsReport>(&*m_result) : nullptr) {
        for (const models::QueueEntry& e : r->visits)
            names.insert(e.doctorName.value_or(QString()).trimmed());
    }
    // Visits with no doctor, or a blank name, were all gathered as the empty string, which is no
    // choice to offer.
    names.remove(QString());
    if (names.size() < 2)
        return {};
    QStringList sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QStringList ReportsScreen::sourceOptions() const
{
    const auto* r = m_result ? std::get_if<services::reports::MoneyReport>(&*m_result) : nullptr;
    return r ? r->sourceOptions : QStringList();
}

services::PdfPairs ReportsScreen::metrics() const
{
    if (!m_result)
        return {};
    return services::reports::reportMetrics(strings(), *m_result, {m_statusFilter, m_doctorFilter});
}

// Prints the figures as they stand at the tap. Numbers, period and title are copied before the
// first wait, so a change of kind or period while the dialog is open does not alter the document.
QCoro::Task<void> ReportsScreen::print()
{
    // The same condition under which refreshToolbar() gives the print button its action, tested
    // again for other callers.
    if (!m_report || !m_result || m_loading)
        co_return;
    QPointer<ReportsScreen> self(this);
    const l10n::AppStrings& s = strings();
    const services::PdfPairs figures = metrics();
    const QString period = m_range.startKey() + QStringLiteral(" — ") + m_range.endKey();
    const QString title = s.reports() + QStringLiteral(" — ") + services::reports::reportTitle(s, *m_report);
    // The collections report lists every paying patient: a year of them is written away from the window,
    // with its pages counted and Cancel.
    auto progress = std::make_shared<widgets::PrintProgress>();
    const l10n::AppStrings* catalogue = &s;
    // Makes the PDF once the page format is known. The text catalogue is only pointed to, so it
    // has to live until printing ends; the progress window is shared with the code below, which
    // closes it.
    services::PdfLayoutBuilder builder
        = [figures, period, title, progress, catalogue, self](pdf::PdfPageFormat format) -> QCoro::Task<QByteArray> {
        services::PdfService pdf;
        std::shared_ptr<pdf::PdfJob> job = progress->open(title, *catalogue, self);
        auto build = pdf.generateReportPdf(figures, format, period, title, std::move(job));
        co_return co_await std::move(build);
    };
    // The print dialog names its file after the job: each kind and period gets a name of its own, so printing
    // a second report to a file does not offer to overwrite the first.
    const QString job
        = title + QLatin1Char(' ') + (m_range.startKey() == m_range.endKey() ? m_range.startKey() : period);
    // A copy in the coroutine's own frame, so printing can finish after the page and its member
    // are gone.
    services::ShareService share = m_share;
    try {
        auto printing = share.printPdf(std::move(builder), job);
        co_await std::move(printing);
    } catch (const pdf::PdfCancelled&) {
        // Stopped by the person: nothing to report.
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[reports_screen] error: ")
                                  + services::failureText(std::current_exception());
        // The log line is written either way; the message needs a living page to appear on.
        if (self)
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->strings()));
    }
    // Reached after success, cancel and failure alike, since both handlers fall through to here.
    progress->close();
}

void ReportsScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int before = event->oldSize().width();
    const int now = event->size().width();
    // Rebuilds only when a width limit is crossed, not at each step of a drag: 1200 to 1170
    // crosses 1180 and 700 to 590 crosses 600, while 1100 to 700 crosses neither. The first resize
    // has an old width of -1 and always rebuilds.
    if (before < 0 || (before < 600) != (now < 600) || (before < 1180) != (now < 1180))
        refresh();
}

// Can be called at any time and as often as needed, as it reads the current state and starts no
// load.
void ReportsScreen::refresh()
{
    // Comes first because refreshStatus() reads the layout direction to order its trailing text.
    setLayoutDirection(strings().direction());
    refreshToolbar();
    refreshStatus();
    refreshBody();
    // The toolbar's row joined the window's Tab chain after the body below it, and its buttons and the body are
    // made again above: Tab reads the page from the top.
    widgets::orderTabStops({ m_toolbar, m_views, m_status });
}

void ReportsScreen::refreshToolbar()
{
    const l10n::AppStrings& s = strings();
    // Same limit as in resizeEvent(), which redraws when it is crossed.
    const bool compact = width() < 1180;
    m_toolbar->setCompact(compact);
    m_toolbar->setOverflowLabel(s.toolbarMore());

    // Before the first choice the picker's face reads visits, but no menu entry is marked, because
    // the entries are compared with the still empty m_report.
    const ReportType shown = m_report.value_or(ReportType::visits);
    // A full-size toolbar has room for the picker's longest title in every language; a compact one cuts it.
    rsd::setFace(m_picker, rsd::kindIcon(shown), services::reports::reportTitle(s, shown), true, compact ? 170 : 300);
    QMenu* pickerMenu = m_picker->menu();
    // Clearing removes the old entries along with their connections, so repeated redraws do not
    // pile up duplicates.
    pickerMenu->clear();
    for (ReportType kind : offeredKinds()) {
        const bool selected = m_report == kind;
        QAction* item = pickerMenu->addAction(
            widgets::IconProvider::icon(rsd::kindIcon(kind),
                                        selected ? AppColors::primary : AppColors::mutedText,
                                        16),
            services::reports::reportTitle(s, kind));
        QFont f = item->font();
        f.setBold(selected);
        item->setFont(f);
        connect(item, &QAction::triggered, this, [this, kind] { chooseReport(kind); });
    }

    m_periodButton->setLabel(services::periodLabel(m_range));
    m_periodButton->setPresets({{s.today(), services::todayRange()},
                                {s.thisWeek(), services::thisWeekRange()},
                                {s.thisMonth(), services::thisMonthRange()}});

    // The filters of the kind, each shown only with two options or more.
    struct Filter {
        QString icon;
        // Face text while no value is chosen.
        QString idle;
        std::optional<QString> value;
        // Face text while a value is chosen; not used otherwise.
        QString active;
        // Text of the menu entry that removes the filter.
        QString allLabel;
        QStringList options;
        // Turns an option into its menu text. The option itself, not this text, is stored as the
        // filter, so a status or source choice survives a change of language.
        std::function<QString(const QString&)> label;
        std::function<void(const std::optional<QString>&)> set;
    };
    QList<Filter> filters;
    const auto statusFilter = [&] {
        return Filter{QStringLiteral("filter_alt"), s.status(), m_statusFilter,
                      m_statusFilter ? services::reports::visitStatusLabel(s, *m_statusFilter) : QString(), s.all(),
                      statusOptions(), [&s](const QString& v) { return services::reports::visitStatusLabel(s, v); },
                      [this](const std::optional<QString>& v) { setStatusFilter(v); }};
    };
    const auto doctorFilter = [&] {
        return Filter { QStringLiteral("badge"), s.allDoctors(), m_doctorFilter, m_doctorFilter.value_or(QString()),
            s.allDoctors(), doctorOptions(), [](const QString& v) { return v; },
            [this](const std::optional<QString>& v) { setDoctorFilter(v); } };
    };
    const auto sourceFilter = [&] {
        return Filter{QStringLiteral("category"), s.paymentSource(), m_sourceFilter,
                      m_sourceFilter ? models::sourceKeyLabel(s, *m_sourceFilter) : QString(), s.all(),
                      sourceOptions(), [&s](const QString& v) { return models::sourceKeyLabel(s, v); },
                      [this](const std::optional<QString>& v) { setSourceFilter(v); }};
    };
    // Position decides the button: the doctor filter is on the second for visits and on the first
    // for money. The other kinds leave the list empty, which hides both.
    if (m_report == ReportType::visits)
        filters = {statusFilter(), doctorFilter()};
    else if (m_report == ReportType::money)
        filters = {doctorFilter(), sourceFilter()};
    for (int i = 0; i < m_filters.size(); ++i) {
        QToolButton* button = m_filters.at(i);
        // The index test must come first, as it guards the access to the list after it.
        if (i >= filters.size() || filters.at(i).options.size() < 2 || m_loading) {
            button->hide();
            continue;
        }
        const Filter& f = filters.at(i);
        rsd::setFace(button, f.icon, f.value ? f.active : f.idle, f.value.has_value());
        QMenu* menu = button->menu();
        menu->clear();
        // Copied because the filters are local to this call, while the menu entries keep their
        // handlers until the next redraw.
        const auto set = f.set;
        connect(menu->addAction(f.allLabel), &QAction::triggered, this, [set] { set(std::nullopt); });
        for (const QString& option : f.options)
            connect(menu->addAction(f.label(option)), &QAction::triggered, this, [set, option] { set(option); });
        button->show();
    }

    QueueAction printAction{QStringLiteral("print"), s.printReport(), nullptr, QColor(), true};
    // While loading, before the first choice or after a failure there is no result, and the button
    // keeps its empty handler.
    if (!m_loading && m_result)
        printAction.onTap = [this] { print(); };
    m_toolbar->setGroups({{printAction}});
}

void ReportsScreen::refreshStatus()
{
    const l10n::AppStrings& s = strings();
    // A dash stands for a figure that is not known; a known zero is written as 0.
    const QString none = QStringLiteral("—");
    const auto number = [](qint64 n) { return QString::number(n); };
    QList<QueueStat> stats;
    using namespace services::reports;
    const ReportResult* r = m_result ? &*m_result : nullptr;
    const QColor primary = AppColors::primary;
    const QColor secondary = AppColors::secondary;
    const ReportType kind = m_report.value_or(ReportType::visits);
    if (kind == ReportType::visits) {
        const auto* v = r ? std::get_if<VisitsReport>(r) : nullptr;
        // The three figures count the rows left by the status and doctor filters, so they change
        // with a filter without a new read.
        const QList<models::QueueEntry> shown = v ? visibleVisits(v->visits, m_statusFilter, m_doctorFilter)
                                                  : QList<models::QueueEntry>();
        stats = {{QStringLiteral("list"), s.reportTypeVisits(), v ? number(shown.size()) : none, primary},
                 {QStringLiteral("check_circle"), s.patientsSeen(),
                  v ? number(countWithStatus(shown, models::QueueStatus::completed)) : none, rsd::kGreen},
                 {QStringLiteral("event_busy"), s.noShowsCount(),
                  v ? number(countWithStatus(shown, models::QueueStatus::noShow)) : none, rsd::kOrange}};
    } else if (kind == ReportType::money) {
        const auto* m = r ? std::get_if<MoneyReport>(r) : nullptr;
        // Net profit is worked out here and may be negative: income 500 and expenses 620 give
        // -120.
        stats = {{QStringLiteral("trending_up"), s.income(), m ? money(m->revenue) : none, rsd::kGreen},
                 {QStringLiteral("trending_down"), s.expenses(), m ? money(m->expenses) : none, rsd::kRed},
                 {QStringLiteral("account_balance"), s.netProfit(), m ? money(m->revenue - m->expenses) : none,
                  primary}};
    } else if (kind == ReportType::collections) {
        const auto* c = r ? std::get_if<CollectionsReport>(r) : nullptr;
        stats = {{QStringLiteral("payments"), s.total(), c ? money(c->totals.total) : none, rsd::kGreen},
                 {QStringLiteral("people"), s.patientsLabel(), c ? number(c->totals.patients) : none, primary},
                 {QStringLiteral("receipt"), s.payments(), c ? number(c->totals.payments) : none, secondary}};
    } else if (kind == ReportType::attendance) {
        const auto* a = r ? std::get_if<AttendanceReport>(r) : nullptr;
        stats = { { QStringLiteral("event_available"), s.patientsSeen(), a ? number(a->seen) : none, primary },
            { QStringLiteral("event_busy"), s.noShowsCount(), a ? number(a->figures.noShows) : none, rsd::kOrange },
            { QStringLiteral("timer"), s.avgWaitTime(), a ? s.minuteCount(int(a->figures.avgWait)) : none,
                secondary } };
    } else {
        // Seen, new patients and income of the kinds that compute them; "—" for a figure a kind does not.
        std::optional<qint64> seen, newPatients;
        std::optional<double> income;
        // Overview and growth fill all three, doctors only the patients seen, referrals only the
        // new patients. Clinical, patients and treatments fill none and show three dashes.
        if (r) {
            if (const auto* o = std::get_if<OverviewReport>(r)) {
                seen = o->seen;
                newPatients = o->newPatients;
                income = o->revenue;
            } else if (const auto* g = std::get_if<GrowthReport>(r)) {
                seen = g->seen;
                newPatients = g->newPatients;
                income = g->revenue;
            } else if (const auto* d = std::get_if<DoctorsReport>(r)) {
                seen = d->seen;
            } else if (const auto* f = std::get_if<ReferralsReport>(r)) {
                newPatients = f->newPatients;
            }
        }
        // The tests ask whether a figure was set, not whether it is above zero.
        stats = {{QStringLiteral("event_available"), s.patientsSeen(), seen ? number(*seen) : none, primary},
                 {QStringLiteral("person_add"), s.newPatients(), newPatients ? number(*newPatients) : none,
                  rsd::kGreen},
                 {QStringLiteral("trending_up"), s.income(), income ? money(*income) : none, secondary}};
    }
    m_status->setStats(stats);
    // The same visual order as the period button above, which lays its label out in the page's direction.
    // With the figures, the time they are from: payments kept for a minute by the page may be older than the load.
    QString trailing = services::periodLabel(m_range);
    if (m_result)
        trailing += QStringLiteral("  ·  ") + s.figuresAsOf(utils::showTime(m_figuresAt));
    // Applied to the joined text, so that period and time are ordered as one line.
    m_status->setTrailing(widgets::inReadingDirection(trailing, layoutDirection()));
}

} // namespace screens
