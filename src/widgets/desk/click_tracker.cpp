#include "widgets/desk/click_tracker.h"

#include "utils/clock.h"

namespace widgets::desk {

bool ClickTracker::tap(const QString& id)
{
    const QDateTime now = utils::Clock::now();
    const bool isDouble = m_lastId && *m_lastId == id && m_lastAt && m_lastAt->msecsTo(now) < kDoubleTapMs;
    if (isDouble)
        m_lastId.reset();
    else
        m_lastId = id;
    m_lastAt = now;
    return isDouble;
}

void applyDeskTap(ClickTracker& tracker, const QString& id, const std::optional<QString>& selectedId,
                  const std::function<void(const QString&)>& onSelect,
                  const std::function<void(const QString&)>& onActivate)
{
    // The tracker is asked first: a selection callback may rebuild the page before the activation is known.
    const bool activate = tracker.tap(id);
    if ((!selectedId || *selectedId != id) && onSelect)
        onSelect(id);
    if (activate && onActivate)
        onActivate(id);
}

} // namespace widgets::desk
