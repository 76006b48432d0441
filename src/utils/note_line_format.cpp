/*
 * Edits a text field's value in place: list marks, indentation, letter case and insertions. Line
 * operations go through rewriteLines, which widens the selection to whole lines, passes them to a
 * transform and writes the result back with a new selection. The case operations go through
 * rewriteSelected, which touches only the selected characters when there are any. Both start with
 * selectionOf, so that later steps work with ordered offsets inside the text. stripMark serves the
 * toggles and lineContent alike.
 */
#include "utils/note_line_format.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <functional>

namespace utils {

namespace {

// Whitespace as the editor's patterns mean it: ASCII whitespace and the Unicode space characters.
#define NOTE_WS "[\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"

// Whitespace after the mark is required here and in the other mark patterns, so "-5" and "2.5" at
// a line's start stay plain text.
const QRegularExpression& bulleted()
{
    static const QRegularExpression re(QStringLiteral("^" NOTE_WS "*[•\\-\\*]" NOTE_WS "+"));
    return re;
}

const QRegularExpression& numbered()
{
    static const QRegularExpression re(QStringLiteral("^" NOTE_WS "*[0-9]+[.)]" NOTE_WS "+"));
    return re;
}

const QRegularExpression& anyMark()
{
    static const QRegularExpression re(
        QStringLiteral("^(" NOTE_WS "*)(?:[•\\-\\*]" NOTE_WS "+|[0-9]+[.)]" NOTE_WS "+)"));
    return re;
}

const QRegularExpression& leadingSpace()
{
    static const QRegularExpression re(QStringLiteral("^" NOTE_WS "*"));
    return re;
}

#undef NOTE_WS

const QString kBullet = QStringLiteral("• ");
// outdentLines removes this indent with a literal 2, so the two must change together.
const QString kIndent = QStringLiteral("  ");

struct Selection {
    int start;
    int end;
    bool valid; // both offsets were set
};

Selection selectionOf(const TextFieldValue& field)
{
    const int length = int(field.text.size());
    // One unset offset is enough to count as no selection; the end of the text then stands in, so
    // insertText appends and line operations take the last line.
    if (field.selectionStart < 0 || field.selectionEnd < 0)
        return {length, length, false};
    const int a = std::clamp(field.selectionStart, 0, length);
    const int b = std::clamp(field.selectionEnd, 0, length);
    return {std::min(a, b), std::max(a, b), true};
}

int lineStart(const QString& text, int offset)
{
    // Offset 0 is handled apart because lastIndexOf would take -1 as the last character and search
    // the whole text. With no break found, -1 + 1 gives 0.
    return offset == 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), offset - 1)) + 1;
}

int lineEnd(const QString& text, int offset)
{
    const qsizetype next = text.indexOf(QLatin1Char('\n'), offset);
    return next < 0 ? int(text.size()) : int(next);
}

bool isBlank(const QString& line)
{
    return line.trimmed().isEmpty();
}

// The caret keeps its distance from the end of its line.
int movedCaret(const QStringList& oldLines, const QStringList& newLines, int blockStart, int caret)
{
    int oldPos = blockStart;
    int newPos = blockStart;
    for (qsizetype i = 0; i < oldLines.size(); ++i) {
        const int oldEnd = oldPos + int(oldLines.at(i).size());
        const int newLength = int(newLines.at(i).size());
        if (oldEnd >= caret)
            return newPos + std::clamp(newLength - (oldEnd - caret), 0, newLength);
        oldPos = oldEnd + 1;
        newPos += newLength + 1;
    }
    return newPos - 1;
}

// The transform must return one line for each line it gets: movedCaret pairs old and new lines by
// index, and a differing count leaves the field untouched.
void rewriteLines(TextFieldValue& field, const std::function<QStringList(const QStringList&)>& transform)
{
    const Selection sel = selectionOf(field);
    const int blockStart = lineStart(field.text, sel.start);
    const int blockEnd = lineEnd(field.text, sel.end);
    const QString block = field.text.mid(blockStart, blockEnd - blockStart);
    const QStringList oldLines = block.split(QLatin1Char('\n'));
    const QStringList newLines = transform(oldLines);
    if (newLines.size() != oldLines.size())
        return;
    const QString joined = newLines.join(QLatin1Char('\n'));
    if (joined == block)
        return;
    field.text = field.text.left(blockStart) + joined + field.text.mid(blockEnd);
    // A real selection grows to the whole rewritten block, so repeating the operation acts on the
    // same lines.
    if (sel.valid && sel.start != sel.end) {
        field.selectionStart = blockStart;
        field.selectionEnd = blockStart + int(joined.size());
    } else {
        const int caret = movedCaret(oldLines, newLines, blockStart, sel.end);
        field.selectionStart = caret;
        field.selectionEnd = caret;
    }
}

