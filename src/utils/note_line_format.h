#pragma once
// Line operations of the note editor's text tab. Notes are plain text: lists, indentation and letter case
// are made by rewriting the lines of the text itself. Each operation reads a field's text and selection,
// computes both anew and sets them at once; one that would change nothing leaves the field alone.
// Offsets count UTF-16 code units, as the text field does.

#include <QString>

namespace utils {

// A text field's value. The selection runs between two offsets in either order; equal offsets are a
// caret; a negative offset means the field has no selection.
struct TextFieldValue {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;

    friend bool operator==(const TextFieldValue&, const TextFieldValue&) = default;
};

// Replaces the selection with the text; the caret goes after it.
void insertText(TextFieldValue& field, const QString& text);
// Inserts the line on a line of its own (a line break before it when the caret is inside a line).
void insertLine(TextFieldValue& field, const QString& line);
void toUpperCase(TextFieldValue& field);
void toLowerCase(TextFieldValue& field);
void indentLines(TextFieldValue& field);
void outdentLines(TextFieldValue& field);
void toggleBullets(TextFieldValue& field);
void toggleNumbers(TextFieldValue& field);

// What a line says, as the learned-lines dictionary keeps it: without its bullet or number mark and the blanks
// around it; empty for a line with no letter or digit (a separator line of dashes or rules).
QString lineContent(const QString& line);

} // namespace utils
