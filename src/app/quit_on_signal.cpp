#include "app/quit_on_signal.h"

#include "app/root_window.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace app {

namespace {

const int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

// [0] is written by the handler, [1] read by the event loop.
int signalSocket[2] = { -1, -1 };

void onSignal(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    // Non-blocking: a flood of signals fills the socket and the rest are dropped, one is enough.
    [[maybe_unused]] const ssize_t written = ::write(signalSocket[0], &number, 1);
    errno = saved;
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

QuitOnSignal::QuitOnSignal(RootWindow* window, std::chrono::milliseconds maxWait)
    : m_window(window)
    , m_maxWait(maxWait)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0) {
        qWarning().noquote() << QStringLiteral("[app] signals not followed: ")
                + QString::fromLocal8Bit(strerror(errno));
        signalSocket[0] = signalSocket[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::readSignals);
    for (const int signal : kSignals)
        setHandler(signal, onSignal);
}

QuitOnSignal::~QuitOnSignal()
{
    if (signalSocket[0] < 0)
        return;
    for (const int signal : kSignals)
        setHandler(signal, SIG_DFL);
    delete m_notifier;
    ::close(signalSocket[0]);
    ::close(signalSocket[1]);
    signalSocket[0] = signalSocket[1] = -1;
}

void QuitOnSignal::readSignals()
{
    unsigned char number = 0;
    int last = 0;
    while (::read(signalSocket[1], &number, 1) == 1)
        last = number;
    if (last)
        closeWindow(last);
}

void QuitOnSignal::closeWindow(int signal)
{
    if (m_closing)
        return; // the close already runs, within its bound
    m_closing = true;
    qDebug().noquote() << QStringLiteral("[app] closing on signal ") + QString::number(signal);
    QTimer::singleShot(m_maxWait, this, [] {
        qWarning().noquote() << QStringLiteral("[app] the window did not close in time: quitting");
        QCoreApplication::quit();
    });
    if (!m_window) {
        QCoreApplication::quit();
        return;
    }
    // Other top-level windows (a dictionary, a print preview) would keep the process alive after the main one.
    connect(m_window, &RootWindow::closed, this, [] { QCoreApplication::quit(); });
    // Held by a screen (the workspace), this only asks it: the screen closes the window once its work is safe.
    if (m_window->close())
        QCoreApplication::quit();
}

} // namespace app
