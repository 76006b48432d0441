#include "app/root_window.h"
#include "app/window_start.h"
#include "theme/app_fonts.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvane"));
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    theme::AppFonts::registerAll();

    // The launch argument is the first command-line argument; none means the main window.
    const QStringList args = QApplication::arguments();
    const QString launchArgument = args.size() > 1 ? args.at(1) : QString();
    const app::WindowSpec spec = app::WindowStart::specFor(app::WindowStart::kindFor(launchArgument));

    app::RootWindow window;
    window.setRootView(app::makePlaceholderView(QStringLiteral(":/assets/logo.png")));
    app::WindowStart::_showWindow(&window, spec);
    return application.exec();
}
