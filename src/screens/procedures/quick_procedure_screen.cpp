/*
 * Builds the screen on which a patient is picked, procedures are put in a cart and payment is
 * started, and keeps it in step with its state. The widgets are made once in buildFrame();
 * afterwards methods change members and call refresh(), or refreshCatalog() alone, to show them.
 * Three loads feed those members: the catalogue with the currency, the list of doctors, and the
 * chosen patient's treatments, plan and chart. doctorId() decides whose treatments count, so a
 * changed list of doctors can cause the balance to be read again. Users who may not create
 * treatments get a collection card in place of catalogue and cart.
 */
#include "screens/procedures/quick_procedure_screen.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "models/doctor_scope.h"
#include "services/auth_service.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/treatments/tooth_chart_service.h"
#include "theme/app_theme.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "utils/typed_number.h"
#include "widgets/confirm_dialog.h"
#include "widgets/cover_widget.h"
#include "widgets/desk/desk_event_watch.h"
#include "widgets/icon_provider.h"
#include "widgets/load_failed_view.h"
#include "widgets/message_bar.h"
#include "widgets/patients/patient_picker_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/teeth/dental_patient_alerts.h"
#include "widgets/teeth/dental_procedure_catalog.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using models::DentalProcedure;
using models::Treatment;

namespace screens {

namespace {

const QColor kQuickGreen = AppColors::successInk;
const QColor kQuickOrange = AppColors::warningInk;

// The day a treatment counts for: its completion, or its planned time when it has none. Conversion
// to local time matters near midnight, since 22:30 UTC is already the next day three hours further
// east. The ISO form lets callers compare days as plain text.
QString dayOf(const Treatment& t)
{
    const QDateTime when = t.completedAt.value_or(t.plannedAt);
    return when.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The style rule names the object, so it applies to this frame alone; labels are frames too and
// would otherwise each get the border and the rounded corners.
QFrame* quickPanel(QWidget* parent, const QString& name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 14px; }")
                             .arg(name, AppColors::cardBackground.name(), AppColors::divider.name()));
    return panel;
}

// A procedure tile: the name on its first line, cut with an ellipsis when the tile is narrower than it (the
// whole name is in the tooltip), the price below.
class ProcedureTileButton : public QPushButton {
public:
    ProcedureTileButton(QString name, QString price, QWidget* parent)
        : QPushButton(parent), m_name(std::move(name)), m_price(std::move(price))
    {
        // The tooltip holds the uncut name, so it needs no update when the tile is resized.
        setToolTip(m_name);
        showText();
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        showText();
    }

private:
    // Cuts the name to the width the style leaves for contents, less 8 px: 120 px of contents give
    // the name 112. It starts from m_name and not from the text shown, so a tile that grows gets
    // its letters back. With no room at all the whole name is set.
    void showText()
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        const int room = std::max(0, style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() - 8);
        const QString name = room > 0 ? QFontMetrics(font()).elidedText(m_name, Qt::ElideRight, room) : m_name;
        setText(name + QLatin1Char('\n') + m_price);
    }

    QString m_name;
    QString m_price;
};


} // namespace

// The order of the last calls matters: refresh() uses widgets that buildFrame() creates. The two
// loads are started without being awaited, so the constructor returns while they are still
// reading, and they report back through refresh() or loadBalance().
QuickProcedureScreen::QuickProcedureScreen(models::AppUser user, const l10n::LocaleProvider& locale,
                                           cloud::Database database, services::ShareService share, QWidget* parent)
    : QWidget(parent),
      m_user(std::move(user)),
      m_locale(locale),
      m_database(database),
      m_treatmentService(database),
      m_bookings(database),
      m_share(std::move(share))
{
    setObjectName(QStringLiteral("quickProcedureScreen"));
    setLayoutDirection(strings().direction());
    buildFrame();
    refresh();
    load();
    loadDoctorCount();
}

QuickProcedureScreen::~QuickProcedureScreen() = default;

const l10n::AppStrings& QuickProcedureScreen::strings() const
{
    return m_locale.strings();
}

// Decides the whole layout: relayout() shows catalogue and cart to these users and only the
// collection card to the others.
bool QuickProcedureScreen::canCreate() const
{
    return m_user.isDoctor() || m_user.role == models::Roles::receptionist;
}

// The doctor whose treatments alone count here, or nothing when the user sees the whole account.
// Before the doctors are loaded a count of 2 stands in, so a practice that turns out to have one
// doctor may change the answer once the list arrives.
std::optional<QString> QuickProcedureScreen::doctorId() const
{
    const int count = m_doctorsLoaded ? int(m_doctors.size()) : 2;
    return models::effectiveDoctorId(count, m_user);
}

// Sums the price on the lines, which setLinePrice() may have changed, and not the catalogue's
// default price.
double QuickProcedureScreen::cartTotal() const
{
    double total = 0;
    for (const CheckoutLine& line : m_cart)
        total += line.unitPrice;
    return total;
}

// Sums what is still open on the unpaid treatments, not their full prices. Today's are counted
// too, although oldLines() leaves them out.
double QuickProcedureScreen::oldTotal() const
{
    double total = 0;
    for (const Treatment& t : m_unpaid)
        total += t.outstanding();
    return total;
}

// Unpaid treatments from other days; one completed today and not yet paid in full is left out here
// and appears in savedToday() instead.
QList<Treatment> QuickProcedureScreen::oldLines() const
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QList<Treatment> lines;
    for (const Treatment& t : m_unpaid) {
        if (dayOf(t) != today)
            lines << t;
    }
    return lines;
}

// Reads m_treatments and not m_unpaid, so treatments of today that are already paid in full are
// listed as well. Planned and cancelled ones are not.
QList<Treatment> QuickProcedureScreen::savedToday() const
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QList<Treatment> lines;
    for (const Treatment& t : m_treatments) {
        if (t.status == models::TreatmentStatus::completed && dayOf(t) == today)
            lines << t;
    }
    return lines;
}