QStringList eachLine(const QStringList& lines, const std::function<QString(const QString&)>& f)
{
    QStringList out;
    for (const QString& line : lines)
        out << f(line);
    return out;
}

void rewriteSelected(TextFieldValue& field, const std::function<QString(const QString&)>& transform)
{
    const Selection sel = selectionOf(field);
    // Without selected characters the caret's whole line changes case, and rewriteLines places the
    // caret.
    if (!sel.valid || sel.start == sel.end) {
        rewriteLines(field, [&](const QStringList& lines) { return eachLine(lines, transform); });
        return;
    }
    const QString selected = field.text.mid(sel.start, sel.end - sel.start);
    const QString result = transform(selected);
    if (result == selected)
        return;
    field.text = field.text.left(sel.start) + result + field.text.mid(sel.end);
    field.selectionStart = sel.start;
    // Measured on the result, since upper case can be longer: "ß" becomes "SS".
    field.selectionEnd = sel.start + int(result.size());
}

QString stripMark(const QString& line)
{
    const auto m = anyMark().match(line);
    // Group 1 keeps the indent, and only the mark with the whitespace after it goes: "  3) tea"
    // becomes "  tea".
    return m.hasMatch() ? m.captured(1) + line.mid(m.capturedLength(0)) : line;
}

QString markAfterIndent(const QString& line, const QString& mark)
{
    // Stripping first lets a new mark replace the old one: "  • tea" with "1. " gives "  1. tea".
    const QString stripped = stripMark(line);
    const int indent = int(leadingSpace().match(stripped).capturedLength(0));
    return stripped.left(indent) + mark + stripped.mid(indent);
}

// Bullets and numbers toggle alike: remove the marks when every text line has one, else mark every text
// line (and a lone line even when blank), replacing marks of the other kind.
QStringList toggleMarks(const QStringList& lines, const QRegularExpression& carried,
                        const std::function<QString(int)>& markFor)
{
    bool anyText = false;
    bool allCarry = true;
    for (const QString& line : lines) {
        if (isBlank(line))
            continue;
        anyText = true;
        allCarry = allCarry && carried.match(line).hasMatch();
    }
    // Blank lines leave allCarry true, so without anyText a lone blank line would count as marked
    // and never receive a mark.
    const bool remove = anyText && allCarry;
    QStringList out;
    // Advances on marked lines only: "a", "", "b" become "1. a", "", "2. b".
    int counter = 0;
    for (const QString& line : lines) {
        const bool marked = !isBlank(line) || lines.size() == 1;
        if (!marked)
            out << line;
        else if (remove)
            out << stripMark(line);
        else
            out << markAfterIndent(line, markFor(++counter));
    }
    return out;
}

} // namespace

QString lineContent(const QString& line)
{
    const QString text = stripMark(line).trimmed();
    const bool saysSomething = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    return saysSomething ? text : QString();
}

void insertText(TextFieldValue& field, const QString& text)
{
    const Selection sel = selectionOf(field);
    field.text = field.text.left(sel.start) + text + field.text.mid(sel.end);
    field.selectionStart = field.selectionEnd = sel.start + int(text.size());
}

void insertLine(TextFieldValue& field, const QString& line)
{
    const Selection sel = selectionOf(field);
    const QString before = field.text.left(sel.start);
    insertText(field, !before.isEmpty() && !before.endsWith(QLatin1Char('\n')) ? QLatin1Char('\n') + line : line);
}

void toUpperCase(TextFieldValue& field)
{
    rewriteSelected(field, [](const QString& s) { return s.toUpper(); });
}

void toLowerCase(TextFieldValue& field)
{
    rewriteSelected(field, [](const QString& s) { return s.toLower(); });
}

void indentLines(TextFieldValue& field)
{
    rewriteLines(field, [](const QStringList& lines) {
        return eachLine(lines, [](const QString& line) { return isBlank(line) ? line : kIndent + line; });
    });
}

void outdentLines(TextFieldValue& field)
{
    rewriteLines(field, [](const QStringList& lines) {
        return eachLine(lines, [](const QString& line) {
            // Tested first, else a full indent would lose only one blank.
            if (line.startsWith(kIndent))
                return line.mid(2);
            if (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t')))
                return line.mid(1);
            return line;
        });
    });
}

void toggleBullets(TextFieldValue& field)
{
    rewriteLines(field, [](const QStringList& lines) {
        return toggleMarks(lines, bulleted(), [](int) { return kBullet; });
    });
}

void toggleNumbers(TextFieldValue& field)
{
    rewriteLines(field, [](const QStringList& lines) {
        // toggleMarks strips old numbers before adding these, so "3. a", "b" becomes "1. a", "2.
        // b".
        return toggleMarks(lines, numbered(), [](int n) { return QString::number(n) + QStringLiteral(". "); });
    });
}

} // namespace utils
