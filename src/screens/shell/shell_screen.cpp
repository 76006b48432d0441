/*
 * Runs the window of a signed-in user: a sidebar or drawer, an offline banner, one hosted page,
 * and the visit workspace laid over them. Navigation changes m_selected, m_backFrom, m_queueTab
 * and m_generation, then calls rebuild(), which derives the sidebar, the bars and the page from
 * them. The host keeps its page while page name and m_generation stay the same, so raising the
 * generation forces a reload. Sidebar choices of another page, logout and closing the window pass
 * through leavePage(), where the settings page can ask about unsaved changes first.
 */
#include "screens/shell/shell_screen.h"

#include "controllers/workspace_controller.h"
#include "screens/workspace/visit_note_screen.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "screens/appointments/calendar_screen.h"
#include "screens/appointments/recall_screen.h"
#include "screens/lab/lab_clinics_screen.h"
#include "screens/lab/lab_dashboard_screen.h"
#include "screens/patient_record/patient_detail_screen.h"
#include "screens/queue/current_patient_screen.h"
#include "screens/money/purchases_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/procedures/procedures_screen.h"
#include "screens/procedures/quick_procedure_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/shell_page_host.h"
#include "screens/patients/add_patient_dialog.h"
#include "screens/patients/patients_screen.h"
#include "screens/queue/queue_screen.h"
#include "screens/staff/staff_screen.h"
#include "services/kept_writes_follower.h"
#include "services/queue_sound_service.h"
#include "services/treatments/treatment_service.h"
#include "theme/app_theme.h"
#include "widgets/back_bar.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/offline_banner.h"
#include "widgets/patients/patient_picker_dialog.h"
#include "screens/queue/add_to_queue.h"
#include "widgets/sidebar.h"

#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {
namespace {

// The scrim behind the drawer: a press outside the sidebar closes it.
class DrawerScrim : public QWidget {
public:
    explicit DrawerScrim(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("shellDrawer"));
        // A subclass of QWidget does not paint a style-sheet background without this attribute.
        // The selector by object name keeps the dark tint off the sidebar inside.
        setAttribute(Qt::WA_StyledBackground, true);
        setStyleSheet(QStringLiteral("#shellDrawer { background: rgba(0, 0, 0, 90); }"));
    }

protected:
    // A press that the sidebar leaves unhandled travels up to this parent as well, so the position
    // is checked and only a press on the bare scrim closes the drawer.
    void mousePressEvent(QMouseEvent* event) override
    {
        QWidget* child = childAt(event->position().toPoint());
        if (!child)
            hide();
    }
};

} // namespace

// The initialisers build on members set before them and not on the parameters, which have been
// moved from: m_landing reads m_user, and the banner reads m_database. The locale is kept by
// reference and must outlive the shell.
ShellScreen::ShellScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                         SignOut signOut, std::function<void()> onLogout, QWidget* parent)
    : QWidget(parent), m_user(std::move(user)), m_locale(locale), m_database(std::move(database)),
      m_signOut(std::move(signOut)), m_onLogout(std::move(onLogout)),
      m_landing(landingPageFor(m_user, ShellSwitches::current())), m_selected(m_landing),
      m_routes(new QStackedLayout(this)), m_main(new QWidget(this)), m_row(new QHBoxLayout(m_main)),
      m_content(new QVBoxLayout), m_banner(new widgets::OfflineBanner(m_database, locale, m_main)),
      m_host(new ShellPageHost(m_main))
{
    setObjectName(QStringLiteral("shellScreen"));
    m_routes->addWidget(m_main);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(0);
    m_content->addWidget(m_banner);
    m_content->addWidget(m_host, 1);
    m_row->addLayout(m_content, 1);

    connect(&m_locale, &l10n::LocaleProvider::changed, this, &ShellScreen::rebuild);
    connect(ClinicFeatures::instance(), &ClinicFeatures::changed, this, &ShellScreen::rebuild);
    // Needed before the first rebuild(), which chooses between sidebar and drawer, and for or
    // against the application bar, by this flag.
    m_compact = isCompact(size());
    rebuild();
    // The room's cues sound in this window while somebody is signed in, across midnight too; the counters are
    // not recounted here.
    const auto logStreamError = [](const cloud::CloudError& error) {
        qDebug().noquote() << QStringLiteral("[queueSound] queue stream failed: ") + error.toString();
    };
    const services::QueueService queue(m_database);
    // The same list tells this window when an add it kept during a cut was taken off by another computer.
    const services::QueueService::QueueStream today = services::KeptWritesFollower::tellingKeptAddsTakenOff(
        m_database, queue.getTodayQueueStreamAcrossMidnight({.syncPublicCounts = false}));
    m_queueSounds = services::queueStreamWithSounds(today).listen({}, logStreamError);
    // The patient search's indexes fill while the desk starts its day, not at its first keystroke. A lab
    // reads no patients, so it has no search to prepare.
    if (!m_user.isLab()) {
        // The task is not awaited: a QCoro task starts at once and runs on after its handle is
        // dropped, so the constructor does not wait for the indexes.
        const QCoro::Task<void> preparingSearch = services::PatientService(m_database).prepareSearch();
    }
    // The switches load once per window; the shell loads them only when nobody did yet.
    if (!ClinicFeatures::loaded())
        _loadFeatures();
}

