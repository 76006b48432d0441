#pragma once

class QWidget;

namespace widgets {

// A scrolling frame (QScrollArea) is no Tab stop of its own: the toolkit makes it one, with no focus mark, so
// a person at the keys lands on "nothing" between two fields; the focus moving through its fields scrolls
// them into sight anyway. Item views and text fields, scrolling too, stay stops. A frame whose code chose
// another focus rule keeps it. The application's style calls it for every widget it polishes.
void keepScrollFrameOutOfTabOrder(QWidget* widget);

} // namespace widgets
