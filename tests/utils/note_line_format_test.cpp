/*
 * Checks text-field operations by table: each row names an operation and writes the field before
 * and after as marked-up strings. parse turns the first string into a TextFieldValue, the
 * operations map supplies the function that changes it in place, and show turns the result back
 * into marks for comparison. Because show draws a reversed selection like a forward one and leaves
 * out a start below zero, the two slots after the table compare text and offsets directly.
 */
#include "support/test_registry.h"
#include "utils/note_line_format.h"

#include <QTest>
#include <functional>

using namespace utils;

namespace {

// Field values written inline: "|" is the caret, "[" and "]" the ends of a selected range, and a text
// without any of them is a field without a selection.
TextFieldValue parse(QString s)
{
    TextFieldValue f;
    const qsizetype caret = s.indexOf('|');
    if (caret >= 0) {
        s.remove(caret, 1);
        f.selectionStart = f.selectionEnd = int(caret);
    } else if (s.contains('[')) {
        // The opening bracket goes first, so the closing one is then found at its offset in the
        // bare text: "a\n[bc]d" gives 2 and, once "[" is gone, 4.
        f.selectionStart = int(s.indexOf('['));
        s.remove(f.selectionStart, 1);
        f.selectionEnd = int(s.indexOf(']'));
        s.remove(f.selectionEnd, 1);
    }
    f.text = s;
    return f;
}

QString show(const TextFieldValue& f)
{
    QString s = f.text;
    if (f.selectionStart < 0)
        return s;
    if (f.selectionStart == f.selectionEnd)
        return s.insert(f.selectionStart, '|');
    // The higher offset is marked first, since an insertion at the lower one would shift it: 1 and
    // 3 in "abcd" give "abc]d", then "a[bc]d".
    s.insert(std::max(f.selectionStart, f.selectionEnd), ']');
    return s.insert(std::min(f.selectionStart, f.selectionEnd), '[');
}

using Operation = std::function<void(TextFieldValue&)>;
const QMap<QString, Operation>& operations()
{
    // Looking up a name that is not here with value() yields an empty function, and calling that
    // throws std::bad_function_call, so a new op in the table needs its entry.
    static const QMap<QString, Operation> ops{
        {"upper", toUpperCase},
        {"lower", toLowerCase},
        {"indent", indentLines},
        {"outdent", outdentLines},
        {"bullets", toggleBullets},
        {"numbers", toggleNumbers},
        {"line", [](TextFieldValue& f) { insertLine(f, "——"); }},
        {"text", [](TextFieldValue& f) { insertText(f, "03/05/2024"); }},
    };
    return ops;
}

} // namespace

class NoteLineFormatTest : public QObject {
    Q_OBJECT
private slots:
    void operations_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("line at start") << "line" << "|abc" << "——|abc";
        QTest::newRow("line after break") << "line" << "ab\n|cd" << "ab\n——|cd";
        QTest::newRow("line mid-line") << "line" << "ab|cd" << "ab\n——|cd";
        QTest::newRow("line replaces selection") << "line" << "a\n[bc]d" << "a\n——|d";
        QTest::newRow("text without selection appends") << "text" << "Seen on " << "Seen on 03/05/2024|";

        QTest::newRow("upper range stays selected") << "upper" << "ab [cd] ef" << "ab [CD] ef";
        QTest::newRow("upper caret whole line") << "upper" << "one\ntw|o\nthree" << "one\nTW|O\nthree";
        QTest::newRow("upper unchanged range") << "upper" << "[AB]c" << "[AB]c";
        // Without a selection the last line is the target, and the caret ends up behind it.
        QTest::newRow("lower no selection: last line") << "lower" << "ONE\nTWO" << "ONE\ntwo|";

        QTest::newRow("bullets remove from all, blank kept") << "bullets" << "[• a\n\n- b]" << "[a\n\nb]";
        QTest::newRow("bullets with caret touch its line only") << "bullets" << "• a|\n\n- b" << "a|\n\n- b";
        // One text line without a mark is enough for adding, and the line that has its bullet does
        // not get a second.
        QTest::newRow("bullets add to text lines only") << "bullets" << "[• a\n\nb]" << "[• a\n\n• b]";
        QTest::newRow("bullets on lone blank line") << "bullets" << "  |" << "  • |";
        QTest::newRow("bullets replace number, keep indent") << "bullets" << "  1. a|" << "  • a|";
        QTest::newRow("bullets move caret right") << "bullets" << "ab|c" << "• ab|c";
        QTest::newRow("numbers count text lines") << "numbers" << "[a\n\nb]" << "[1. a\n\n2. b]";
        QTest::newRow("numbers removed again") << "numbers" << "[1. a\n\n2. b]" << "[a\n\nb]";
        QTest::newRow("numbers replace bullets") << "numbers" << "[• a\n* b]" << "[1. a\n2. b]";
        QTest::newRow("Arabic-Indic digits are no mark") << "numbers" << QString::fromUtf8("١. a|")
                                                         << QString::fromUtf8("1. ١. a|");
        QTest::newRow("selection ending after break takes next line") << "indent" << "[a\n]b\nc" << "[  a\n  b]\nc";

        QTest::newRow("indent skips blank lines") << "indent" << "[a\n \nb]" << "[  a\n \n  b]";
        QTest::newRow("outdent two spaces at most") << "outdent" << "    a|" << "  a|";
        QTest::newRow("outdent one space or tab") << "outdent" << "[ a\n\tb\nc]" << "[a\nb\nc]";
        QTest::newRow("outdent changes nothing") << "outdent" << "a[b]c" << "a[b]c";
    }
    void operations()
    {
        QFETCH(QString, op);
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The leading :: below is needed: inside the class the plain name would find this slot and
        // not the map function.
        TextFieldValue field = parse(before);
        ::operations().value(op)(field);
        QCOMPARE(show(field), after);
    }

    void reversedAndOutOfRangeOffsets()
    {
        TextFieldValue field{"abcd", 3, 1};
        // Offsets 3 and 1 span "bc" just as 1 and 3 would; "XY" replaces it and the caret lands at
        // 1 + 2 = 3.
        insertText(field, "XY");
        QCOMPARE(field, (TextFieldValue{"aXYd", 3, 3}));
        field = {"ab", 0, 99};
        toUpperCase(field);
        QCOMPARE(field, (TextFieldValue{"AB", 0, 2}));
        field = {"ab", -1, 1};
        // A negative start means no selection even with an end of 1, so the text is appended.
        insertText(field, "!");
        QCOMPARE(field, (TextFieldValue{"ab!", 3, 3}));
    }

    void caretInSurrogatePairText()
    {
        // Offsets are UTF-16 units: a caret after an emoji sits two units past its start.
        TextFieldValue field{QString::fromUtf8("😀x"), 2, 2};
        toggleBullets(field);
        QCOMPARE(field.text, QString::fromUtf8("• 😀x"));
        // Two units for the emoji plus two for the bullet and its space make 4.
        QCOMPARE(field.selectionStart, 4);
    }
};

ORVANE_TEST(NoteLineFormatTest)
#include "note_line_format_test.moc"
