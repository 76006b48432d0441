#pragma once

class QAbstractItemView;

namespace widgets {

// A list or table that is a Tab stop shows a frame in the primary colour while it has the focus; the toolkit's
// views, styled without a border, show nothing. The transparent frame without the focus keeps the rows where
// they are when the focus comes.
void showViewFocusFrame(QAbstractItemView* view);

} // namespace widgets