ShellScreen::~ShellScreen()
{
    if (m_closeWatched)
        m_closeWatched->removeEventFilter(this);
}

// The top-level window is known for certain only once the shell is shown in it, so the close
// filter is installed here and not in the constructor. Being shown again in the same window
// changes nothing; in another window the filter moves along, so that one window is watched at a
// time.
void ShellScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* top = window();
    if (top == m_closeWatched)
        return;
    if (m_closeWatched)
        m_closeWatched->removeEventFilter(this);
    m_closeWatched = top;
    top->installEventFilter(this);
}

// Holds back the closing of the window while the settings page has unsaved groups. The first close
// is ignored and a queued call asks through leavePage(). If the person agrees to leave, the window
// is closed a second time with m_closeAgreed set, and this filter lets that event through.
bool ShellScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_closeWatched || event->type() != QEvent::Close || m_closeAgreed)
        return QWidget::eventFilter(watched, event);
    auto* settings = qobject_cast<SettingsScreen*>(m_host->page());
    if (!settings || m_workspace || settings->unsavedGroups().isEmpty())
        return QWidget::eventFilter(watched, event);
    // Both halves are needed: ignore() tells Qt that the window stays open, and returning true
    // below keeps the event from the window, which could accept it after all.
    event->ignore();
    // The question is a dialog of its own, asked once the close event is over.
    const QPointer<ShellScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            self->leavePage([self] {
                if (!self || !self->m_closeWatched)
                    return;
                // Set only around close(), which delivers its event before it returns. The flag is
                // lowered again in case something else keeps the window open, and self is checked
                // first because closing may destroy the shell.
                self->m_closeAgreed = true;
                const QPointer<QWidget> window = self->m_closeWatched;
                window->close();
                if (self)
                    self->m_closeAgreed = false;
            });
        },
        Qt::QueuedConnection);
    return true;
}

// The rest of the window does not show this name, so the page and the bars are left alone.
void ShellScreen::setClinicName(const std::optional<QString>& name)
{
    m_clinicName = name;
    rebuildSidebar();
}

// A window at least as high as it is wide is compact whatever its width: 1000 by 1200 is compact,
// 1024 by 700 is not, and 700 by 500 is, being under 768 wide.
bool ShellScreen::isCompact(const QSize& size)
{
    return size.height() >= size.width() || size.width() < 768;
}

bool ShellScreen::workspaceFits(const QSize& size)
{
    return controllers::WorkspaceController::fits(QSizeF(size));
}

QList<ShellPage> ShellScreen::menu() const
{
    return shellMenuFor(m_user.isAdmin(), m_user.isDoctor(), m_user.isLab(), ShellSwitches::current());
}

// m_selected itself is not touched when its switch goes off, so the chosen page comes back if the
// switch is turned on again before anything else is chosen.
ShellPage ShellScreen::shownPage() const
{
    return shownPageFor(m_selected, m_landing, ShellSwitches::current());
}

bool ShellScreen::isDrawerOpen() const
{
    return m_drawer && m_drawer->isVisible();
}

// The drawer belongs to no layout and has to be stretched over the shell by hand. The rest is
// rebuilt only when the size crosses between compact and wide, not on each step of a drag.
void ShellScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_drawer)
        m_drawer->setGeometry(rect());
    if (isCompact(event->size()) != m_compact) {
        m_compact = isCompact(event->size());
        rebuild();
    }
}

