#include "app/orvane_app.h"

#include "app/bench_probe.h"
#include "branding/brand.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/listener.h"
#include "screens/auth/login_screen.h"
#include "screens/display/queue_display_app.h"
#include "screens/shell/shell_screen.h"
#include "screens/startup/splash_screen.h"
#include "screens/workspace/visit_workspace_app.h"
#include "services/account_moves.h"
#include "services/auth_service.h"
#include "services/tenant_service.h"
#include "services/treatments/treatment_service.h"
#include "services/visits/pending_save_service.h"
#include "theme/app_theme.h"
#include "theme/palette_provider.h"
#include "theme/text_scale_provider.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"
#include "widgets/update_dialog.h"

#include <QCoroTimer>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <functional>
#include <memory>

namespace app {
namespace {

bool s_splashEnabled = true;

cloud::Database clinicDatabase()
{
    cloud::CloudApp* app = cloud::CloudApp::find();
    return app ? app->database() : cloud::Database();
}

// Waits for a task at most ms milliseconds; a failure of the task counts as its end. A task still running
// at the time-out runs on by itself.
QCoro::Task<void> atMost(QCoro::Task<void> task, int ms)
{
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->start(ms);
    [](QCoro::Task<void> t, std::weak_ptr<QTimer> wake) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("[app] start-up step failed: ") + QString::fromUtf8(error.what());
        }
        if (auto timer = wake.lock())
            timer->start(0);
    }(std::move(task), timer);
    // The timer itself is awaited: awaiting its private timeout() signal binds a reference to null.
    co_await *timer;
}

// Follows the user's access: once it ends, ended runs in context (after this turn: the listener's own
// callback must not delete it).
std::unique_ptr<cloud::Listener> watchAccessOf(const QString& userId, QObject* context, std::function<void()> ended)
{
    const services::AuthService auth;
    return auth.watchAccess(userId, [context = QPointer<QObject>(context), ended = std::move(ended)] {
        if (context)
            QTimer::singleShot(0, context, ended);
    });
}

// Once the window shows the sign-in in place of a user whose access ended: it says why, and signs out. The
// offline copy and the writes still to send stay on disk, kept for that account, and go nowhere signed out.
QCoro::Task<void> tellAccessEndedAndSignOut(QWidget* signIn, QString message)
{
    if (signIn)
        widgets::MessageBar::showError(signIn, message, OrvaneApp::kAccessEndedMessageMs);
    try {
        const services::AuthService auth;
        co_await auth.signOut();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[main] signing out after the access ended failed: ")
                + QString::fromUtf8(error.what());
    }
}

// What a display or visit window shows: the view for its signed-in user while that user's access lasts,
// and the sign-in otherwise.
class SecondaryWindowContent : public QObject {
public:
    using ViewFor = std::function<QWidget*(const std::optional<models::AppUser>&)>;

    SecondaryWindowContent(QWidget* root, QStackedLayout* stack, ViewFor viewFor, l10n::LocaleProvider& locale)
        : QObject(root)
        , m_stack(stack)
        , m_viewFor(std::move(viewFor))
        , m_locale(locale)
    {
    }

    // accessEnded: the user shown until now lost the access; the sign-in says so and the window signs out.
    void show(const std::optional<models::AppUser>& user, bool accessEnded)
    {
        m_watch.reset();
        while (m_stack->count() > 0) {
            QWidget* old = m_stack->widget(0);
            m_stack->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
        QWidget* view = user ? m_viewFor(user) : nullptr;
        if (view) {
            m_watch = watchAccessOf(user->id, this, [this] { show(std::nullopt, true); });
        } else {
            QPointer<SecondaryWindowContent> self(this);
            view = new screens::LoginScreen(m_locale, [self](const models::AppUser& signedIn) {
                [](QPointer<SecondaryWindowContent> self, models::AppUser signedIn) -> QCoro::Task<void> {
                    co_await OrvaneApp::loadClinicFeatures();
                    if (self)
                        self->show(signedIn, false);
                }(self, signedIn);
            });
        }
        m_stack->addWidget(view);
        m_stack->setCurrentWidget(view);
        if (accessEnded)
            tellAccessEndedAndSignOut(view, m_locale.strings().accessRemovedSignedOut());
    }

private:
    QStackedLayout* m_stack;
    ViewFor m_viewFor;
    l10n::LocaleProvider& m_locale;
    std::unique_ptr<cloud::Listener> m_watch; // of the shown user
};

QWidget* progressPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("checkingPage"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(new widgets::ProgressRing(page, 40), 0, 0, Qt::AlignCenter);
    return page;
}

} // namespace

void OrvaneApp::setSplashEnabled(bool enabled)
{
    s_splashEnabled = enabled;
}

