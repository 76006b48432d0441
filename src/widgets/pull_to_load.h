#pragma once

#include <functional>

class QAbstractScrollArea;

namespace widgets {

// Pulling the area's content down past its top (a drag with the mouse, a pen or a finger) and letting go
// calls load, as the refresh button beside it does. The area is drag-scrolled (enableDragScroll) and may be
// pulled even when all of it fits. The pull must be long enough not to be a click or a small slip.
void enablePullToLoad(QAbstractScrollArea* area, std::function<void()> load);

inline constexpr int kPullToLoadDistance = 60;

} // namespace widgets
