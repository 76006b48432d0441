#include "app/app_start.h"
#include "app/bench_probe.h"
#include "app/orvane_app.h"
#include "app/quit_on_signal.h"
#include "app/root_window.h"
#include "l10n/locale_provider.h"
#include "l10n/toolkit_translation.h"
#include "platform/system/local_time_zone.h"
#include "platform/system/small_block_freeing.h"
#include "theme/app_fonts.h"
#include "widgets/wheel_guard.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv)
{
    platform::freeSmallBlocksAtOnce();
    app::BenchProbe::startClock();
    platform::pinLocalTimeZone();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    theme::AppFonts::registerAll();
    widgets::WheelGuard::install(&application);
    // The toolkit keeps its one locale; texts and direction come from the catalogue.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // Every window first loads the saved interface language. Each root, screen and dialog sets the
    // catalogue's direction on itself; the application as a whole stays left to right like the toolkit's
    // locale. (An application-wide right-to-left direction also makes the toolkit mirror a push button's
    // label a second time, which throws it to the far edge of any button wider than its content.)
    l10n::LocaleProvider locale;
    locale.loadSavedLocale();
    // Set explicitly: installing a right-to-left toolkit translation would otherwise turn the application's
    // direction over.
    QApplication::setLayoutDirection(Qt::LeftToRight);
    l10n::useToolkitTranslation(locale.languageCode());
    QObject::connect(&locale, &l10n::LocaleProvider::changed, &locale,
                     [&locale] { l10n::useToolkitTranslation(locale.languageCode()); });

    // The launch argument is the first command-line argument; none means the main window.
    const QStringList args = QApplication::arguments();
    const QString launchArgument = args.size() > 1 ? args.at(1) : QString();

    if (app::BenchProbe::enabled())
        app::OrvaneApp::setSplashEnabled(false);
    app::RootWindow window;
    window.setRootView(app::makePlaceholderView(QStringLiteral(":/assets/logo.png")));
    // After the window: it goes first, while the window it closes still exists.
    app::QuitOnSignal quitOnSignal(&window);
    app::AppStart::startWindow(&window, &locale, launchArgument);
    return application.exec();
}
