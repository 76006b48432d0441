#pragma once

#include <QString>
#include <Qt>

class QWidget;

namespace widgets {

// Direction is decided here, one helper per kind of text, never by a widget's first letter.

// The text for a label of a right-to-left screen: a label lays its text out by the text's own first letters,
// so a patient or procedure name in Latin letters would otherwise stand at the wrong edge.
QString inReadingDirection(const QString& text, Qt::LayoutDirection direction);

// The kinds of field that read left to right in every language: a right-to-left layout would show 09:00 as
// 00:09, reverse a phone number or a code, and put an amount's currency before its digits.
// A chart: a diagram that reads the same in every language (the tooth chart's tooth 18 stays at the left end).
// A wording: a text written in a left-to-right language whatever the screen's (an English message wording).
enum class LtrField { time, date, phone, amount, code, chart, wording };

// Makes the field left to right whatever the screen's direction, and marks it as one of the fields that are
// meant to be so (the layout audit flags any other left-to-right widget in a right-to-left screen).
void makeLeftToRightField(QWidget* field, LtrField kind);

// The marks a widget carries for the layout audit.
inline constexpr const char* kLeftToRightFieldProperty = "leftToRightField";
// Set by a widget that paints its own text while the text had to be cut with an ellipsis.
inline constexpr const char* kTextElidedProperty = "textElided";
// Set by a widget that paints its own text while a text its design shows whole had to be cut.
inline constexpr const char* kTextCutProperty = "textCut";

} // namespace widgets
