#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace utils {
struct NumberRule;
}

namespace widgets {

// Makes a line edit a field that takes a number under rule: a number keyboard, and the marks the input audit
// finds it by: its label (which refusal messages name), the rule, and the object name of the button that saves
// it (found in the field's window).
void markNumberField(QLineEdit* field, const QString& label, const utils::NumberRule& rule, const QString& saveButton);

// The red line under a number field that says why the field refuses its text; hidden until there is a message.
QLabel* refusalLabel(QWidget* parent, const QString& objectName);
// Shows message on the line, or hides it for an empty message.
void showRefusal(QLabel* label, const QString& message);

} // namespace widgets
