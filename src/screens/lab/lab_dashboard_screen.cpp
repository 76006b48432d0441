/*
 * Runs the lab's day board: fetches the orders of one day, splits them into pending and completed,
 * and shows them as cards in a grid. boot() first loads a lab's clinics, then load() collects the
 * orders into m_all, and showEntries() filters them into the model and picks the page to show.
 * Changing the day or the clinic starts a new load, while switching between pending and completed
 * just filters again. A change follower repeats the load quietly when the data changes. Loads can
 * overlap, so each takes a number from m_generation and the latest one decides what is shown.
 */
#include "screens/lab/lab_dashboard_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "screens/lab/lab_card_delegate.h"
#include "services/change_follower.h"
#include "services/default_clinic_database.h"
#include "services/failure_text.h"
#include "services/lab/lab_clinic_service.h"
#include "services/lab/lab_test_service.h"
#include "utils/date_helpers.h"
#include "widgets/chip_style.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/icon_provider.h"
#include "widgets/lab/lab_test_upload_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/pull_to_load.h"

#include <QBoxLayout>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>

namespace screens {
namespace {

const QColor kErrorRed = AppColors::errorInk;

// The checked state is not left to Qt: showEntries() and showClinicBar() set it again from the
// screen's own state, so clicking a chip that is already on leaves it on.
QPushButton* chipButton(const QString& name, QWidget* parent)
{
    auto* chip = new QPushButton(parent);
    chip->setObjectName(name);
    chip->setCheckable(true);
    chip->setAutoExclusive(false);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet(widgets::chipStyle(widgets::ChipLook::filled));
    return chip;
}

QString clinicLabel(const models::LabClinic& clinic)
{
    return clinic.name.isEmpty() ? clinic.code : clinic.name;
}

// Stands in as the clinic of an entry when the orders come from the default database. It has no
// name or code, and openEntry() passes no clinic on in that case.
models::LabClinic homeFallback(const models::AppUser& user)
{
    models::LabClinic home;
    home.appName = cloud::CloudApp::defaultName();
    home.uid = user.id;
    home.isHome = true;
    return home;
}

} // namespace

LabDashboardScreen::LabDashboardScreen(models::AppUser user, const l10n::LocaleProvider& locale, Sources sources,
                                       QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_sources(std::move(sources)),
      m_day(QDate::currentDate())
{
    if (!m_sources.loadClinics)
        m_sources.loadClinics = [](models::AppUser u) { return services::LabClinicService::loadAll(std::move(u)); };
    if (!m_sources.openResult)
        m_sources.openResult = &widgets::LabTestUploadDialog::open;
    setObjectName(QStringLiteral("labDashboardScreen"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);

    m_headerRow = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = new QLabel(this);
    m_title->setProperty("textStyle", QStringLiteral("headline"));
    titles->addWidget(m_title);
    m_subtitle = new QLabel(this);
    m_subtitle->setObjectName(QStringLiteral("labBoardDay"));
    m_subtitle->setProperty("textStyle", QStringLiteral("caption"));
    titles->addWidget(m_subtitle);
    m_headerRow->addLayout(titles, 1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_today = new QPushButton(this);
    m_today->setObjectName(QStringLiteral("labBoardToday"));
    m_today->setProperty("variant", QStringLiteral("text"));
    connect(m_today, &QPushButton::clicked, this, &LabDashboardScreen::resetToToday);
    m_pickDay = new QPushButton(this);
    m_pickDay->setObjectName(QStringLiteral("labBoardPickDay"));
    m_pickDay->setProperty("variant", QStringLiteral("outlined"));
    connect(m_pickDay, &QPushButton::clicked, this, &LabDashboardScreen::pickDay);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("labBoardRefresh"));
    m_refresh->setIcon(widgets::IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 22));
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, [this] { load(); });
    actions->addWidget(m_today);
    actions->addWidget(m_pickDay);
    actions->addWidget(m_refresh);
    m_headerRow->addLayout(actions);
    column->addLayout(m_headerRow);

    m_clinicBar = new QWidget(this);
    m_chipRow = new widgets::FlowLayout(m_clinicBar, 8);
    m_clinicBar->hide();
    column->addWidget(m_clinicBar);

    m_switch = new QWidget(this);
    auto* segments = new QHBoxLayout(m_switch);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(8);
    m_pending = chipButton(QStringLiteral("labBoardPending"), m_switch);
    m_completed = chipButton(QStringLiteral("labBoardCompleted"), m_switch);
    connect(m_pending, &QPushButton::clicked, this, [this] { setShowCompleted(false); });
    connect(m_completed, &QPushButton::clicked, this, [this] { setShowCompleted(true); });
    segments->addWidget(m_pending);
    segments->addWidget(m_completed);
    segments->addStretch(1);
    m_switch->hide();
    column->addWidget(m_switch);

    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("labBoardWarning"));
    m_warning->setWordWrap(true);
    m_warning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_warning->setStyleSheet(
        QStringLiteral("QLabel { background: #FFF3E0; color: %1; border-radius: 8px; padding: 8px 12px; }")
            .arg(AppColors::warningInk.name()));
    m_warning->hide();
    column->addWidget(m_warning);

