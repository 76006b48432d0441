/*
 * Starts the directory process: reads the settings, selects the data folder, starts the server,
 * prints where it listens and enters the event loop. Exit code 2 means unusable settings, 1 a
 * server that did not start.
 */
#include "directory_server.h"
#include "directory_settings.h"

#include <QCoreApplication>
#include <QTextStream>

// The clinic directory stand-in: serves clinic configurations from a folder, on loopback unless told otherwise.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvane-directory"));
    const auto settings = DirectorySettings::fromArguments(QCoreApplication::arguments());
    if (!settings)
        return 2;
    settings->functions.applyDataFolder();
    DirectoryServer server(*settings);
    if (!server.start())
        return 1;
    QTextStream out(stdout);
    out << "orvane-directory: medical on " << settings->bind.toString() << ":" << server.port(AppVertical::medical);
    if (settings->dentalPort >= 0)
        out << ", dental on " << settings->bind.toString() << ":" << server.port(AppVertical::dental);
    // Qt::endl flushes, so the line is out before the event loop takes over.
    out << Qt::endl;
    return QCoreApplication::exec();
}