// Called before navigation, so that a field which acts on losing the focus does so while its page
// still exists.
void ShellScreen::leaveFocusedField()
{
    // A sidebar entry chosen from the keys keeps the focus: the kept sidebar still shows it, and clearing it
    // would leave the person at the keys with no focus anywhere.
    QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused) && !(m_sidebar && m_sidebar->isAncestorOf(focused)))
        focused->clearFocus();
}

// Brings the whole window in line with the current state; call it after changing that state, not
// before. Repeated calls are cheap, as an unchanged sidebar is kept and the host keeps a page
// whose name and generation are the same.
void ShellScreen::rebuild()
{
    setLayoutDirection(m_locale.textDirection());
    rebuildSidebar();
    rebuildContentChrome();
    const ShellPage shown = shownPage();
    // These pages are built for one language: a language change builds them again; the others follow the
    // language themselves and keep their state.
    const bool languageChanged = m_pageLanguage != m_locale.languageCode();
    m_pageLanguage = m_locale.languageCode();
    // The language is not part of the host's key, so a blank page under an empty name is shown
    // first. That changes the key, and the show() below then has to build the page again. On the
    // first call the host has no page yet and both casts give null.
    if (languageChanged
        && (qobject_cast<StaffScreen*>(m_host->page()) || qobject_cast<CurrentPatientScreen*>(m_host->page())))
        m_host->show(QString(), -1, [] { return new QWidget; });
    m_host->show(shellPageName(shown), m_generation, [this, shown] { return buildPage(shown); });
}

// Collects everything the sidebar shows, then either moves the selection in the present sidebar or
// puts a new one in its place. A new one goes into the drawer in the compact layout and to the
// front of m_row in the wide one.
void ShellScreen::rebuildSidebar()
{
    const l10n::AppStrings& s = m_locale.strings();
    const QList<ShellPage> pages = menu();
    widgets::Sidebar::Inputs in;
    for (ShellPage page : pages)
        in.items << shellMenuItem(page, s, m_user.isDoctor());
    // Calendar and follow-up are in no menu, so the index is -1 while they are shown and no entry
    // is marked.
    const int index = int(pages.indexOf(shownPage()));
    if (index >= 0)
        in.selectedIndex = index;
    in.user = m_user;
    in.isDoctor = m_user.isDoctor();
    // Collapsing applies to the wide layout only. m_collapsed is kept meanwhile, so the person's
    // choice is back when the window grows.
    in.collapsed = !m_compact && m_collapsed;
    in.hasOpenWorkspace = m_user.isDoctor();
    in.hasCollapseToggle = !m_compact;
    in.clinicName = m_clinicName;

    // Language, direction and role text are compared along with the inputs, because the sidebar
    // receives its strings when it is built and a change in them calls for a new one.
    SidebarLook look{in, m_locale.languageCode(), s.direction(), widgets::Sidebar::roleText(m_user, in.isDoctor, s)};
    look.inputs.selectedIndex.reset();
    // A change of selection alone keeps the sidebar: its list keeps its scroll position and the display
    // launcher its settings stream, which a new one would wait for, hidden, again.
    if (m_sidebar && look == m_sidebarLook) {
        m_sidebar->setSelectedIndex(in.selectedIndex);
        return;
    }
    m_sidebarLook = std::move(look);

    // The old sidebar can be the sender of the signal being handled, as when collapsing is
    // toggled, so it must not be deleted on the spot.
    if (m_sidebar)
        m_sidebar->deleteLater();
    auto* sidebar = new widgets::Sidebar(in, s, m_database);
    m_sidebar = sidebar;
    connect(sidebar, &widgets::Sidebar::itemSelected, this, &ShellScreen::selectMenuIndex);
    connect(sidebar, &widgets::Sidebar::logoutRequested, this, [this] {
        const QPointer<ShellScreen> self(this);
        leavePage([self] {
            if (self)
                self->_onLogout();
        });
    });
    connect(sidebar, &widgets::Sidebar::openWorkspaceRequested, this, [this] {
        if (m_drawer)
            m_drawer->hide();
        const QPointer<ShellScreen> self(this);
        leavePage([self] {
            if (self)
                self->_openWorkspace();
        });
    });
    connect(sidebar, &widgets::Sidebar::collapseToggled, this, [this] {
        m_collapsed = !m_collapsed;
        rebuildSidebar();
    });

    if (m_compact) {
        // Read before the drawer is touched, so that a drawer which is open stays open when its
        // sidebar is replaced, for example after a language change. A drawer created just below
        // starts hidden.
        const bool drawerWasOpen = isDrawerOpen();
        if (!m_drawer) {
            m_drawer = new DrawerScrim(this);
            auto* row = new QHBoxLayout(m_drawer);
            row->setContentsMargins(0, 0, 0, 0);
            row->addStretch(1);
        }
        m_drawer->setLayoutDirection(m_locale.textDirection());
        // The drawer gets its QHBoxLayout above and no other, which makes the static cast valid.
        // Inserting at 0 keeps the sidebar ahead of the stretch that leaves the rest of the scrim
        // free to press.
        auto* row = static_cast<QHBoxLayout*>(m_drawer->layout());
        sidebar->setParent(m_drawer);
        row->insertWidget(0, sidebar);
        m_drawer->setGeometry(rect());
        m_drawer->setVisible(drawerWasOpen);
        m_drawer->raise();
    } else {
        // The new sidebar has no parent yet at this point, so it does not go down with the drawer.
        if (m_drawer) {
            m_drawer->deleteLater();
            m_drawer = nullptr;
        }
        sidebar->setParent(m_main);
        m_row->insertWidget(0, sidebar);
    }
    // setParent() leaves a widget hidden, so the sidebar has to be shown explicitly.
    sidebar->show();
}

