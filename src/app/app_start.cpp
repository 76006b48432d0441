/*
 * Carries a window process from its launch argument to its final root view. The main window is
 * shown at once and then passes a chain of gates (saved clinic, directory re-check, cloud client),
 * where a failing gate puts up its own screen and ends the run. Other kinds prepare the cloud
 * client and sign in first, and are shown afterwards. Both paths load the saved clinic before
 * binding the client, because an app that already exists keeps its project for the rest of the
 * process.
 */
#include "app/app_start.h"

#include "app/bench_probe.h"
#include "app/orvane_app.h"
#include "app/root_window.h"
#include "app/window_start.h"
#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "l10n/message_settings_provider.h"
#include "platform/cloud/client_gate.h"
#include "platform/cloud/cloud_app.h"
#include "screens/startup/restart_required_app.h"
#include "screens/startup/setup_screen.h"
#include "screens/startup/update_required_app.h"
#include "services/auth_service.h"
#include "services/kept_writes_follower.h"
#include "services/share/share_service.h"
#include "services/tenant_service.h"
#include "services/visits/pending_save_service.h"
#include "theme/app_theme.h"
#include "theme/palette_provider.h"
#include "theme/text_scale_provider.h"
#include "widgets/print/print_dialog_host.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace app {

cloud::CloudOptions AppStart::defaultOptions()
{
    cloud::CloudOptions options;
    const QString project = qEnvironmentVariable("ORVANE_DEFAULT_PROJECT_ID");
    // An unset and an empty variable count alike. With "demo" set, the project is "demo" and both
    // domains below become "demo.local".
    options.projectId = project.isEmpty() ? QStringLiteral("orvane-default") : project;
    options.apiKey = QStringLiteral("orvane-default");
    options.appId = QStringLiteral("orvane-default");
    options.messagingSenderId = QStringLiteral("0");
    options.authDomain = options.projectId + QStringLiteral(".local");
    options.storageBucket = options.projectId + QStringLiteral(".local");
    return options;
}

bool AppStart::_ensureFirebase(const std::optional<cloud::CloudOptions>& given)
{
    const cloud::CloudOptions options = given.value_or(defaultOptions());
    cloud::CloudApp* app = nullptr;
    try {
        app = &cloud::CloudApp::initializeApp(options);
    } catch (const cloud::CloudError& error) {
        // A repeated run, such as the one after set-up, can find the app already created. Only
        // this code is tolerated; the project comparison below then decides the answer.
        if (error.code() != QLatin1String("duplicate-app"))
            throw;
        app = cloud::CloudApp::find();
    }
    // The existing app still carries the options it was created with. If it was made for "a" and
    // the saved clinic is "b", the answer is false and neither follower below is started.
    const QString inUse = app ? app->options().projectId : QString();
    if (inUse == options.projectId) {
        // Before the sign-in that sends writes kept in an earlier run.
        services::KeptWritesFollower::follow(app->database());
        // Visit saves kept by the journal during a cut are finished as soon as the server is back.
        services::PendingSaveService::instance().replayWhenServerReturns();
        return true;
    }
    qDebug().noquote() << QStringLiteral("[main] default Firebase app points at ") + inUse +
                              QStringLiteral(", but the saved clinic is ") + options.projectId +
                              QStringLiteral(" — cannot re-point.");
    return false;
}

void AppStart::showEdition(QWidget* window, const l10n::AppStrings& strings)
{
    // Dialogs without a title of their own show the application's name.
    QGuiApplication::setApplicationDisplayName(Brand::name(strings));
    // With a null window only the application's name changes.
    if (window)
        window->setWindowTitle(Brand::name(strings));
}