// Looks for the text in both the name in the current language and the stored name, ignoring case
// and outer spaces. An empty search matches the whole catalogue, whose order is kept.
QList<DentalProcedure> QuickProcedureScreen::matchingProcedures() const
{
    const QString q = m_searchText.trimmed().toLower();
    QList<DentalProcedure> found;
    for (const DentalProcedure& p : m_catalog) {
        if (q.isEmpty() || p.localizedName(strings()).toLower().contains(q) || p.name.toLower().contains(q))
            found << p;
    }
    return found;
}

bool QuickProcedureScreen::wideFor(QSize workspace, bool dental, bool alerts)
{
    // Height the alerts strip takes: 18 percent of the workspace, held between 48 and 104, plus
    // the 8 px gap above it. At 700 px high this gives 104 + 8 = 112, so at normal text size the
    // dental page needs 536 + 112 = 648 and may stand side by side; at 600 px high it needs the
    // same 648 and stacks.
    const int alertsHeight = alerts ? std::clamp(int(0.18 * workspace.height()), 48, 104) + 8 : 0;
    // The side-by-side panels need their height at the text size chosen; below it the page stacks and scrolls.
    return workspace.width() >= 850
        && workspace.height() >= theme::AppTheme::scaledPixels(dental ? 536 : 500) + alertsHeight;
}

QString QuickProcedureScreen::priceText(double price)
{
    // Whole prices are written without decimals, others with two, so 12.5 reads 12.50.
    if (price == std::floor(price))
        return utils::storedWholeText(price);
    return QString::number(price, 'f', 2);
}

void QuickProcedureScreen::setDoctorsForTesting(const QList<models::AppUser>& doctors)
{
    // Stands in for the load: doctorId() uses this count from the next call on, but nothing is
    // read again or redrawn here.
    m_doctors = doctors;
    m_doctorsLoaded = true;
}

// ---- loads ---------------------------------------------------------------------------------------------

QCoro::Task<void> QuickProcedureScreen::load()
{
    const QPointer<QuickProcedureScreen> self(this);
    const services::TreatmentService service = m_treatmentService;
    const services::PricingService pricing(m_database);
    try {
        // Both reads are started before the first is awaited, so they overlap instead of following
        // one another.
        auto catalogRead = service.getCatalog();
        auto pricingRead = pricing.getPricing();
        const QList<DentalProcedure> catalog = co_await std::move(catalogRead);
        const models::PricingSettings settings = co_await std::move(pricingRead);
        if (!self)
            co_return;
        // Assigned only once both reads have succeeded, so a failed price read leaves the
        // catalogue as it was too.
        m_catalog = catalog;
        m_currency = settings.currency;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] initial load failed: ")
                                  + services::failureText(std::current_exception());
        if (!self)
            co_return;
    }
    // Reached after a failure as well: the page then opens with what the members already hold
    // instead of showing the spinner forever.
    m_loading = false;
    refresh();
}

QCoro::Task<void> QuickProcedureScreen::loadDoctorCount()
{
    const QPointer<QuickProcedureScreen> self(this);
    const services::AuthService auth(cloud::UserDirectory(), m_database, nullptr);
    try {
        const QList<models::AppUser> doctors = co_await auth.getPractisingDoctors();
        if (!self)
            co_return;
        // Compares the scope before and after the count is known. A patient picked early was
        // loaded with the assumed count of 2; if the real count changes whose treatments are seen,
        // that balance is out of date and is read again.
        const std::optional<QString> before = doctorId();
        m_doctors = doctors;
        m_doctorsLoaded = true;
        if (doctorId() != before && m_patient)
            co_await loadBalance();
    } catch (...) {
        // The count stays at 2: a doctor keeps seeing only his own procedures.
    }
}

// Reads what the chosen patient owes, with plan and chart, and shows it. While it runs
// m_balanceLoading keeps the pay buttons off and the totals waiting. It works on copies of id,
// scope and currency, since the members may change during the reads.
QCoro::Task<void> QuickProcedureScreen::loadBalance()
{
    if (!m_patient)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    const QString patientId = m_patient->id;
    m_balanceLoading = true;
    refresh();
    const services::TreatmentService service = m_treatmentService;
    const services::ToothChartService charts(m_database);
    const std::optional<QString> scope = doctorId();
    const QString currency = m_currency;
    try {
        auto treatmentsRead = service.getTreatments(patientId);
        auto planRead = service.getPlan(patientId);
        // Patient id and service are passed as arguments and not captured: the lambda object dies
        // at the end of this statement while its coroutine still runs, and arguments are copied
        // into the coroutine's frame. Its own handler turns a failed chart into an empty one, so a
        // missing chart does not stop a payment.
        auto chartRead = [](services::ToothChartService charts, QString patientId) -> QCoro::Task<models::ToothChart> {
            try {
                co_return co_await charts.getChart(patientId);
            } catch (...) {
                qDebug().noquote() << QStringLiteral("[quick_procedure] chart load failed: ")
                                          + services::failureText(std::current_exception());
                co_return models::ToothChart();
            }
        }(charts, patientId);
        // A failure of the treatments or of the plan lands in the outer handler, unlike one of the
        // chart, because the amounts due depend on them.
        const QList<Treatment> all = co_await std::move(treatmentsRead);
        const std::optional<models::InstallmentPlan> plan = co_await std::move(planRead);
        const models::ToothChart chart = co_await std::move(chartRead);
        const QList<Treatment> scoped = models::treatmentsForDoctor(all, scope);
        QList<Treatment> unpaid;
        // Only completed work is owed: a planned or cancelled treatment is skipped whatever its
        // price.
        for (const Treatment& t : scoped) {
            if (t.status == models::TreatmentStatus::completed && t.outstanding() > 0)
                unpaid << t;
        }
        // Oldest debt first, by completion or else planned time; the stable sort leaves treatments
        // of the same time in the order they were read.
        std::stable_sort(unpaid.begin(), unpaid.end(), [](const Treatment& a, const Treatment& b) {
            return a.completedAt.value_or(a.plannedAt) < b.completedAt.value_or(b.plannedAt);
        });
        // Another patient may have been chosen during the reads. The late result is then dropped
        // without touching m_balanceLoading, which belongs to the load of the new patient.
        if (!self || !self->m_patient || self->m_patient->id != patientId)
            co_return;
        m_unpaid = unpaid;
        m_treatments = scoped;
        m_chart = chart;
        m_account = services::TreatmentService::accountFrom(scoped, currency);
        // The plan is kept only for a user who sees the whole account; one limited to a single
        // doctor's treatments works without it.
        m_plan = scope ? std::nullopt : plan;
        m_balanceFailed = false;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[quick_procedure] balance load failed: ")
                                  + services::failureText(std::current_exception());
        if (!self || !self->m_patient || self->m_patient->id != patientId)
            co_return;
        // What is owed was not read: no zero stands in for it, and nothing can be checked out on it.
        m_balanceFailed = true;
    }
    // Success and failure both pass here, so the loading flag is released either way, and
    // m_balanceFailed then decides whether paying is possible.
    m_balanceLoading = false;
    refresh();
}

