#include "widgets/after_paint.h"

#include "widgets/next_turn.h"

#include <QEvent>
#include <QTimer>

namespace widgets {

namespace {

class PaintWaiter : public QObject {
public:
    PaintWaiter(QWidget* widget, std::function<void()> work, int latestMs)
        : QObject(widget)
        , m_widget(widget)
        , m_work(std::move(work))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(latestMs, this, [this] { done(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // After the paint, not within it: the work's own changes would paint in the same turn.
            inNextTurn(this, [this] { done(); });
        }
        return false;
    }

private:
    void done()
    {
        if (m_ran)
            return;
        m_ran = true;
        if (m_widget)
            m_widget->removeEventFilter(this);
        std::function<void()> work = std::move(m_work);
        deleteLater();
        work();
    }

    QPointer<QWidget> m_widget;
    std::function<void()> m_work;
    bool m_painted = false;
    bool m_ran = false;
};

} // namespace

void afterNextPaint(QWidget* widget, std::function<void()> work, int latestMs)
{
    new PaintWaiter(widget, std::move(work), latestMs);
}

} // namespace widgets
