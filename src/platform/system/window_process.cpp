#include "platform/system/window_process.h"

#include <QCoreApplication>
#include <QProcess>

namespace platform {

bool WindowProcess::start(const QString& launchArgument)
{
    // The argument goes to the new process as one argument, never through a shell.
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {launchArgument});
}

} // namespace platform
