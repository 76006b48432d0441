#pragma once

class QWidget;

namespace widgets {

// A multi-line text field (QTextEdit, QPlainTextEdit) of a right-to-left screen starts at the right: while its
// text holds no letter of a script (nothing typed yet, only digits), its paragraphs take the field's own
// direction; once a letter is typed, each paragraph reads in the direction of its first letter. (The toolkit
// would start an empty field by the keyboard's direction, at the left with an English keyboard.)
//
// The application's style calls it for every field it polishes, so no screen has to. A field whose code sets
// the document's direction or pins its alignment itself keeps its own choice: this leaves it alone.
void followFieldDirection(QWidget* field);

} // namespace widgets