OrvaneApp::OrvaneApp(l10n::LocaleProvider& locale, theme::TextScaleProvider& textScale,
                     theme::PaletteProvider& palette, l10n::MessageSettingsProvider& messages, QWidget* parent)
    : QWidget(parent), m_locale(locale), m_textScale(textScale), m_palette(palette), m_messages(messages),
      m_splashShown(s_splashEnabled), m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("orvaneApp"));
    const auto themeChanged = [this] {
        applyTheme();
        // The home view rebuilds its texts itself; a palette or scale change needs a fresh tree.
        rebuildOnSamePage();
    };
    connect(&m_locale, &l10n::LocaleProvider::changed, this, [this] {
        applyTheme();
        window()->setWindowTitle(Brand::name(m_locale.strings()));
    });
    connect(&m_textScale, &theme::TextScaleProvider::changed, this, themeChanged);
    connect(&m_palette, &theme::PaletteProvider::changed, this, themeChanged);
    applyTheme();
    rebuildHome();
    followAccountMoves();
    _checkSavedLogin();
}

OrvaneApp::~OrvaneApp() = default;

void OrvaneApp::applyTheme()
{
    theme::AppTheme::apply(theme::AppTheme::themeFor(m_locale.languageCode(), m_textScale.scale()));
}

OrvaneApp::Home OrvaneApp::home() const
{
    if (m_splashShown)
        return Home::Splash;
    if (m_checking)
        return Home::Checking;
    return m_user ? Home::Shell : Home::SignIn;
}

void OrvaneApp::rebuildHome()
{
    const Home next = home();
    const QString userId = m_user ? m_user->id : QString();
    if (m_hasView && next == m_viewHome && userId == m_viewUserId)
        return;
    m_accessWatch.reset();
    QWidget* view = nullptr;
    switch (next) {
    case Home::Splash:
        view = new screens::SplashScreen(m_locale, [this] { _onSplashFinished(); });
        break;
    case Home::Checking:
        view = progressPage();
        break;
    case Home::SignIn:
        view = new screens::LoginScreen(m_locale, [this](const models::AppUser& user) { onSignedIn(user); });
        break;
    case Home::Shell: {
        auto* shell = new screens::ShellScreen(
            *m_user, m_locale, clinicDatabase(),
            []() -> QCoro::Task<void> {
                const services::AuthService auth;
                co_await auth.signOut();
            },
            [this] {
                m_user.reset();
                rebuildHome();
            });
        const std::optional<QString> name = services::TenantService::clinicName();
        shell->setClinicName(name ? std::optional<QString>(name->trimmed()) : std::nullopt);
        view = shell;
        // A user whose access is taken away while the shell runs is signed out.
        m_accessWatch = watchAccessOf(userId, this, [this] { _accessEnded(); });
        break;
    }
    }
    if (m_view) {
        m_stack->removeWidget(m_view);
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = view;
    m_viewHome = next;
    m_viewUserId = userId;
    m_hasView = true;
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
    if (BenchProbe::enabled() && (next == Home::SignIn || next == Home::Shell)) {
        // After the events the new view raised (layout, paint) have run.
        QTimer::singleShot(0, this, [next] {
            BenchProbe::mark(next == Home::SignIn ? "sign-in screen shown" : "shell shown");
        });
    }
}

void OrvaneApp::rebuildOnSamePage()
{
    // The person was on a page (settings after a new look, staff after taking her record): the fresh shell
    // opens that page again.
    std::optional<screens::ShellPage> page;
    if (auto* shell = qobject_cast<screens::ShellScreen*>(m_view))
        page = shell->selected();
    m_hasView = false;
    rebuildHome();
    auto* shell = qobject_cast<screens::ShellScreen*>(m_view);
    if (page && shell && shell->selected() != *page && shell->menu().contains(*page))
        shell->_open(*page);
}

void OrvaneApp::followAccountMoves()
{
    // The old record goes with the move: the watch on it stops first, so that its removal is not read as her
    // access ending, and the shell is the record's before the removal is made.
    const services::AccountMoves& moves = services::AccountMoves::instance();
    connect(&moves, &services::AccountMoves::moving, this, [this](const QString& fromUid) {
        if (m_user && m_user->id == fromUid)
            m_accessWatch.reset();
    });
    connect(&moves, &services::AccountMoves::stayed, this, [this](const QString& fromUid) {
        if (m_user && m_user->id == fromUid && m_viewHome == Home::Shell && !m_accessWatch)
            m_accessWatch = watchAccessOf(fromUid, this, [this] { _accessEnded(); });
    });
    connect(&moves, &services::AccountMoves::moved, this,
            [this](const QString& fromUid, const models::AppUser& record) {
                if (!m_user || m_user->id != fromUid)
                    return;
                m_user = record;
                rebuildOnSamePage();
            });
}

QCoro::Task<void> OrvaneApp::loadClinicFeatures()
{
    // Named, not temporaries: GCC 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<void> load = []() -> QCoro::Task<void> {
        const services::TreatmentService treatments(clinicDatabase());
        co_await treatments.loadProceduresEnabled();
    }();
    co_await atMost(std::move(load), kFeaturesTimeoutMs);
}