    // The pages go in as loading, failed, empty and grid. setBody() uses the Body value as the
    // index, so this order and the enum must stay in step.
    m_stack = new QStackedWidget(this);
    auto* loading = new QWidget(m_stack);
    auto* loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(new widgets::ProgressRing(loading, 36), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);

    auto* failed = new QWidget(m_stack);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch(1);
    auto* errorIcon = new QLabel(failed);
    errorIcon->setPixmap(widgets::IconProvider::icon(QStringLiteral("error_outline"), kErrorRed, 48).pixmap(48, 48));
    failedColumn->addWidget(errorIcon, 0, Qt::AlignHCenter);
    m_errorTitle = new QLabel(failed);
    m_errorTitle->setProperty("textStyle", QStringLiteral("title"));
    failedColumn->addWidget(m_errorTitle, 0, Qt::AlignHCenter);
    m_errorText = new QLabel(failed);
    m_errorText->setObjectName(QStringLiteral("labBoardError"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failedColumn->addWidget(m_errorText);
    m_retry = new QPushButton(failed);
    m_retry->setObjectName(QStringLiteral("labBoardRetry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    failedColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    m_stack->addWidget(failed);

    auto* empty = new QWidget(m_stack);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    emptyColumn->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(empty);
    m_emptyText->setObjectName(QStringLiteral("labBoardEmpty"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(1);
    m_stack->addWidget(empty);

    m_model = new LabBoardModel(this);
    m_delegate = new LabCardDelegate(m_model, this);
    m_grid = new QListView(m_stack);
    m_grid->setObjectName(QStringLiteral("labBoardGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    // Uniform sizes let the view measure one card for the whole grid, which holds because the
    // delegate's size does not depend on the row.
    m_grid->setUniformItemSizes(true);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setMouseTracking(true);
    m_grid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(m_delegate);
    m_grid->setCursor(Qt::PointingHandCursor);
    // The grid is sized while another body is in front, so its tiles follow its own size, not only the screen's.
    m_grid->installEventFilter(this);
    widgets::enablePullToLoad(m_grid, [this] { load(); });
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex& index) { openEntry(index.row()); });
    m_stack->addWidget(m_grid);
    column->addWidget(m_stack, 1);

    connect(&m_locale, &l10n::LocaleProvider::changed, this, [this] {
        // Texts come first: applyTexts() hands the delegate the new strings before the cards are
        // drawn again.
        applyTexts();
        showClinicBar();
        showEntries();
    });
    applyTexts();
    // Orders and results written in any window, computer or clinic show without Refresh.
    m_follower = new services::ChangeFollower(this);
    connect(m_follower, &services::ChangeFollower::changed, this, [this] { load(true); });
    // Comes last, because boot() runs inside this call until its first wait, and load() needs the
    // widgets and the follower.
    boot();
}

LabDashboardScreen::~LabDashboardScreen() = default;

int LabDashboardScreen::tileHeight() const
{
    return m_delegate->tileHeight();
}

void LabDashboardScreen::applyTexts()
{
    const l10n::AppStrings& s = m_locale.strings();
    setLayoutDirection(s.direction());
    m_title->setText(s.labDashboard());
    const bool today = m_day == QDate::currentDate();
    m_subtitle->setText(today ? s.todayTests() : utils::showDay(m_day));
    m_today->setText(s.resetToToday());
    m_today->setVisible(!today);
    m_pickDay->setText(s.selectDate());
    m_pickDay->setIcon(widgets::IconProvider::icon(QStringLiteral("calendar_today"), AppColors::primary, 18));
    m_refresh->setToolTip(s.refresh());
    m_errorTitle->setText(s.error());
    m_retry->setText(s.retry());
    // The delegate paints nothing until it has the strings, and it keeps a pointer to them, so it
    // is given them again on each language change.
    m_delegate->setStrings(&s);
}

// Loads the clinics of a lab before the first orders, since load() decides by m_clinics which
// databases to ask. If that fails the list stays empty, and load() falls back to the default
// database. A user who is not a lab goes straight to load().
QCoro::Task<void> LabDashboardScreen::boot()
{
    QPointer<LabDashboardScreen> self(this);
    if (isLab()) {
        try {
            const models::AppUser user = m_user;
            QCoro::Task<QList<models::LabClinic>> loading = m_sources.loadClinics(user);
            const QList<models::LabClinic> clinics = co_await std::move(loading);
            if (!self)
                co_return;
            self->m_clinics = clinics;
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Error loading lab clinics: ") + services::failureText(std::current_exception());
        }
        if (!self)
            co_return;
        // With two or more clinics the cards name theirs, which makes a tile 152 high instead of
        // 130.
        self->m_delegate->setShowsClinic(self->m_clinics.size() >= 2);
        self->showClinicBar();
    }
    co_await self->load();
}

// Without a selected code this is the whole list; otherwise it is the clinics with that code,
// which is an empty list when none has it.
QList<models::LabClinic> LabDashboardScreen::visibleClinics() const
{
    if (!m_selectedCode)
        return m_clinics;
    QList<models::LabClinic> shown;
    for (const models::LabClinic& clinic : m_clinics) {
        if (clinic.code == *m_selectedCode)
            shown.append(clinic);
    }
    return shown;
}

// Points the follower at the same day and clinics that load() reads, so a change there brings a
// quiet reload. A clinic whose app is not open is skipped here; load() reports it as failed.
void LabDashboardScreen::followShown()
{
    // Without this the board would keep reloading for the day or clinic shown before.
    m_follower->clear();
    const QDateTime day = m_day.startOfDay();
    if (isLab() && !m_clinics.isEmpty()) {
        for (const models::LabClinic& clinic : visibleClinics()) {
            if (cloud::CloudApp* app = clinic.app())
                m_follower->follow(services::LabTestService(app->database()).labTestChangesForDate(day, clinic.uid));
        }
        return;
    }
    const std::optional<QString> lab = isLab() ? std::optional<QString>(m_user.id) : std::nullopt;
    m_follower->follow(services::LabTestService(services::defaultClinicDatabase()).labTestChangesForDate(day, lab));
}

// Collects the day's orders into local lists and publishes them at the end, so m_all keeps the old
// result during the waits. A quiet load leaves the cards on screen while it runs, unless the board
// is showing an error or is still loading.
QCoro::Task<void> LabDashboardScreen::load(bool quiet)
{
    QPointer<LabDashboardScreen> self(this);
    // Each call outdates the ones before it. If load 4 is still waiting when load 5 starts, 4 no
    // longer equals m_generation and drops its result at the end.
    const int generation = ++m_generation;
    // A quiet load comes from the follower itself, which already watches the right day and
    // clinics.
    if (!quiet)
        followShown();
    if (!quiet || m_error || m_loading) {
        m_loading = true;
        setBody(Body::loading);
        m_switch->hide();
        m_warning->hide();
    }
    // Taken before the waits, since the user can change m_day meanwhile.
    const QDateTime day = m_day.startOfDay();
    QList<LabBoardEntry> entries;
    QStringList failedNames;
    std::optional<QString> error;
    if (isLab() && !m_clinics.isEmpty()) {
        for (const models::LabClinic& clinic : visibleClinics()) {
            // The try sits inside the loop, so a clinic that fails adds its name to failedNames
            // and the others still load.
            try {
                cloud::CloudApp* app = clinic.app();
                // Thrown so that the handler below counts a closed app like a failed query.
                if (!app)
                    throw std::runtime_error("the clinic's cloud app is closed");
                const services::LabTestService service(app->database());
                const std::optional<QString> lab = clinic.uid;
                const QList<models::LabTest> tests = co_await service.getLabTestsForDate(day, lab);
                for (const models::LabTest& test : tests)
                    entries.append(LabBoardEntry{clinic, test});
            } catch (...) {
                qDebug().noquote() << QStringLiteral("Error loading tests for ") + clinic.code + QStringLiteral(": ")
                        + services::failureText(std::current_exception());
                failedNames.append(clinicLabel(clinic));
            }
            // Checked for each clinic, as the screen can be gone after any wait.
            if (!self)
                co_return;
        }
        // The lists arrive clinic by clinic; this merges them with the newest order first, and
        // orders with equal times keep the clinic order.
        std::stable_sort(entries.begin(), entries.end(), [](const LabBoardEntry& a, const LabBoardEntry& b) {
            return a.test.orderedAt > b.test.orderedAt;
        });
        // A failure takes over the board just when there is nothing to show. If clinic A fails and
        // B has three orders, they appear with a warning naming A; if B has none, the error page
        // names A.
        if (entries.isEmpty() && !failedNames.isEmpty())
            error = failedNames.join(QStringLiteral("\n\n"));
    } else {
        const models::LabClinic home = homeFallback(m_user);
        try {
            const services::LabTestService service(services::defaultClinicDatabase());
            std::optional<QString> lab;
            if (isLab())
                lab = m_user.id;
            const QList<models::LabTest> tests = co_await service.getLabTestsForDate(day, lab);
            for (const models::LabTest& test : tests)
                entries.append(LabBoardEntry{home, test});
        } catch (...) {
            qDebug().noquote() << QStringLiteral("Error loading lab tests: ") + services::failureText(std::current_exception());
            error = services::failureMessage(std::current_exception(), m_locale.strings());
        }
    }
    // A load started later decides what is shown, whichever finishes last.
    if (!self || generation != self->m_generation)
        co_return;
    self->m_all = entries;
    self->m_error = error;
    // Clinic names go either to the error page or to the warning, not to both.
    self->m_failedClinics = error ? QStringList() : failedNames;
    self->m_loading = false;
    self->showEntries();
    emit self->loaded();
}

int LabDashboardScreen::pendingCount() const
{
    return int(std::count_if(m_all.cbegin(), m_all.cend(),
                             [](const LabBoardEntry& e) { return e.test.status == models::LabTestStatus::pending; }));
}

int LabDashboardScreen::completedCount() const
{
    // Whatever is not pending counts as completed, so the two numbers add up to the size of m_all.
    return int(m_all.size()) - pendingCount();
}

// Redraws the board from m_all and m_error without fetching, so it also serves for a language
// change and the pending switch. During a load it does nothing; load() calls it again at the end.
void LabDashboardScreen::showEntries()
{
    if (m_loading)
        return;
    const l10n::AppStrings& s = m_locale.strings();
    if (m_error) {
        m_errorText->setText(*m_error);
        m_switch->hide();
        m_warning->hide();
        setBody(Body::failed);
        return;
    }
    m_pending->setText(s.pending() + QStringLiteral(" (") + QString::number(pendingCount()) + QLatin1Char(')'));
    m_completed->setText(s.completed() + QStringLiteral(" (") + QString::number(completedCount()) + QLatin1Char(')'));
    m_pending->setChecked(!m_showCompleted);
    m_completed->setChecked(m_showCompleted);
    m_switch->show();
    m_warning->setText(s.labClinicsNotLoaded() + QLatin1Char(' ') + m_failedClinics.join(QStringLiteral(", ")));
    m_warning->setVisible(!m_failedClinics.isEmpty());

    QList<LabBoardEntry> shown;
    for (const LabBoardEntry& entry : m_all) {
        // Keeps one side of the switch. A pending order gives true, which differs from
        // m_showCompleted when that is false; a completed one gives false and is kept when it is
        // true.
        if ((entry.test.status == models::LabTestStatus::pending) != m_showCompleted)
            shown.append(entry);
    }
    // Set even when empty, so that no old rows stay in the model.
    m_model->setEntries(shown);
    if (shown.isEmpty()) {
        const bool today = m_day == QDate::currentDate();
        m_emptyText->setText(m_showCompleted ? s.noCompletedYet() : (today ? s.noTestsToday() : s.noTestsForDate()));
        m_emptyIcon->setPixmap(widgets::IconProvider::icon(m_showCompleted ? QStringLiteral("check_circle_outline")
                                                                           : QStringLiteral("science"),
                                                           AppColors::withOpacity(AppColors::onSurface, 0.4), 56)
                                   .pixmap(56, 56));
        setBody(Body::empty);
        return;
    }
    layoutGrid();
    setBody(Body::grid);
}

void LabDashboardScreen::setBody(Body body)
{
    m_body = body;
    m_stack->setCurrentIndex(int(body));
}

void LabDashboardScreen::showClinicBar()
{
    qDeleteAll(m_chips);
    m_chips.clear();
    // One clinic leaves nothing to choose, so the bar needs at least two.
    const bool shown = isLab() && m_clinics.size() >= 2;
    m_clinicBar->setVisible(shown);
    if (!shown)
        return;
    auto* all = chipButton(QStringLiteral("labBoardAllClinics"), m_clinicBar);
    all->setText(m_locale.strings().allClinics());
    all->setChecked(!m_selectedCode);
    connect(all, &QPushButton::clicked, this, [this] { selectClinic(std::nullopt); });
    m_chipRow->addWidget(all);
    m_chips.append(all);
    for (const models::LabClinic& clinic : m_clinics) {
        auto* chip = chipButton(QStringLiteral("labBoardClinic"), m_clinicBar);
        chip->setText(clinicLabel(clinic));
        chip->setChecked(m_selectedCode && *m_selectedCode == clinic.code);
        const QString code = clinic.code;
        connect(chip, &QPushButton::clicked, this, [this, code] { selectClinic(code); });
        m_chipRow->addWidget(chip);
        m_chips.append(chip);
    }
}

// Passing no code selects the whole list of clinics. The selection is stored first because both
// calls below read it.
void LabDashboardScreen::selectClinic(std::optional<QString> code)
{
    m_selectedCode = std::move(code);
    showClinicBar();
    load();
}

// No fetch is needed, since m_all holds both kinds.
void LabDashboardScreen::setShowCompleted(bool completed)
{
    m_showCompleted = completed;
    showEntries();
}

void LabDashboardScreen::selectDay(QDate day)
{
    // The latest day allowed is tomorrow. If today is the 10th, the 11th is accepted and the 12th
    // is ignored, as is a day before the fixed first one.
    const QDate last = QDate::currentDate().addDays(1);
    if (!day.isValid() || day < QDate(2025, 1, 1) || day > last)
        return;
    // applyTexts() and load() both read m_day, so it changes first.
    m_day = day;
    applyTexts();
    load();
}

void LabDashboardScreen::resetToToday()
{
    if (m_day == QDate::currentDate())
        return;
    selectDay(QDate::currentDate());
}

void LabDashboardScreen::pickDay()
{
    widgets::DatePickerOptions options;
    options.initial = m_day;
    // The picker offers the same range that selectDay() accepts; the two must change together.
    options.first = QDate(2025, 1, 1);
    options.last = QDate::currentDate().addDays(1);
    const std::optional<QDate> picked = widgets::DatePickerDialog::pick(this, m_locale.strings(), options);
    if (picked)
        selectDay(*picked);
}

// The row counts within the filtered list in the model, not within m_all.
void LabDashboardScreen::openEntry(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy, because a quiet load can replace the model's list while the dialog is open.
    const LabBoardEntry entry = m_model->entryAt(row);
    std::optional<models::LabClinic> clinic;
    if (isLab() && !m_clinics.isEmpty())
        clinic = entry.clinic;
    QPointer<LabDashboardScreen> self(this);
    const bool saved = m_sources.openResult(this, m_locale.strings(), entry.test, clinic);
    // The screen may be gone when the dialog returns, and without a save there is nothing new to
    // load.
    if (self && saved)
        load();
}

void LabDashboardScreen::layoutGrid()
{
    // The vertical scroll bar may come once the cards are laid out: its room is kept from the start.
    const int available = std::max(200, m_grid->width() - m_grid->verticalScrollBar()->sizeHint().width() - 4);
    const int step = LabCardDelegate::kMaxTileWidth + LabCardDelegate::kSpacing;
    // Rounds up, so tiles shrink below 450 rather than leave a wide gap. With 1000 pixels
    // available and a step of 466, (1000 + 465) / 466 gives 3 columns, and each tile is 1000 / 3 -
    // 16 = 317 wide.
    const int columns = std::max(1, (available + step - 1) / step);
    const int tile = std::min(LabCardDelegate::kMaxTileWidth, available / columns - LabCardDelegate::kSpacing);
    m_delegate->setTileWidth(std::max(160, tile));
    // The cell matches the delegate's sizeHint(), so card and spacing fill it: 317 + 16 = 333, and
    // three cells take 999 of the 1000 pixels.
    m_grid->setGridSize(QSize(std::max(160, tile) + LabCardDelegate::kSpacing, m_delegate->tileHeight() + LabCardDelegate::kSpacing));
    m_grid->doItemsLayout();
}

bool LabDashboardScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutGrid();
    // The event is passed on after the layout, so the grid still handles it itself.
    return QWidget::eventFilter(watched, event);
}

void LabDashboardScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Below 640 pixels the buttons drop under the titles.
    m_headerRow->setDirection(width() >= 640 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layoutGrid();
}

} // namespace screens