// The application bar is created or removed only when the layout changes, but its texts, fonts and
// icon are set on each call, because language and text scale may differ by then. The back bar is
// built anew each time from m_backFrom.
void ShellScreen::rebuildContentChrome()
{
    const l10n::AppStrings& s = m_locale.strings();
    // Application bar in the compact layout only.
    if (m_compact && !m_appBar) {
        m_appBar = new QFrame(m_main);
        m_appBar->setProperty("role", QStringLiteral("appBar"));
        m_appBar->setObjectName(QStringLiteral("shellAppBar"));
        auto* row = new QHBoxLayout(m_appBar);
        row->setContentsMargins(8, 6, 16, 6);
        m_menuButton = new QToolButton(m_appBar);
        m_menuButton->setObjectName(QStringLiteral("shellMenuButton"));
        m_menuButton->setAutoRaise(true);
        m_menuButton->setIconSize(QSize(24, 24));
        connect(m_menuButton, &QToolButton::clicked, this, &ShellScreen::openDrawer);
        row->addWidget(m_menuButton);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(0);
        m_appBarTitle = new QLabel(m_appBar);
        m_appBarSubtitle = new QLabel(m_appBar);
        titles->addWidget(m_appBarTitle);
        titles->addWidget(m_appBarSubtitle);
        row->addLayout(titles, 1);
        m_content->insertWidget(0, m_appBar);
    } else if (!m_compact && m_appBar) {
        m_appBar->deleteLater();
        m_appBar = nullptr;
    }
    if (m_appBar) {
        m_menuButton->setIcon(widgets::IconProvider::icon(QStringLiteral("menu"), AppColors::onPrimary, 24));
        QFont titleFont = m_appBarTitle->font();
        titleFont.setPixelSize(theme::AppTheme::scaledPixels(18));
        m_appBarTitle->setFont(titleFont);
        m_appBarTitle->setText(Brand::name(s));
        QFont subFont = m_appBarSubtitle->font();
        subFont.setPixelSize(theme::AppTheme::scaledPixels(11));
        m_appBarSubtitle->setFont(subFont);
        m_appBarSubtitle->setStyleSheet(
            QStringLiteral("color: %1;").arg(AppColors::withOpacity(AppColors::onPrimary, 0.7).name(QColor::HexArgb)));
        const QString line = m_user.displayName + QStringLiteral(" · ") + roleLabelFor(m_user, s);
        // The line is cut to the window's width less 120 pixels, with 120 as the least: a width of
        // 400 leaves 280, and a width of 200 leaves 120. The tooltip carries the full text.
        m_appBarSubtitle->setText(m_appBarSubtitle->fontMetrics().elidedText(line, Qt::ElideRight,
                                                                              std::max(120, width() - 120)));
        m_appBarSubtitle->setToolTip(line);
    }

    // Back bar under the banner when another page sent the user here.
    if (m_backBar) {
        // The old bar may be the sender of the click that led here, so it is hidden now and
        // deleted later; otherwise two bars could show for a moment.
        m_backBar->hide();
        m_backBar->deleteLater();
    }
    if (m_backFrom) {
        // Copied out, because the click comes later, when m_backFrom may have changed.
        const ShellPage target = *m_backFrom;
        const QString label = s.backTo(shellMenuItem(target, s, m_user.isDoctor()).label);
        auto* bar = new widgets::BackBar(label, m_locale.textDirection(), m_main);
        connect(bar, &widgets::BackBar::back, this, [this, target] { _open(target); });
        m_content->insertWidget(m_content->indexOf(m_host), bar);
        m_backBar = bar;
    }
}

