#include "ui_audit/audit_rules.h"

#include "services/treatments/treatment_service.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocumentFragment>

namespace uiaudit {

namespace {

// Latin words that belong in a right-to-left screen: names of products and services, units and currency codes,
// file kinds, and what the audit's clinic typed in Latin letters itself (an allergy, a lab test's name).
const QSet<QString>& allowedWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const char* w : { // products and services
                 "orvane", "brenvik", "halvex", "whatsapp", "viber", "telegram", "ai",
                 // units, currencies, file kinds
                 "mmhg", "mg", "ml", "kg", "cm", "mm", "bpm", "dl", "mmol", "iu", "bmi", "spo", "iqd", "usd", "eur",
                 "pdf", "json", "csv", "png", "jpg", "google", "gemini",
                 // the language buttons name English in English
                 "english", "en",
                 // typed by the audit's clinic: an allergy, lab tests, a procedure, medicines
                 "aspirin", "cbc", "zirconia", "crown", "root", "canal", "treatment", "amoxicillin", "ibuprofen" })
            set.insert(QString::fromLatin1(w));
        return set;
    }();
    return words;
}

// A run of characters that reads as a code rather than a word: with digits, an address, a path, a file name.
bool isCode(const QString& chunk)
{
    static const QRegularExpression codeMarks(QStringLiteral("[0-9@/\\\\:_.]|[A-Za-z]-[A-Za-z0-9]"));
    return chunk.contains(codeMarks);
}

QStringList latinWords(const QString& text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+"));
    QStringList found;
    for (const QString& chunk : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (isCode(chunk))
            continue;
        for (auto it = word.globalMatch(chunk); it.hasNext();) {
            const QString w = it.next().captured();
            // One letter is a code (a blood group, a tooth surface); x's are a mask ("07xx xxx xxxx").
            static const QRegularExpression mask(QStringLiteral("^x+$"));
            if (w.size() > 1 && !w.contains(mask) && !allowedWords().contains(w.toLower()))
                found << w;
        }
    }
    return found;
}

// The program's built-in dental procedures carry English names only; a clinic gives them its own names in the
// catalogue. A text that is such a name (shortened, or followed by its price) is the clinic's stored name.
bool isBuiltInProcedureName(const QString& text)
{
    QString name = text.section(QChar(0x2066), 0, 0).trimmed();
    bool shortened = false;
    for (const QString& ellipsis : { QStringLiteral("..."), QStringLiteral("\u2026") }) {
        if (name.endsWith(ellipsis)) {
            name = name.chopped(ellipsis.size()).trimmed();
            shortened = true;
        }
    }
    if (name.isEmpty())
        return false;
    for (const models::DentalProcedure& p : services::TreatmentService::builtInProcedures()) {
        if (shortened ? p.name.startsWith(name) : p.name == name)
            return true;
    }
    return false;
}

QString shownText(const QWidget* w)
{
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
            return QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    return {};
}

} // namespace

// A stored value shown as it is stored ("male", "SCHEDULED") or a toolkit's English ("PM") in an Arabic or
// Kurdish screen: a person who reads no English cannot read it.
void checkLatinWords(QWidget* w, const RuleScope& scope, QList<Fault>& faults)
{
    if (!scope.rightToLeft || inLeftToRightField(w))
        return;
    const QString text = shownText(w);
    if (text.isEmpty())
        return;
    const QStringList words = latinWords(text);
    if (!words.isEmpty() && !isBuiltInProcedureName(text))
        faults.append(
            { FaultKind::latinText, describe(w), QStringLiteral("Latin: %1").arg(words.join(QLatin1Char(' '))) });
}

// The title the window manager shows over the window (and the task bar beside the others): in the
// interface's language like the rest; product names pass. (An English window's title in Arabic letters is a
// patient's name as it was written: the sheets of one patient are titled so.)
void checkWindowTitle(QWidget* window, const RuleScope& scope, QList<Fault>& faults)
{
    const QString title = window->windowTitle();
    if (!scope.rightToLeft || title.isEmpty())
        return;
    if (const QStringList words = latinWords(title); !words.isEmpty())
        faults.append({ FaultKind::foreignTitle, describe(window),
            QStringLiteral("the title \"%1\" has %2").arg(title, words.join(QLatin1Char(' '))) });
}

} // namespace uiaudit
