#pragma once

class QScrollArea;

namespace widgets {

// A control inside the area that takes the focus is scrolled into sight, however the focus came: the toolkit
// scrolls only for Tab between controls already inside the area, not for Tab coming in from outside it (from
// the buttons under a form, or round a dialog's ring back to its first field).
void keepFocusInSight(QScrollArea* area);

} // namespace widgets