// ---- the patient ---------------------------------------------------------------------------------------

QCoro::Task<bool> QuickProcedureScreen::mayChangePatient()
{
    // There is something to lose only while the cart holds lines, so an empty cart is not asked
    // about.
    if (m_cart.isEmpty())
        co_return true;
    const l10n::AppStrings& s = strings();
    co_return widgets::ConfirmDialog::ask(this, s.changePatient(), s.unsavedCheckoutWarning(), s.cancel(),
                                          s.changePatient(), s.direction());
}

// The question about the cart comes before the picker, yet nothing is cleared until a patient is
// actually picked: dismissing the picker leaves the present patient and cart as they were.
QCoro::Task<void> QuickProcedureScreen::choosePatient()
{
    const QPointer<QuickProcedureScreen> self(this);
    const bool goOn = co_await mayChangePatient();
    if (!goOn || !self)
        co_return;
    const std::optional<models::Patient> chosen =
        widgets::PatientPickerDialog::pick(this, strings().selectPatient(), strings());
    if (self && chosen)
        co_await selectPatient(*chosen);
}

// Goes back to the state without a patient and shows the search button again; it does not open the
// picker itself. It is refused during a checkout, which still works with the cart and the patient.
QCoro::Task<void> QuickProcedureScreen::changePatient()
{
    if (m_busy)
        co_return;
    const QPointer<QuickProcedureScreen> self(this);
    const bool goOn = co_await mayChangePatient();
    if (!goOn || !self)
        co_return;
    clearPatientData();
    m_patient.reset();
    refresh();
}

// Drops everything tied to the patient except m_patient itself, which the callers reset or
// replace, and redraws nothing. The payment id goes as well, so an id left from a failed checkout
// is not sent for another patient.
void QuickProcedureScreen::clearPatientData()
{
    m_chosenTooth.reset();
    m_cart.clear();
    m_checkoutPaymentId.reset();
    m_unpaid.clear();
    m_treatments.clear();
    m_chart = models::ToothChart();
    m_account = models::DentalAccount();
    m_plan.reset();
    m_balanceFailed = false;
}

// Clears before the new patient is set, so no line, debt or plan of the previous one is shown
// beside the new name. There is no refresh() here because loadBalance() does one at its start.
QCoro::Task<void> QuickProcedureScreen::selectPatient(models::Patient patient)
{
    clearPatientData();
    const std::optional<int> age = patient.age();
    // Starts on the child's teeth up to and including age 5; 6, or an unknown age, starts on the
    // adult ones. The chart can switch this afterwards.
    m_childTeeth = age && *age <= 5;
    m_patient = std::move(patient);
    m_searchText.clear();
    // Clearing a filled field emits textChanged and so redraws the tiles through setSearch(), by
    // which time m_patient is already the new one.
    if (m_search)
        m_search->clear();
    co_await loadBalance();
}

// ---- the cart ------------------------------------------------------------------------------------------

void QuickProcedureScreen::setSearch(const QString& text)
{
    // Only the tiles depend on the search text, so the cart and the buttons are left alone.
    m_searchText = text;
    refreshCatalog();
}

void QuickProcedureScreen::setChosenTooth(std::optional<int> tooth)
{
    // Counts for procedures added from now on; lines already in the cart keep their tooth until
    // setLineTooth() changes it.
    m_chosenTooth = tooth;
    refreshCatalog();
}

void QuickProcedureScreen::addProcedure(const DentalProcedure& procedure)
{
    if (m_busy)
        return;
    // A line's treatment id is drawn for a given patient, so nothing can be added before one is
    // chosen.
    if (!m_patient) {
        widgets::MessageBar::showInfo(this, strings().selectPatient());
        return;
    }
    CheckoutLine line;
    line.procedure = procedure;
    // Starts at the catalogue price as a copy of its own; setLinePrice() changes this line without
    // touching the catalogue.
    line.unitPrice = procedure.defaultPrice;
    // The chosen tooth is not used up by this, so several procedures can be added to the same
    // tooth in a row.
    line.tooth = Vertical::isDental() ? m_chosenTooth : std::nullopt;
    // Its own id, drawn once: a retried checkout stores this line under the same document.
    line.treatmentId = m_treatmentService.drawQuickCheckoutIds(m_patient->id, 1).treatmentIds.value(0);
    m_cart.append(line);
    refresh();
}