// Called by the host from rebuild(), and only when the key has changed. The widget is returned
// without a parent and the host adopts it. A page that no branch handles gives an empty widget and
// not null, since the host uses the result without a check.
QWidget* ShellScreen::buildPage(ShellPage page)
{
    // Role checks of the menu hold here too: a page the user may not open shows nothing of it.
    if (!mayOpen(m_user, page, ShellSwitches::current()))
        return new QWidget;
    if (page == ShellPage::staff)
        return new StaffScreen(m_user, m_locale);
    if (page == ShellPage::currentPatient) {
        CurrentPatientActions actions;
        // These callbacks hold a bare this: the page that keeps them sits in the shell's widget
        // tree and does not outlive it.
        actions.showCurrentPatient = [this] { _showCurrentPatient(); };
        actions.showCompletedQueue = [this] { _showCompletedQueue(); };
        actions.openCalendar = [this] { _open(ShellPage::calendar, ShellPage::currentPatient); };
        actions.openWorkspace = [this] { _openWorkspace(true); };
        actions.pickPatient = [this](QWidget* parent, QString title) -> QCoro::Task<std::optional<models::Patient>> {
            co_return widgets::PatientPickerDialog::pick(parent, title, m_locale.strings());
        };
        actions.addPatient = [this](QWidget* parent) {
            AddPatientDialog::open(parent, m_locale.strings(), [](const models::Patient&) {},
                                   services::PatientService(m_database));
        };
        actions.addToQueue = [this](QWidget* parent) {
            // The doctor's dialog offers no registration stage; a new patient registers on the way.
            showAddToQueue(parent, m_locale.strings(), QDate::currentDate(), services::QueueService(m_database), m_user,
                           false);
        };
        return new CurrentPatientScreen(m_user, m_locale, m_database, std::move(actions));
    }
    if (page == ShellPage::patients) {
        auto* patients = new PatientsScreen(m_user, m_locale, [this] { _showCurrentPatient(); }, nullptr,
                                            services::PatientService(m_database));
        // The patients page is the context object, so the connection ends with it and the captured
        // pointer is not used afterwards. Each record deletes itself when it asks to be closed.
        connect(patients, &PatientsScreen::openRecordRequested, patients, [this, patients](const models::Patient& p) {
            auto* record = new PatientDetailScreen(p, m_user, m_locale, patients->showCurrentPatient());
            connect(record, &PatientDetailScreen::closeRequested, record, &QObject::deleteLater);
            patients->pushRecord(record);
        });
        return patients;
    }
    if (page == ShellPage::queue) {
        QueueScreen::Hooks hooks;
        hooks.onAllPatients = [this] { _open(ShellPage::patients, ShellPage::queue); };
        hooks.onDueBackToday = [this] { _open(ShellPage::followUp, ShellPage::queue); };
        hooks.openPatientRecord = [this](const models::Patient& p, std::function<void()> closed) {
            _openRecordOverDesk(p.id, std::move(closed));
        };
        // The tab is passed once, when the page is built, so navigation has to set m_queueTab
        // before it calls rebuild().
        return new QueueScreen(m_user, m_locale, m_database, m_queueTab, std::move(hooks));
    }
    if (page == ShellPage::calendar)
        return new CalendarScreen(m_user, m_locale, m_database);
    if (page == ShellPage::followUp)
        return new RecallScreen(m_user, m_locale, m_database);
    if (page == ShellPage::purchases)
        return new PurchasesScreen(m_user, m_locale, m_database);
    if (page == ShellPage::reports)
        return new ReportsScreen(m_user, m_locale, m_database);
    if (page == ShellPage::quickProcedure)
        return new QuickProcedureScreen(m_user, m_locale, m_database);
    if (page == ShellPage::procedures)
        return new ProceduresScreen(m_user, m_locale, m_database);
    if (page == ShellPage::labDashboard)
        return new LabDashboardScreen(m_user, m_locale);
    if (page == ShellPage::labClinics)
        return new LabClinicsScreen(m_user, m_locale);
    if (page == ShellPage::settings || page == ShellPage::labSettings) {
        const bool lab = page == ShellPage::labSettings;
        return new SettingsScreen(lab, lab ? std::nullopt : std::optional(m_user), m_locale, m_database,
                                  [this] { _featuresChangedFromSettings(); }, SettingsProviders::of(this, m_locale));
    }
    return new QWidget;
}

