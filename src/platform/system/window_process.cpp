#include "platform/system/window_process.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform {

namespace {

WindowProcess::Starter& windowProcessStarter()
{
    static WindowProcess::Starter starter;
    return starter;
}

} // namespace

bool WindowProcess::start(const QString& launchArgument)
{
    if (const Starter& starter = windowProcessStarter())
        return starter(launchArgument);
    // The argument goes to the new process as one argument, never through a shell.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {launchArgument});
}

void WindowProcess::setStarterForTesting(Starter starter)
{
    windowProcessStarter() = std::move(starter);
}

} // namespace platform