// A stale index, a negative price or a running checkout is ignored without a message. Zero is
// allowed and makes the line free.
void QuickProcedureScreen::setLinePrice(int index, double price)
{
    if (index < 0 || index >= m_cart.size() || m_busy || price < 0)
        return;
    m_cart[index].unitPrice = price;
    refresh();
}

// An empty value takes the tooth off the line, which then counts as a general procedure in the
// dental catalogue.
void QuickProcedureScreen::setLineTooth(int index, std::optional<int> tooth)
{
    if (index < 0 || index >= m_cart.size() || m_busy)
        return;
    m_cart[index].tooth = tooth;
    refresh();
}

void QuickProcedureScreen::removeLine(int index)
{
    if (index < 0 || index >= m_cart.size() || m_busy)
        return;
    // Lines behind the removed one move up: after removing index 0, the former index 1 answers to
    // 0. Treatment ids sit in the lines and move with them.
    m_cart.removeAt(index);
    refresh();
}

// ---- layout --------------------------------------------------------------------------------------------

void QuickProcedureScreen::buildFrame()
{
    const l10n::AppStrings& s = strings();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);
    auto* loadingPage = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addWidget(new widgets::ProgressRing(loadingPage, 32), 0, Qt::AlignCenter);
    // Added first, so it is page 0; refresh() switches between the pages by this order.
    m_pages->addWidget(loadingPage);

    auto* page = new QWidget(m_pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    // This button and the strip below share one place: refreshPatientControl() shows the button
    // without a patient and the strip with one.
    m_patientButton = new QPushButton(widgets::IconProvider::icon(QStringLiteral("person_search"), AppColors::onPrimary, 24),
                                      s.searchPatients(), page);
    m_patientButton->setObjectName(QStringLiteral("choosePatientButton"));
    m_patientButton->setFixedHeight(64);
    connect(m_patientButton, &QPushButton::clicked, this, [this] { choosePatient(); });
    column->addWidget(m_patientButton);
    m_patientStrip = new QPushButton(page);
    m_patientStrip->setObjectName(QStringLiteral("patientStrip"));
    m_patientStrip->setFixedHeight(64);
    m_patientStrip->setIcon(widgets::IconProvider::icon(QStringLiteral("swap_horiz"), AppColors::onPrimary, 22));
    connect(m_patientStrip, &QPushButton::clicked, this, [this] { changePatient(); });
    column->addWidget(m_patientStrip);
    // Stays empty until refreshPatientControl() puts an alerts strip in it.
    m_alertsSlot = new QVBoxLayout;
    m_alertsSlot->setContentsMargins(0, 8, 0, 0);
    column->addLayout(m_alertsSlot);
    column->addSpacing(16);

    // The catalogue panel.
    m_catalogPanel = quickPanel(page, QStringLiteral("quickCatalogPanel"));
    auto* catalogColumn = new QVBoxLayout(m_catalogPanel);
    // The dental chart's sixteen teeth need the width: its sides keep a narrower margin.
    const int catalogSide = Vertical::isDental() ? 8 : 16;
    catalogColumn->setContentsMargins(catalogSide, 16, catalogSide, 16);
    m_search = new QLineEdit(m_catalogPanel);
    m_search->setObjectName(QStringLiteral("procedureSearch"));
    m_search->setPlaceholderText(s.searchProcedure());
    m_search->addAction(widgets::IconProvider::icon(QStringLiteral("search"), AppColors::onSurface, 18),
                        QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &QuickProcedureScreen::setSearch);
    if (Vertical::isDental()) {
        // Created in the dental edition only, and handed the search field instead of having it
        // placed in the column here. refreshCatalog() and catalogueShare() test this pointer to
        // tell the two layouts apart.
        m_dentalCatalog = new widgets::DentalProcedureCatalog(s, m_search, m_catalogPanel);
        catalogColumn->addWidget(m_dentalCatalog, 1);
    } else {
        catalogColumn->addWidget(m_search);
        catalogColumn->addSpacing(16);
        m_tilesScroll = new QScrollArea(m_catalogPanel);
        m_tilesScroll->setWidgetResizable(true);
        m_tilesScroll->setFrameShape(QFrame::NoFrame);
        m_tilesHost = new QWidget(m_tilesScroll);
        // The constructor installs the grid on its host, so no pointer is kept; refreshCatalog()
        // gets it back through layout().
        new QGridLayout(m_tilesHost);
        m_tilesScroll->setWidget(m_tilesHost);
        catalogColumn->addWidget(m_tilesScroll, 1);
    }

    // The cart panel.
    m_cartPanel = quickPanel(page, QStringLiteral("quickCartPanel"));
    auto* cartColumn = new QVBoxLayout(m_cartPanel);
    cartColumn->setContentsMargins(16, 16, 16, 16);
    cartColumn->setSpacing(0);
    if (Vertical::isDental()) {
        auto* header = new QHBoxLayout;
        auto* title = new QLabel(s.payments(), m_cartPanel);
        title->setProperty("role", QStringLiteral("subtitle"));
        header->addWidget(title, 1);
        // Exists in the dental edition only, which is why refreshButtons() checks the pointer
        // before using it.
        m_pastButton = new QPushButton(widgets::IconProvider::icon(QStringLiteral("history"), AppColors::primary, 18),
                                       s.pastProcedures(), m_cartPanel);
        m_pastButton->setProperty("variant", QStringLiteral("text"));
        connect(m_pastButton, &QPushButton::clicked, this, [this] { showSavedHistory(); });
        header->addWidget(m_pastButton);
        cartColumn->addLayout(header);
        cartColumn->addSpacing(8);
    }
    m_cartScroll = new QScrollArea(m_cartPanel);
    m_cartScroll->setWidgetResizable(true);
    m_cartScroll->setFrameShape(QFrame::NoFrame);
    auto* cartBodyHost = new QWidget(m_cartScroll);
    m_cartBody = new QVBoxLayout(cartBodyHost);
    m_cartBody->setContentsMargins(0, 0, 0, 0);
    m_cartBody->setSpacing(8);
    m_cartScroll->setWidget(cartBodyHost);
    cartColumn->addWidget(m_cartScroll, 1);
    // Shown by refreshButtons() when the balance could not be read; its retry runs the whole load
    // again.
    m_balanceFailure = new widgets::LoadFailedView(s, m_cartPanel);
    connect(m_balanceFailure, &widgets::LoadFailedView::retryRequested, this, [this] { loadBalance(); });
    cartColumn->addWidget(m_balanceFailure);
    cartColumn->addSpacing(16);
    auto* strip = new QFrame(m_cartPanel);
    strip->setObjectName(QStringLiteral("quickTotals"));
    strip->setStyleSheet(QStringLiteral("QFrame#quickTotals { background: %1; border-radius: 10px; }")
                             .arg(AppColors::withOpacity(AppColors::primary, 0.06).name(QColor::HexArgb)));
    auto* totals = new QGridLayout(strip);
    totals->setContentsMargins(12, 8, 12, 8);
    // Adds one row of label and bold amount and returns the amount's label, which refreshButtons()
    // fills later. Row 2 is left to the divider, so the combined total goes to row 3.
    auto addTotal = [&](int row, const QString& label) {
        totals->addWidget(new QLabel(label, strip), row, 0);
        auto* value = new QLabel(strip);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        totals->addWidget(value, row, 1, Qt::AlignTrailing);
        return value;
    };
    m_sessionTotal = addTotal(0, s.sessionTotal());
    m_outstandingTotal = addTotal(1, s.currentOutstandingBalance());
    auto* divider = new QFrame(strip);
    divider->setFrameShape(QFrame::HLine);
    totals->addWidget(divider, 2, 0, 1, 2);
    m_combined = addTotal(3, s.total());
    cartColumn->addWidget(strip);
    cartColumn->addSpacing(16);
    m_saveOnly = new QPushButton(widgets::IconProvider::icon(QStringLiteral("save"), AppColors::primary, 18),
                                 s.saveOnly(), m_cartPanel);
    m_saveOnly->setObjectName(QStringLiteral("saveOnlyButton"));
    m_saveOnly->setProperty("variant", QStringLiteral("outlined"));
    connect(m_saveOnly, &QPushButton::clicked, this, [this] { saveOnly(); });
    cartColumn->addWidget(m_saveOnly);
    cartColumn->addSpacing(8);
    auto* payRow = new QHBoxLayout;
    payRow->setSpacing(8);
    m_payPart = new QPushButton(widgets::IconProvider::icon(QStringLiteral("payments"), AppColors::primary, 18),
                                s.payPart(), m_cartPanel);
    m_payPart->setObjectName(QStringLiteral("payPartButton"));
    m_payPart->setProperty("variant", QStringLiteral("outlined"));
    connect(m_payPart, &QPushButton::clicked, this, [this] { payPart(); });
    m_payFull = new QPushButton(widgets::IconProvider::icon(QStringLiteral("check"), Qt::white, 18), s.payFull(),
                                m_cartPanel);
    m_payFull->setObjectName(QStringLiteral("payFullButton"));
    m_payFull->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(kQuickGreen.name()));
    connect(m_payFull, &QPushButton::clicked, this, [this] { payFull(); });
    payRow->addWidget(m_payPart, 1);
    payRow->addWidget(m_payFull, 1);
    cartColumn->addLayout(payRow);
    // Side by side while both labels fit (the usual case); one above the other in a narrow cart or at the
    // largest text size, rather than cutting either.
    new widgets::desk::DeskEventWatch(m_cartPanel, [this, payRow] {
        // Compares the room inside the margins with what both buttons ask for. With only the
        // layout's 16 px on either side, a panel 332 wide leaves 300; two buttons of 150 and the 8
        // px gap need 308, so they go one above the other.
        const QMargins margins = m_cartPanel->contentsMargins() + m_cartPanel->layout()->contentsMargins();
        const int room = m_cartPanel->width() - margins.left() - margins.right();
        const int need = m_payPart->sizeHint().width() + m_payFull->sizeHint().width() + payRow->spacing();
        const QBoxLayout::Direction wanted = need > room ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (payRow->direction() != wanted)
            payRow->setDirection(wanted);
    });

    // The collection card of users who only collect.
    m_collectionCard = quickPanel(page, QStringLiteral("quickCollectionCard"));
    m_collectionCard->setMaximumWidth(520);
    auto* card = new QVBoxLayout(m_collectionCard);
    card->setContentsMargins(24, 24, 24, 24);
    card->setSpacing(12);
    auto* wallet = new QLabel(m_collectionCard);
    wallet->setPixmap(widgets::IconProvider::icon(QStringLiteral("account_balance_wallet"), kQuickOrange, 40).pixmap(40, 40));
    card->addWidget(wallet, 0, Qt::AlignHCenter);
    auto* balanceLabel = new QLabel(s.currentOutstandingBalance(), m_collectionCard);
    balanceLabel->setAlignment(Qt::AlignCenter);
    balanceLabel->setWordWrap(true);
    card->addWidget(balanceLabel);
    m_collectBalance = new QLabel(m_collectionCard);
    m_collectBalance->setObjectName(QStringLiteral("collectBalance"));
    m_collectBalance->setAlignment(Qt::AlignCenter);
    m_collectBalance->setStyleSheet(
        QStringLiteral("font-size: 28px; font-weight: 700; color: %1;").arg(kQuickOrange.name()));
    card->addWidget(m_collectBalance);
    m_collect = new QPushButton(widgets::IconProvider::icon(QStringLiteral("payments"), Qt::white, 18),
                                s.collectPayment(), m_collectionCard);
    m_collect->setObjectName(QStringLiteral("collectButton"));
    m_collect->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(kQuickGreen.name()));
    connect(m_collect, &QPushButton::clicked, this, [this] { collectExisting(); });
    card->addWidget(m_collect);
    m_collectFailure = new widgets::LoadFailedView(s, m_collectionCard);
    connect(m_collectFailure, &widgets::LoadFailedView::retryRequested, this, [this] { loadBalance(); });
    card->addWidget(m_collectFailure);

    // Wide: side by side; narrow: one scrolling column.
    m_panelsHost = new QWidget(page);
    m_panels = new QHBoxLayout(m_panelsHost);
    m_panels->setContentsMargins(0, 0, 0, 0);
    m_panels->setSpacing(16);
    m_narrowScroll = new QScrollArea(page);
    m_narrowScroll->setWidgetResizable(true);
    m_narrowScroll->setFrameShape(QFrame::NoFrame);
    auto* narrowHost = new QWidget(m_narrowScroll);
    auto* narrowColumn = new QVBoxLayout(narrowHost);
    narrowColumn->setContentsMargins(0, 0, 0, 0);
    narrowColumn->setSpacing(16);
    m_narrowScroll->setWidget(narrowHost);
    m_workspace = new QWidget(page);
    auto* workspaceStack = new QVBoxLayout(m_workspace);
    workspaceStack->setContentsMargins(0, 0, 0, 0);
    workspaceStack->addWidget(m_panelsHost);
    workspaceStack->addWidget(m_narrowScroll);
    // Until a patient is chosen the workspace takes no input, but its prices and names still read in their own
    // ink: a veil over it, or the disabled greys, made the whole page too faint to read. The veil is clear and
    // only takes the pointer; the buttons show their own disabled look.
    m_veil = new QWidget(m_workspace);
    m_veil->setObjectName(QStringLiteral("quickProcedureVeil"));
    // Created after the two hosts and raised again in refresh(), so it lies above whichever of
    // them is visible.
    widgets::keepCovering(m_veil, m_workspace);
    QPalette readable = m_workspace->palette();
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));
    m_workspace->setPalette(readable);
    column->addWidget(m_workspace, 1);
    // Becomes page 1, shown once m_loading is false.
    m_pages->addWidget(page);
    // Has to come last: it places the three panels into the hosts, so all of them must exist. It
    // also gives m_wide its value for the current size.
    relayout();
}

