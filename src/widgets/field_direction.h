#pragma once

class QWidget;

namespace widgets {

// A multi-line text field (QTextEdit, QPlainTextEdit) of a right-to-left screen starts at the right: while its
// text holds no letter of a script (nothing typed yet, only digits), its paragraphs take the field's own
// direction; once a letter is typed, each paragraph reads in the direction of its first letter. (The toolkit
// would start an empty field by the keyboard's direction, at the left with an English keyboard.)
//
// A one-line field (QLineEdit) of a right-to-left screen starts at the right too: while it holds no letter its
// alignment names the screen's side, and once a letter is typed its text stands at the start of its own
// direction as the toolkit places it.
//
// The application's style calls it for every field it polishes, so no screen has to. A field whose code sets
// the document's direction or pins its alignment itself (a one-line field: any alignment but the
// leading one) keeps its own choice: this leaves it alone.
void followFieldDirection(QWidget* field);

} // namespace widgets
