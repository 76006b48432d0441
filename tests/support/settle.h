#pragma once

class QWidget;

namespace testing_support {

// Waits until the window has settled: a pass over the event queue finds nothing to do and leaves the visible
// widgets where they were, a few passes running. Everything a screen does once it shows runs on this thread (the
// embedded database answers through the event queue, layouts are posted events), so this is the state a picture
// or a measure of the window needs. Answers false when the window was still changing after mostMs.
bool settle(const QWidget* window, int mostMs = 3000);
// Runs what the event queue holds until it is empty (bounded); answers whether anything ran.
bool drainEvents();

} // namespace testing_support