// Distributes the existing panels anew for the present size, patient and user. It can run
// repeatedly, since both layouts are emptied before anything is added.
void QuickProcedureScreen::relayout()
{
    const bool alerts = Vertical::isDental() && m_patient && widgets::DentalPatientAlerts::hasAlerts(*m_patient);
    // The page inside its 16 px margins is what the layout has to share out.
    m_wide = wideFor(size() - QSize(32, 32), Vertical::isDental(), alerts);
    QWidget* narrowHost = m_narrowScroll->widget();
    auto* narrowColumn = static_cast<QVBoxLayout*>(narrowHost->layout());
    const QList<QWidget*> parts = canCreate() ? QList<QWidget*>{m_catalogPanel, m_cartPanel}
                                              : QList<QWidget*>{m_collectionCard};
    // Each panel is taken out of both layouts, as it may sit in either; removing it where it is
    // not present does nothing. Those this user does not get are hidden.
    for (QWidget* w : {m_catalogPanel, m_cartPanel, m_collectionCard}) {
        m_panels->removeWidget(w);
        narrowColumn->removeWidget(w);
        w->setVisible(parts.contains(w));
    }
    // What remains here is the stretch of an earlier narrow pass. Without this, another one would
    // be added at each call. Deleting a layout item does not delete a widget.
    while (QLayoutItem* item = narrowColumn->takeAt(0))
        delete item;
    while (QLayoutItem* item = m_panels->takeAt(0))
        delete item;
    if (m_wide) {
        if (canCreate()) {
            // The width the two panels share, used directly as stretch factors. A screen 1048 wide
            // leaves 1048 - 32 - 16 = 1000, which at three fifths splits into 600 and 400. The
            // cart's factor is kept at 1 or more so it never drops to zero.
            const int shared = width() - 32 - m_panels->spacing();
            const int catalogue = catalogueShare(shared);
            m_panels->addWidget(m_catalogPanel, catalogue);
            m_panels->addWidget(m_cartPanel, std::max(1, shared - catalogue));
            // Lifts the fixed height of the narrow layout, which sets minimum and maximum alike;
            // otherwise the panel would stay 420 high after the window is widened.
            m_catalogPanel->setMinimumHeight(0);
            m_catalogPanel->setMaximumHeight(QWIDGETSIZE_MAX);
        } else {
            m_panels->addWidget(m_collectionCard, 0, Qt::AlignCenter);
        }
    } else {
        if (canCreate()) {
            // In the scrolling column the catalogue gets a fixed height, so a long list scrolls
            // inside its panel instead of pushing the cart far down.
            m_catalogPanel->setFixedHeight(420);
            narrowColumn->addWidget(m_catalogPanel);
            narrowColumn->addWidget(m_cartPanel);
        } else {
            narrowColumn->addWidget(m_collectionCard, 0, Qt::AlignHCenter);
        }
        narrowColumn->addStretch(1);
    }
    m_panelsHost->setVisible(m_wide);
    m_narrowScroll->setVisible(!m_wide);
}

