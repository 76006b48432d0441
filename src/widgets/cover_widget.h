#pragma once

class QWidget;

namespace widgets {

// Lays `cover` over the whole of `target` (its parent, or a window it sits on) now and after every resize of
// `target`, for as long as `cover` lives.
void keepCovering(QWidget* cover, QWidget* target);

} // namespace widgets
