#pragma once

#include <QString>
#include <Qt>

namespace widgets {

// The text for a label of a right-to-left screen: a label lays its text out by the text's own first letters,
// so a patient or procedure name in Latin letters would otherwise stand at the wrong edge.
QString inReadingDirection(const QString& text, Qt::LayoutDirection direction);

} // namespace widgets