int QuickProcedureScreen::catalogueShare(int shared) const
{
    // Three parts of five for the catalogue; in the dental edition more, where the cart's buttons can spare
    // it, until the tooth chart shows whole: a chart scrolled sideways hides the teeth at its ends.
    const int byRatio = shared * 3 / 5;
    // Without a tooth chart there is nothing to widen for, so the plain ratio holds.
    if (!m_dentalCatalog)
        return byRatio;
    const QMargins margins = m_catalogPanel->contentsMargins() + m_catalogPanel->layout()->contentsMargins();
    const int chart = m_dentalCatalog->wholeChartWidth() + margins.left() + margins.right();
    const QMargins cartMargins = m_cartPanel->contentsMargins() + m_cartPanel->layout()->contentsMargins();
    // The wider of the save button and the two pay buttons side by side; the 8 is the spacing of
    // their row.
    const int buttons = std::max(m_saveOnly->sizeHint().width(),
                                 m_payPart->sizeHint().width() + 8 + m_payFull->sizeHint().width());
    const int cart = std::max(buttons + cartMargins.left() + cartMargins.right(), m_cartPanel->minimumSizeHint().width());
    // Wide enough for the chart, but never below the ratio nor into the room the cart needs. Of
    // 1000 px the ratio gives 600: with a cart needing 330, a chart of 640 gets 640 and one of 720
    // gets 670. If the cart needs 450, the inner maximum holds the upper bound at 600; std::clamp
    // requires it not to lie below the lower one.
    return std::clamp(chart, byRatio, std::max(byRatio, shared - cart));
}

void QuickProcedureScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panels' shares follow the width at each resize, but the full redraw is made only when
    // the layout flips between wide and narrow.
    const bool before = m_wide;
    relayout();
    if (before != m_wide)
        refresh();
}

// Brings the whole screen in line with the members, and is the call to make after changing any of
// them. The order counts: the layout is settled before the tiles are laid out, because their
// column count is taken from the panel's width.
void QuickProcedureScreen::refresh()
{
    m_pages->setCurrentIndex(m_loading ? 0 : 1);
    // Comes first because it creates or removes m_alerts, which the layout test below reads.
    refreshPatientControl();
    // The alerts strip of the patient just chosen (or of none) takes height from the workspace: wide or narrow
    // is decided again with it, not only when the window is resized.
    if (wideFor(size() - QSize(32, 32), Vertical::isDental(), m_alerts != nullptr) != m_wide)
        relayout();
    refreshCatalog();
    refreshCart();
    refreshButtons();
    // Without a patient the workspace takes no input.
    m_veil->setGeometry(m_workspace->rect());
    m_veil->setVisible(!m_patient);
    m_veil->raise();
    // Disabling the parent blocks the keyboard too, which the veil does not. Children switched off
    // on their own stay off when it is enabled again, so the states set by refreshButtons() hold.
    m_workspace->setEnabled(m_patient.has_value());
}

