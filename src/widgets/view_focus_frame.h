#pragma once

class QAbstractScrollArea;

namespace widgets {

// A list, table or scrolling page that is a Tab stop shows a frame in the primary colour while it has the focus;
// the toolkit's views, styled without a border, show nothing. The transparent frame without the focus keeps the
// rows where they are when the focus comes.
void showViewFocusFrame(QAbstractScrollArea* view);

} // namespace widgets