QCoro::Task<void> OrvaneApp::_checkSavedLogin()
{
    QPointer<OrvaneApp> self(this);
    auto user = std::make_shared<std::optional<models::AppUser>>();
    QCoro::Task<void> silent = [](std::shared_ptr<std::optional<models::AppUser>> out) -> QCoro::Task<void> {
        const services::AuthService auth;
        *out = co_await auth.trySilentSignIn();
    }(user);
    co_await atMost(std::move(silent), kSilentSignInTimeoutMs);
    BenchProbe::mark("silent sign-in ended");
    // A sign-in that answers after the time-out is not used.
    const std::optional<models::AppUser> result = *user;
    user->reset();
    if (result) {
        co_await loadClinicFeatures();
        services::PendingSaveService::instance().replayPending();
    }
    if (!self)
        co_return;
    self->m_user = result;
    self->m_checking = false;
    self->rebuildHome();
}

void OrvaneApp::_accessEnded()
{
    if (!m_user)
        return;
    // Nothing of the clinic stays on screen.
    m_user.reset();
    rebuildHome();
    tellAccessEndedAndSignOut(m_view, m_locale.strings().accessRemovedSignedOut());
}

void OrvaneApp::onSignedIn(const models::AppUser& user)
{
    signedInManually(user);
}

QCoro::Task<void> OrvaneApp::signedInManually(models::AppUser user)
{
    QPointer<OrvaneApp> self(this);
    co_await loadClinicFeatures();
    if (!self)
        co_return;
    self->m_user = user;
    self->rebuildHome();
}

void OrvaneApp::_onSplashFinished()
{
    m_splashShown = false;
    rebuildHome();
    // Once per process: signing out never shows the splash again, so never checks again. The notice runs
    // on by itself and shows its dialog over this root only while it is still shown.
    if (isVisible())
        widgets::UpdateDialog::checkForUpdateAndNotify(QPointer<QWidget>(this), QPointer<l10n::LocaleProvider>(&m_locale));
}

bool OrvaneApp::visitWindowAllowed(const std::optional<models::AppUser>& user)
{
    return user && user->isDoctor();
}

QWidget* OrvaneApp::makeSecondaryWindowView(WindowKind kind, const QString& launchArgument,
                                            l10n::LocaleProvider& locale)
{
    // A window holds the clinic's data only for a signed-in user; otherwise it asks for the sign-in.
    auto* root = new QWidget;
    root->setObjectName(kind == WindowKind::QueueDisplay ? QStringLiteral("queueDisplayApp")
                                                         : QStringLiteral("visitWorkspaceApp"));
    auto* stack = new QStackedLayout(root);
    const VisitLaunch launch = WindowStart::visitLaunchFrom(launchArgument);
    const auto showFor = [kind, launch, &locale](const std::optional<models::AppUser>& user) -> QWidget* {
        if (kind == WindowKind::QueueDisplay)
            return user ? new screens::QueueDisplayApp(clinicDatabase(), locale) : nullptr;
        if (!user)
            return nullptr;
        const l10n::AppStrings& s = locale.strings();
        if (!visitWindowAllowed(user)) {
            // Signed in, but not as a doctor: said so, not an empty window.
            auto* refused = new QLabel(s.wsDoctorsOnly());
            refused->setObjectName(QStringLiteral("visitWindowRefused"));
            refused->setAlignment(Qt::AlignCenter);
            refused->setWordWrap(true);
            return refused;
        }
        // The visit is the signed-in doctor's, whoever the launch named.
        return screens::makeVisitWorkspaceApp(
            s, {launch.patientId, launch.patientName.trimmed(), user->id, launch.queueEntryId});
    };
    auto* content = new SecondaryWindowContent(root, stack, showFor, locale);
    [](QPointer<SecondaryWindowContent> content) -> QCoro::Task<void> {
        std::optional<models::AppUser> user;
        try {
            const services::AuthService auth;
            user = co_await auth.getCurrentAppUser();
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("[main] reading the signed-in user failed: ") +
                                      QString::fromUtf8(error.what());
        }
        // The clinic's switches (payment before closing, procedures, vital signs) hold in this window too.
        if (user)
            co_await loadClinicFeatures();
        if (content)
            content->show(user, false);
    }(content);
    return root;
}

} // namespace app
