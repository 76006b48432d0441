/*
 * Runs the event queue in passes and compares a hash of the visible widgets' places after each,
 * until three passes in a row ran nothing and moved nothing, or the time is up.
 */
#include "support/settle.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

namespace testing_support {

namespace {

constexpr int kStablePasses = 3;

// Covers the window's descendants, not the window's own geometry. Showing or hiding a widget
// changes the hash as well, since hidden ones are left out.
quint64 shapeOf(const QWidget* window)
{
    quint64 shape = 1469598103934665603ULL;
    const auto mix = [&shape](qint64 v) { shape = (shape ^ quint64(v)) * 1099511628211ULL; };
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        const QRect g = w->geometry();
        mix(g.x());
        mix(g.y());
        mix(g.width());
        mix(g.height());
    }
    return shape;
}

} // namespace

// Bounded: a screen that keeps posting is not waited on here but by the passes of settle.
bool drainEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    bool ran = false;
    for (int round = 0; round < 50 && dispatcher->processEvents(QEventLoop::AllEvents); ++round)
        ran = true;
    // Sent explicitly, so that widgets given to deleteLater() are gone before the next hash.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ran;
}

bool settle(const QWidget* window, int mostMs)
{
    QElapsedTimer clock;
    clock.start();
    quint64 last = shapeOf(window);
    int stable = 0;
    for (;;) {
        const bool ran = drainEvents();
        const quint64 now = shapeOf(window);
        // One event or one moved widget starts the count again from zero.
        stable = now == last && !ran ? stable + 1 : 0;
        last = now;
        if (stable >= kStablePasses)
            return true;
        if (clock.elapsed() >= mostMs)
            return false;
        // Short timers (the database's filling slices) come due between passes.
        QThread::msleep(1);
    }
}

} // namespace testing_support