void QuickProcedureScreen::refreshPatientControl()
{
    m_patientButton->setVisible(!m_patient);
    m_patientStrip->setVisible(m_patient.has_value());
    m_patientStrip->setEnabled(!m_busy);
    // The strip is built anew at each refresh. A layout item does not own its widget, so the two
    // are deleted separately.
    while (QLayoutItem* item = m_alertsSlot->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The strip it pointed to has just been deleted. It must be cleared before the early return
    // below, since refresh() takes a set pointer to mean that alerts are shown.
    m_alerts = nullptr;
    if (!m_patient)
        return;
    QString text = m_patient->initials() + QStringLiteral("   ") + m_patient->fullName;
    if (!m_patient->patientNumber.trimmed().isEmpty())
        text += QStringLiteral("   #") + m_patient->patientNumber;
    m_patientStrip->setText(text);
    if (Vertical::isDental() && widgets::DentalPatientAlerts::hasAlerts(*m_patient)) {
        // Takes 18 percent of the screen's height within the same bounds as wideFor(): a height of
        // 1000 is held to 104, and 200 would give 36 and is raised to 48.
        const int h = std::clamp(int(0.18 * height()), 48, 104);
        m_alerts = new widgets::DentalPatientAlerts(*m_patient, strings(), h, this);
        m_alertsSlot->addWidget(m_alerts);
    }
}

void QuickProcedureScreen::refreshCatalog()
{
    const QList<DentalProcedure> matches = matchingProcedures();
    // Builds one tile for either catalogue. The click handler keeps its own copy of the procedure,
    // so it does not depend on the list the tile was made from.
    auto tile = [this](const DentalProcedure& p, QWidget* parent) -> QWidget* {
        auto* button = new ProcedureTileButton(p.localizedName(strings()),
                                               utils::isolatedLtr(utils::formatCurrencyAmount(p.defaultPrice, m_currency)),
                                               parent);
        button->setObjectName(QStringLiteral("procedureTile"));
        button->setEnabled(!m_busy);
        button->setProperty("code", p.code);
        connect(button, &QPushButton::clicked, this, [this, p] { addProcedure(p); });
        return button;
    };
    if (m_dentalCatalog) {
        widgets::DentalProcedureCatalog::Inputs in;
        in.primary = m_childTeeth;
        in.patientAge = m_patient ? m_patient->age() : std::nullopt;
        in.selectedTooth = m_chosenTooth;
        // The chart shown is the stored one with the effects of the loaded treatments added;
        // m_chart itself is not changed.
        in.chart = models::chartWithProcedureEffects(m_chart, m_treatments);
        // Sorts the treatments onto the teeth: cancelled ones are skipped, completed ones mark a
        // tooth as done and the rest as planned. One treatment can mark several teeth, and a tooth
        // can be in both sets. Those without a tooth go to the general labels.
        for (const Treatment& t : m_treatments) {
            if (t.status == models::TreatmentStatus::cancelled)
                continue;
            for (int tooth : t.toothNumbers) {
                (t.status == models::TreatmentStatus::completed ? in.done : in.planned).insert(tooth);
                in.toothLabels[tooth] << t.procedureName;
            }
            if (t.toothNumbers.isEmpty())
                in.generalLabels << t.procedureName;
        }
        // Lines not yet stored are shown like planned treatments, so an added procedure appears on
        // its tooth at once.
        for (const CheckoutLine& line : m_cart) {
            if (line.tooth) {
                in.planned.insert(*line.tooth);
                in.toothLabels[*line.tooth] << line.procedure.name;
            } else {
                in.generalLabels << line.procedure.name;
            }
        }
        // The callback is handed over only when a tooth may be chosen; during a checkout or
        // without a patient it is left unset.
        if (!m_busy && m_patient)
            in.onToothSelected = [this](std::optional<int> tooth) { setChosenTooth(tooth); };
        if (!m_busy)
            in.onPrimaryChanged = [this](bool primary) {
                m_childTeeth = primary;
                // A tooth chosen in one set does not carry over to the other; this call also
                // redraws the catalogue with the new set.
                setChosenTooth(std::nullopt);
            };
        in.itemCount = int(matches.size());
        // Holds copies of the matches and of the tile builder, so it can still be called after
        // this function has returned.
        in.itemBuilder = [matches, tile, this](int i) { return tile(matches.at(i), m_dentalCatalog); };
        m_dentalCatalog->setInputs(std::move(in));
        return;
    }
    auto* grid = static_cast<QGridLayout*>(m_tilesHost->layout());
    // Old tiles are deleted along with their layout items, or they would remain children of the
    // host beneath the new ones.
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (matches.isEmpty()) {
        auto* empty = emptyCard(QStringLiteral("medical_services"), strings().noProcedures());
        grid->addWidget(empty, 0, 0);
        return;
    }
    // The 32 are the panel's 16 px margins on both sides. A panel of 692 leaves 660 and gets three
    // columns, 500 leaves 468 and gets two, 400 leaves 368 and gets one.
    const int width = m_catalogPanel->width() - 32;
    const int columns = width >= 660 ? 3 : width >= 380 ? 2 : 1;
    grid->setSpacing(8);
    for (int i = 0; i < matches.size(); ++i) {
        QWidget* t = tile(matches.at(i), m_tilesHost);
        t->setFixedHeight(columns == 1 ? 92 : 108);
        // Fills row by row: with three columns, index 4 goes to row 1, column 1.
        grid->addWidget(t, i / columns, i % columns);
    }
    // The row after the last one takes the spare height, so the tiles stay at the top. Seven tiles
    // in three columns fill rows 0 to 2, and (7 + 2) / 3 = 3 is the row that stretches.
    grid->setRowStretch(int((matches.size() + columns - 1) / columns), 1);
}

// Created without a parent: the layout it is added to gives it one, and the caller has to add it
// to be rid of it later.
QWidget* QuickProcedureScreen::emptyCard(const QString& icon, const QString& text)
{
    auto* card = new QWidget;
    auto* column = new QVBoxLayout(card);
    auto* image = new QLabel(card);
    image->setPixmap(widgets::IconProvider::icon(icon, AppColors::withOpacity(AppColors::onSurface, 0.35), 40).pixmap(40, 40));
    column->addWidget(image, 0, Qt::AlignHCenter);
    auto* label = new QLabel(text, card);
    label->setObjectName(QStringLiteral("emptyCardText"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    return card;
}

// Sets buttons and amounts from the present state. Nothing can be stored or paid while the balance
// is loading or unknown, in line with the test at the start of checkout().
void QuickProcedureScreen::refreshButtons()
{
    const bool ready = m_patient && !m_busy && !m_balanceLoading && !m_balanceFailed;
    const double combined = combinedTotal();
    // Saving needs new lines, while paying needs only an amount above zero. Old debts can thus be
    // paid with an empty cart, and a cart of free lines alone can only be saved.
    m_saveOnly->setEnabled(ready && !m_cart.isEmpty());
    m_payPart->setEnabled(ready && combined > 0);
    m_payFull->setEnabled(ready && combined > 0);
    if (m_pastButton)
        m_pastButton->setEnabled(m_patient.has_value() && !m_busy);
    const QString waiting = QStringLiteral("…");
    // Depends on the cart alone, so it is shown even while the other two totals wait for the
    // balance.
    m_sessionTotal->setText(utils::isolatedLtr(utils::formatCurrencyAmount(cartTotal(), m_currency)));
    m_outstandingTotal->setText(m_balanceLoading || m_balanceFailed
                                    ? waiting
                                    : utils::isolatedLtr(utils::formatCurrencyAmount(oldTotal(), m_currency)));
    m_combined->setText(m_balanceLoading || m_balanceFailed
                            ? waiting
                            : utils::isolatedLtr(utils::formatCurrencyAmount(combined, m_currency)));
    // Both failure views are switched together; the one in the panel this user does not get stays
    // hidden with its panel.
    m_balanceFailure->setVisible(m_balanceFailed);
    m_collectFailure->setVisible(m_balanceFailed);

    // Completed work less payments, never below zero: 500 completed and 620 paid count as nothing
    // to collect.
    const double balance = std::max(0.0, m_account.completedTotal - m_account.paid);
    const bool known = m_patient && !m_balanceLoading && !m_balanceFailed;
    m_collectBalance->setText(known ? utils::isolatedLtr(utils::formatCurrencyAmount(balance, m_currency)) : waiting);
    // The text for nothing to collect needs a balance that was really read; while it is unknown
    // the usual label stays on a disabled button.
    m_collect->setText(known && balance <= 0 ? strings().nothingToCollect() : strings().collectPayment());
    m_collect->setEnabled(known && balance > 0);
}

} // namespace screens