// Runs go at once unless the settings page is showing with no workspace over it; in that case the
// page decides whether go runs. By the time the question returns, go may have replaced the page or
// destroyed the shell, hence the check of self.
void ShellScreen::leavePage(const std::function<void()>& go)
{
    auto* settings = qobject_cast<SettingsScreen*>(m_host->page());
    if (!settings || m_workspace) {
        go();
        return;
    }
    const QPointer<ShellScreen> self(this);
    settings->askBeforeLeaving(go);
    // A person who stays sees the page they stay on chosen in the sidebar again.
    if (self)
        rebuildSidebar();
}

// The index is looked up in the menu as it is now, and the range check covers a click from a
// sidebar built for a longer one. Leaving is asked about when the page would really be replaced,
// which means a different page or one that reloads; choosing the shown page again goes straight to
// showMenuPage().
void ShellScreen::selectMenuIndex(int index)
{
    const QList<ShellPage> pages = menu();
    if (index < 0 || index >= pages.size())
        return;
    leaveFocusedField();
    const ShellPage page = pages.at(index);
    if (page != shownPage() || reloadsWhenChosen(page)) {
        const QPointer<ShellScreen> self(this);
        leavePage([self, page] {
            if (self)
                self->showMenuPage(page);
        });
        return;
    }
    showMenuPage(page);
}

// A menu choice starts afresh: the back bar goes, the queue returns to its first tab and the
// drawer closes. All of this is set before rebuild() reads it.
void ShellScreen::showMenuPage(ShellPage page)
{
    m_selected = page;
    // A new generation gives the host a new key, so a page chosen twice is built twice:
    // shell-page-reports-4 is followed by shell-page-reports-5.
    if (reloadsWhenChosen(page))
        ++m_generation;
    m_backFrom.reset();
    m_queueTab = 0;
    if (m_drawer)
        m_drawer->hide();
    rebuild();
}

// The route for links between pages and for the back bar. The page given as from becomes the
// target of the back bar: follow-up opened from the queue shows a bar that leads back to the
// queue. Without one, the bar disappears.
void ShellScreen::_open(ShellPage page, std::optional<ShellPage> from)
{
    leaveFocusedField();
    m_selected = page;
    if (reloadsWhenChosen(page))
        ++m_generation;
    m_backFrom = from;
    if (page == ShellPage::queue)
        m_queueTab = 0;
    rebuild();
}

// The coroutine is a lambda without captures on purpose. Its parameters are copied into the
// coroutine frame and survive the await, while captures would live in the temporary lambda object,
// which is gone after the first suspension. If no record opens, closed is not called.
void ShellScreen::_openRecordOverDesk(QString patientId, std::function<void()> closed)
{
    [](QPointer<ShellScreen> self, QString id, std::function<void()> closed) -> QCoro::Task<void> {
        // Arguments are named before the await: GCC 12 destroys temporaries of an awaited call twice.
        std::function<void()> showCurrent = [self] {
            if (self)
                self->_showCurrentPatient();
        };
        QCoro::Task<PatientDetailScreen*> opening =
            openPatientRecord(self, std::move(id), self->m_user, self->m_locale, std::move(showCurrent));
        PatientDetailScreen* record = co_await std::move(opening);
        if (!record)
            co_return;
        QObject::connect(record, &PatientDetailScreen::closeRequested, record, [closed] {
            if (closed)
                closed();
        });
    }(this, std::move(patientId), std::move(closed));
}

// Does nothing for other roles, whose menus do not hold this page.
void ShellScreen::_showCurrentPatient()
{
    if (!m_user.isDoctor())
        return;
    m_selected = ShellPage::currentPatient;
    m_backFrom.reset();
    rebuild();
}

