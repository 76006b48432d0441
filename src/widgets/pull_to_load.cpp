#include "widgets/pull_to_load.h"

#include "widgets/drag_scroll.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QObject>
#include <QScrollEvent>
#include <QScroller>
#include <QScrollerProperties>

namespace widgets {

namespace {

// Watches the scroller's events on the area's viewport: a pull past the top shows as an overshoot above it.
class PullWatcher : public QObject {
public:
    PullWatcher(QObject* parent, std::function<void()> load)
        : QObject(parent)
        , m_load(std::move(load))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Scroll) {
            const auto* scroll = static_cast<QScrollEvent*>(event);
            // Only a pull held by the hand counts: a quick flick springs past the top by its speed alone,
            // and that must not load.
            const bool held = QScroller::scroller(watched)->state() == QScroller::Dragging;
            if (held && scroll->overshootDistance().y() <= -kPullToLoadDistance)
                m_pulled = true;
            if (scroll->scrollState() == QScrollEvent::ScrollFinished) {
                const bool pulled = m_pulled;
                m_pulled = false;
                if (pulled && m_load)
                    m_load();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_load;
    bool m_pulled = false;
};

} // namespace

void enablePullToLoad(QAbstractScrollArea* area, std::function<void()> load)
{
    enableDragScroll(area);
    QScroller* scroller = QScroller::scroller(area->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    properties.setScrollMetric(
        QScrollerProperties::VerticalOvershootPolicy, QVariant::fromValue(QScrollerProperties::OvershootAlwaysOn));
    scroller->setScrollerProperties(properties);
    area->viewport()->installEventFilter(new PullWatcher(area, std::move(load)));
}

} // namespace widgets