QCoro::Task<void> AppStart::_startMainApp(RootWindow* window, l10n::LocaleProvider* locale)
{
    // The window can be destroyed while a wait is suspended, so the guard is checked after each
    // one before the window is touched again. The locale outlives the window, being declared
    // before it in main().
    QPointer<RootWindow> guard(window);
    const std::optional<cloud::CloudOptions> options = co_await services::TenantService::loadSaved();
    BenchProbe::mark("clinic configuration loaded");
    if (!guard)
        co_return;
    // The clinic's edition is known from here on: the window is named after it.
    showEdition(window, locale->strings());
    // No text scale is loaded yet; OrvaneApp applies the theme again with the saved one.
    theme::AppTheme::apply(theme::AppTheme::themeFor(locale->languageCode()));
    if (!options) {
        // After set-up the whole sequence runs again from loadSaved(), so the new clinic passes
        // the same gates.
        window->setRootView(new screens::SetupScreen(*locale, [window, locale]() -> QCoro::Task<void> {
            co_await _startMainApp(window, locale);
        }));
        co_return;
    }
    const services::ClinicCheck check = co_await services::TenantService::revalidate();
    BenchProbe::mark("directory re-check ended");
    if (!guard)
        co_return;
    // Checked before the cloud client is started, so a program that must be updated binds to no
    // project in this run.
    if (check.updateUrl) {
        window->setRootView(new screens::UpdateRequiredApp(*check.updateUrl, *locale));
        co_return;
    }
    // Stays false on an exception as well as on a project mismatch, so both end at the restart
    // screen.
    bool bound = false;
    try {
        bound = _ensureFirebase(options);
    } catch (const std::exception& error) {
        // No answer fits a client that cannot start at all: the restart screen is the honest one.
        qWarning().noquote() << QStringLiteral("[main] cloud client failed to start: ") + QString::fromUtf8(error.what());
    }
    if (!bound) {
        window->setRootView(new screens::RestartRequiredApp(*locale));
        co_return;
    }
    // The providers live as long as the window.
    auto* textScale = new theme::TextScaleProvider(window);
    // Loaded before OrvaneApp is built, because its constructor applies the theme with this scale
    // straight away.
    textScale->loadSaved();
    auto* palette = new theme::PaletteProvider(window);
    palette->loadSaved();
    auto* messages = new l10n::MessageSettingsProvider(window);
    messages->loadSaved();
    window->setRootView(new OrvaneApp(*locale, *textScale, *palette, *messages));
    BenchProbe::mark("root application shown");
}

QCoro::Task<void> AppStart::prepareCloud(bool persistence, const l10n::LocaleProvider* locale)
{
    const std::optional<cloud::CloudOptions> options = co_await services::TenantService::loadSaved();
    // Only the application's name: these windows keep their own fixed titles.
    showEdition(nullptr, locale->strings());
    try {
        // Without a saved clinic the built-in options are used here, where the main window would
        // show the set-up instead.
        _ensureFirebase(options);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[main] cloud client failed to start: ") + QString::fromUtf8(error.what());
        co_return;
    }
    if (cloud::CloudApp* app = cloud::CloudApp::find())
        app->database().setPersistenceEnabled(persistence);
    try {
        const services::AuthService auth;
        co_await auth.trySilentSignIn();
    } catch (const std::exception& error) {
        // Only logged: the view built later reads the signed-in user itself and shows the sign-in
        // when there is none.
        qDebug().noquote() << QStringLiteral("[main] silent sign-in failed: ") + QString::fromUtf8(error.what());
    }
}

void AppStart::followClientGate(RootWindow* window, l10n::LocaleProvider* locale)
{
    // The window is the connection's context, so the connection ends with it and the lambda never
    // runs on a destroyed window.
    QObject::connect(&cloud::ClientGate::instance(), &cloud::ClientGate::updateRequired, window, [window, locale] {
        window->setRootView(new screens::UpdateRequiredApp(services::TenantService::downloadPage(), *locale));
    });
}

// The launch argument is taken by value, because it is read again after the waits, when a caller's
// string could be gone.
QCoro::Task<void> AppStart::startWindow(RootWindow* window, l10n::LocaleProvider* locale, QString launchArgument)
{
    // Connected before the cloud client starts, so a signal raised during the start is not missed.
    followClientGate(window, locale);
    const WindowKind kind = WindowStart::kindFor(launchArgument);
    // The system shows the application's name beside each window's title: both follow the language.
    QPointer<RootWindow> named(kind == WindowKind::Main ? window : nullptr);
    // For other kinds the pointer is null, so this renames only the application; their titles
    // follow the language through the second connection below.
    QObject::connect(
        locale, &l10n::LocaleProvider::changed, window, [named, locale] { showEdition(named, locale->strings()); });
    const WindowSpec spec = WindowStart::specFor(kind);
    services::ShareService::setDefaultPrintHost(std::make_shared<widgets::PrintDialogHost>(window));
    if (kind == WindowKind::Main) {
        // Shown before the gates, so the placeholder set in main() is visible while they run.
        WindowStart::_showWindow(window, spec);
        BenchProbe::mark("main window shown");
        co_await _startMainApp(window, locale);
        co_return;
    }
    // Persistence is on for the visit workspace and off for the queue display.
    co_await prepareCloud(kind == WindowKind::VisitWorkspace, locale);
    WindowStart::_showWindow(window, spec);
    window->setWindowTitle(WindowStart::titleFor(kind, locale->strings()));
    QObject::connect(locale, &l10n::LocaleProvider::changed, window,
        [window, locale, kind] { window->setWindowTitle(WindowStart::titleFor(kind, locale->strings())); });
    auto* palette = new theme::PaletteProvider(window);
    palette->loadSaved();
    theme::AppTheme::apply(theme::AppTheme::themeFor(locale->languageCode()));
    // Returns at once with an empty root, which fills itself when the signed-in user has been
    // read.
    window->setRootView(OrvaneApp::makeSecondaryWindowView(kind, launchArgument, *locale));
}

} // namespace app
