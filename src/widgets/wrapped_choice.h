#pragma once

class QAbstractButton;
class QLabel;
class QString;
class QWidget;

namespace widgets {

// A radio button or check box whose words wrap: the button keeps its mark (and the keys: Space, the arrows of
// its group, its accessible name), its words stand beside it in a wrapped label, and a click on the words is a
// click on the button. A long choice then fits a narrow dialog instead of widening it. The row is answered;
// the button becomes its child.
QWidget* wrappedChoice(QAbstractButton* button, const QString& text, QWidget* parent);

// The wrapped words of a row made by wrappedChoice.
QLabel* wrappedChoiceLabel(const QWidget* row);

} // namespace widgets
