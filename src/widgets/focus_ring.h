#pragma once

class QWidget;

namespace widgets {

// Tab must always show where it went. A button whose style sheet (its own, or one of what it lies in) sets its
// border (a filled button in a colour of its own) replaces the theme's focus ring with it, and a list whose rows
// are drawn by the page shows nothing when the keys reach it. Such a control gets a ring of its own drawn over it
// while it has the focus: on a button a dark line at its edge and a light one inside, seen on any fill and any
// ground; on a list a frame in the primary colour round its current row (round the list while it has none in
// sight). A button whose sheets draw their own focus (a ":focus" rule) is left to them. The application's style
// calls it for every widget it polishes.
void showFocusRing(QWidget* widget);

} // namespace widgets
