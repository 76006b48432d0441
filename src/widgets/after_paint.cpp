#include "widgets/after_paint.h"

#include "widgets/next_turn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QTimer>

namespace widgets {

namespace {

class PaintWaiter;

// The work that came due, run one piece a turn: the board's next tiles, the side panels and the small-space
// layout all wait for the same first paint, and run in one turn after it they held the window together.
QList<QPointer<PaintWaiter>>& dueWork()
{
    static QList<QPointer<PaintWaiter>> due;
    return due;
}

bool& dueRunQueued()
{
    static bool queued = false;
    return queued;
}

void runNextDue();

void queueDueRun()
{
    if (dueRunQueued())
        return;
    dueRunQueued() = true;
    // After the paint, not within it: the work's own changes would paint in the same turn.
    inNextTurn(QCoreApplication::instance(), [] { runNextDue(); });
}

class PaintWaiter : public QObject {
public:
    PaintWaiter(QWidget* widget, std::function<void()> work, int latestMs)
        : QObject(widget)
        , m_widget(widget)
        , m_work(std::move(work))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(latestMs, this, [this] { becomeDue(); });
    }

    void run()
    {
        std::function<void()> work = std::move(m_work);
        deleteLater();
        work();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            becomeDue();
        return false;
    }

private:
    void becomeDue()
    {
        if (m_due)
            return;
        m_due = true;
        if (m_widget)
            m_widget->removeEventFilter(this);
        dueWork().append(this);
        queueDueRun();
    }

    QPointer<QWidget> m_widget;
    std::function<void()> m_work;
    bool m_due = false;
};

void runNextDue()
{
    dueRunQueued() = false;
    QList<QPointer<PaintWaiter>>& due = dueWork();
    while (!due.isEmpty()) {
        // A waiter whose widget went is gone with it.
        if (QPointer<PaintWaiter> next = due.takeFirst()) {
            next->run();
            break;
        }
    }
    if (!due.isEmpty())
        queueDueRun();
}

} // namespace

void afterNextPaint(QWidget* widget, std::function<void()> work, int latestMs)
{
    new PaintWaiter(widget, std::move(work), latestMs);
}

} // namespace widgets
