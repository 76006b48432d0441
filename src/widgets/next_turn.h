#pragma once
// Work left for a later turn of the window's thread: a page made in parts, so that no turn holds the window long.
// A call posted with no delay runs in the same pass of the event loop as what is already due (and a zero timer
// fires with the timers already expired), so together they would still be one turn; a timer of one millisecond
// lets that pass, with the painting and input it brings, end first.

#include <QObject>
#include <QTimer>
#include <utility>

namespace widgets {

template <class Work> void inNextTurn(QObject* context, Work work)
{
    QTimer::singleShot(1, Qt::PreciseTimer, context, std::move(work));
}

} // namespace widgets
