#pragma once

#include "platform/cloud/cloud_options.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace l10n {
class AppStrings;
class LocaleProvider;
}

namespace app {

class RootWindow;

// The start of every window process after its language is loaded: the main window's gates, and the cloud
// preparation of the display and visit windows.
class AppStart {
public:
    // The built-in options, used only when a window must initialise the cloud client while no clinic is
    // connected. The project id is a setting (ORVANE_DEFAULT_PROJECT_ID), "orvane-default" by default.
    static cloud::CloudOptions defaultOptions();

    // Initialises the default cloud app (or takes the existing one) and answers whether it is bound to the
    // options' project. Other initialisation failures are passed on.
    static bool _ensureFirebase(const std::optional<cloud::CloudOptions>& options);

    // The main window's gates, then the root application; runs again after a successful set-up.
    static QCoro::Task<void> _startMainApp(RootWindow* window, l10n::LocaleProvider* locale);

    // Display and visit windows: saved clinic, cloud client with the given persistence, silent sign-in.
    static QCoro::Task<void> prepareCloud(bool persistence, const l10n::LocaleProvider* locale);

    // The connected clinic's edition names the application, and the window when one is given.
    static void showEdition(QWidget* window, const l10n::AppStrings& strings);

    // A clinic database that serves only newer programs than this one ends the window's work: it asks for
    // the update, whatever it showed.
    static void followClientGate(RootWindow* window, l10n::LocaleProvider* locale);

    // The whole start of a window process by its launch argument; the window shows its root view.
    static QCoro::Task<void> startWindow(RootWindow* window, l10n::LocaleProvider* locale, QString launchArgument);
};

} // namespace app
