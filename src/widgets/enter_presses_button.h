#pragma once

class QWidget;

namespace widgets {

// Enter on a button reached with Tab presses it, as Space does. The toolkit presses a push button on Enter only
// where it may be a dialog's default; elsewhere (a page's buttons, links, tool buttons, a dialog's Cancel) Enter
// did nothing or pressed the dialog's default instead of the button with the focus. Push buttons the toolkit
// presses itself keep its way; check boxes and radio buttons are left alone. The application's style calls it for every
// widget it polishes.
void letEnterPressButton(QWidget* widget);

} // namespace widgets
