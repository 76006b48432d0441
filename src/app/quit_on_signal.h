#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>

class QSocketNotifier;

namespace app {

class RootWindow;

// A session logout, `kill` or Ctrl+C (SIGTERM, SIGHUP, SIGINT) ends the process the way the window's close
// button does: the window's own close runs (a workspace saves every tab first), and the process ends once the
// window has closed, or after at most maxWait, since the system will not wait much longer before it kills.
// The handler only writes the signal's number into a socket; the event loop does the rest.
// One per process; the signals get their default handling back when it goes.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kMaxWait { 15000 };

    explicit QuitOnSignal(RootWindow* window, std::chrono::milliseconds maxWait = kMaxWait);
    ~QuitOnSignal() override;

    bool closing() const { return m_closing; }

private:
    void readSignals();
    void closeWindow(int signal);

    QPointer<RootWindow> m_window;
    std::chrono::milliseconds m_maxWait;
    QSocketNotifier* m_notifier = nullptr;
    bool m_closing = false;
};

} // namespace app
