#pragma once
// Work for after a widget's next paint: a page shows what matters first, and what can wait comes in a turn
// of its own once that is on the screen.

#include <QPointer>
#include <QWidget>
#include <functional>

namespace widgets {

// Runs work in a turn after the widget's next paint; a widget not painted within latestMs (hidden, or never
// shown) gets it then. Work that comes due together runs one piece a turn, in the order it came due. Nothing runs
// once the widget is gone.
void afterNextPaint(QWidget* widget, std::function<void()> work, int latestMs = 250);

} // namespace widgets
