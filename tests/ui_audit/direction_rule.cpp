#include "ui_audit/audit_rules.h"

#include "utils/text_direction.h"
#include "widgets/ai/ai_formatted_text.h"
#include "widgets/reading_direction.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

namespace uiaudit {

namespace {

bool pinnedLeft(Qt::Alignment alignment)
{
    return (alignment & Qt::AlignAbsolute) && (alignment & Qt::AlignLeft);
}

// The first paragraph laid out against its first strong letter, described; empty when there is none. A
// placeholder of a message wording ("{patientName}") is no word of the text: the letters after it decide.
QString paragraphAgainstItsLetters(const QTextDocument* document)
{
    static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z]+\\}"));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        text.remove(placeholder);
        if (!utils::hasStrongLetter(text))
            continue;
        const Qt::LayoutDirection wants = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        if (block.textDirection() != wants)
            return QStringLiteral("\"%1\" laid out %2")
                .arg(text.left(30),
                    wants == Qt::RightToLeft ? QStringLiteral("left to right") : QStringLiteral("right to left"));
    }
    return {};
}

void checkDocument(QWidget* field, const QTextDocument* document, QList<Fault>& faults)
{
    const QTextOption option = document->defaultTextOption();
    if (option.textDirection() == Qt::LeftToRight || pinnedLeft(option.alignment())) {
        faults.append({ FaultKind::wrongDirection, describe(field),
            QStringLiteral("the text field lays its paragraphs out left to right") });
        return;
    }
    // An empty paragraph (the field before anything is typed) starts at the interface's side.
    const QTextBlock first = document->begin();
    if (document->isEmpty() && first.textDirection() != Qt::RightToLeft) {
        faults.append(
            { FaultKind::wrongDirection, describe(field), QStringLiteral("the empty field starts at the left") });
        return;
    }
    const QString against = paragraphAgainstItsLetters(document);
    if (!against.isEmpty())
        faults.append({ FaultKind::wrongDirection, describe(field), against });
}

} // namespace

bool inLeftToRightField(const QWidget* w)
{
    for (const QWidget* p = w; p && !p->isWindow(); p = p->parentWidget())
        if (p->property(widgets::kLeftToRightFieldProperty).isValid())
            return true;
    return false;
}

// A field of a right-to-left screen starts at the right: an empty paragraph and a paragraph opened by an
// Arabic-script letter read right to left, one opened by a Latin letter left to right.
void checkFieldDirection(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    if (!scope.rightToLeft || inLeftToRightField(w))
        return;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (pinnedLeft(line->alignment()))
            faults.append(
                { FaultKind::wrongDirection, describe(w), QStringLiteral("the field keeps its text at the left") });
    } else if (auto* edit = qobject_cast<QTextEdit*>(w)) {
        if (!edit->isReadOnly() || !edit->toPlainText().isEmpty())
            checkDocument(w, edit->document(), faults);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        checkDocument(w, plain->document(), faults);
    }
}

// A paragraph takes its direction from its first strong letter: an English answer in a right-to-left bubble
// would put its full stop at the start of the line.
void checkParagraphDirection(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    auto* answer = qobject_cast<widgets::AiFormattedText*>(w);
    if (!scope.rightToLeft || !answer)
        return;
    const QString against = paragraphAgainstItsLetters(answer->document());
    if (!against.isEmpty())
        faults.append({ FaultKind::wrongDirection, describe(w), against });
}

} // namespace uiaudit