// The tab comes before rebuild(), because the queue page takes it when it is built; showMenuPage()
// sets it back to 0.
void ShellScreen::_showCompletedQueue()
{
    if (!m_user.isDoctor())
        return;
    m_queueTab = 1;
    m_selected = ShellPage::queue;
    m_backFrom.reset();
    rebuild();
}

// For a user already on the settings page the host's key stays the same, so the page keeps its
// state while the sidebar around it picks up the new switches.
void ShellScreen::_featuresChangedFromSettings()
{
    m_selected = ShellPage::settings;
    m_backFrom.reset();
    rebuild();
}

void ShellScreen::openDrawer()
{
    if (!m_drawer)
        return;
    m_drawer->setGeometry(rect());
    m_drawer->show();
    m_drawer->raise();
}

// Puts the workspace over the shell as a second widget of m_routes, so the shell stays alive
// beneath it. A window too small for it gets the current-patient page instead, and a workspace
// already open is left as it is. With fromCurrentPatient set, completing the session leads back to
// the current-patient page.
void ShellScreen::_openWorkspace(bool fromCurrentPatient)
{
    if (!m_user.isDoctor())
        return;
    leaveFocusedField();
    if (!workspaceFits(window()->size())) {
        _showCurrentPatient();
        return;
    }
    if (m_workspace)
        return;
    // The visit workspace as a full page over the shell until it closes.
    VisitNoteInput input;
    input.doctorId = m_user.id;
    VisitNoteHost host;
    // Called by the workspace itself. closeWorkspace() only schedules its deletion, so the caller
    // still exists while the rest of this handler runs.
    host.closeScreen = [this, fromCurrentPatient](VisitNoteResult result) {
        closeWorkspace();
        if (fromCurrentPatient && result == VisitNoteResult::sessionCompleted)
            _showCurrentPatient();
    };
    host.locale = &m_locale;
    auto* route = new VisitNoteScreen(m_locale.strings(), std::move(input), std::move(host), this);
    route->setObjectName(QStringLiteral("shellWorkspaceRoute"));
    m_routes->addWidget(route);
    m_routes->setCurrentWidget(route);
    m_workspace = route;
}

// m_workspace is cleared before rebuild(), so that leavePage() and the close filter consider the
// page beneath again. A second call finds null and returns.
void ShellScreen::closeWorkspace()
{
    if (!m_workspace)
        return;
    m_routes->removeWidget(m_workspace);
    m_workspace->deleteLater();
    m_workspace = nullptr;
    m_routes->setCurrentWidget(m_main);
    ++m_generation; // the page under it reloads
    rebuild();
}

// The flag turns away another request while a sign-out is still running. Declining the question
// leaves everything as it was.
void ShellScreen::_onLogout()
{
    if (m_signingOut)
        return;
    const l10n::AppStrings& s = m_locale.strings();
    if (!widgets::ConfirmDialog::ask(this, s.logout(), s.logoutConfirm(), s.cancel(), s.logout(),
                                     m_locale.textDirection()))
        return;
    signOutAndLeave();
}

// The shell can be destroyed while the sign-out is awaited, so members are reached through self
// afterwards. A failure is logged and lowers the flag again: the user stays in the shell and can
// retry, and m_onLogout is not called.
QCoro::Task<void> ShellScreen::signOutAndLeave()
{
    QPointer<ShellScreen> self(this);
    m_signingOut = true;
    // A copy in the coroutine frame, so that the function object lives as long as the task it
    // started, even if the shell goes first.
    const SignOut signOut = m_signOut;
    try {
        if (signOut)
            co_await signOut();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[shell] sign-out failed: ") + QString::fromUtf8(error.what());
        if (self)
            self->m_signingOut = false;
        co_return;
    }
    if (!self)
        co_return;
    // Lowered before m_onLogout runs, as that callback may destroy the shell.
    self->m_signingOut = false;
    if (self->m_onLogout)
        self->m_onLogout();
}

// The service is a local of the coroutine and so lives in its frame until the load has ended.
// Nothing after the await touches the shell, which may be closed in the meantime.
QCoro::Task<void> ShellScreen::_loadFeatures()
{
    QPointer<ShellScreen> self(this);
    const services::TreatmentService treatments(m_database);
    co_await treatments.loadProceduresEnabled();
    // Loading publishes, which rebuilds a shell that is still open.
    Q_UNUSED(self);
}

} // namespace screens
