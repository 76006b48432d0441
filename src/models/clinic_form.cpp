/*
 * Cleans clinic-defined forms read from stored maps or JSON text, writes them back in both shapes,
 * and turns filled-in answers into plain text. Reading runs from ClinicForm::fromJson through
 * ClinicForm::fromMap to FormSection::fromMap, dropping unusable entries on the way. Answers are
 * tied to labels by position alone: the key builders number sections, fields, rows, columns and
 * options from zero, and renderLines looks answers up by the same numbers. Reordering or removing
 * entries therefore changes which label an existing answer appears under.
 */
#include "models/clinic_form.h"

#include "models/record_lists.h"
#include "models/record_mapping.h"

#include <QRegularExpression>

namespace models {

namespace {

constexpr int kMaxLabelLength = 120;
constexpr int kMaxLabels = 40;
constexpr int kMaxSections = 30;

const QString kClinicFormId = QStringLiteral("id");
const QString kClinicFormName = QStringLiteral("name");
const QString kSections = QStringLiteral("sections");
const QString kKind = QStringLiteral("kind");
const QString kClinicFormTitle = QStringLiteral("title");
const QString kFields = QStringLiteral("fields");
const QString kColumns = QStringLiteral("columns");
const QString kRows = QStringLiteral("rows");
const QString kOptions = QStringLiteral("options");
const QString kMultiple = QStringLiteral("multiple");

constexpr EnumWire<FormSectionKind> kKinds[] = {
    {FormSectionKind::fields, "fields"},
    {FormSectionKind::table, "table"},
    {FormSectionKind::checklist, "checklist"},
    {FormSectionKind::text, "text"},
};

// Not a text counts as empty; trimmed, every run of whitespace made one space.
QString clean(const cloud::Value& v)
{
    return v.isString() ? v.toString().simplified() : QString();
}

// Cleans first, then cuts to the length limit; the second trim removes a space the cut may leave
// at the end.
QString label(const cloud::Value& v)
{
    const QString t = clean(v);
    return t.size() > kMaxLabelLength ? t.left(kMaxLabelLength).trimmed() : t;
}

// Skipped blanks do not count towards the limit of 40; kept ones do, because a row's position is
// part of its cell keys.
QStringList labels(const cloud::Value& v, bool keepBlanks)
{
    QStringList out;
    if (!v.isArray())
        return out;
    for (const cloud::Value& e : v.toList()) {
        if (out.size() >= kMaxLabels)
            break;
        const QString l = label(e);
        if (l.isEmpty() && !keepBlanks)
            continue;
        out << l;
    }
    // Trailing blanks go even when blanks are kept: "A", "", "B", "" becomes "A", "", "B", and a
    // list of blanks alone becomes empty.
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

QString answer(const FormAnswers& answers, const QString& key)
{
    return answers.value(key).trimmed();
}

const QStringList& jsonKeyOrder()
{
    static const QStringList order{kClinicFormId, kClinicFormName, kSections, kKind, kClinicFormTitle, kFields, kColumns, kRows, kOptions,
                                   kMultiple};
    return order;
}

} // namespace

// ---- sections ---------------------------------------------------------------------------------------------

std::optional<FormSection> FormSection::fromMap(const cloud::Value& value)
{
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap m = value.toMap();
    // Matched after trimming and lower-casing, so " Table " still reads as a table.
    const auto kind = enumFromWireOpt(clean(m.value(kKind)).toLower(), kKinds);
    if (!kind)
        return std::nullopt;
    FormSection s;
    s.kind = *kind;
    s.title = label(m.value(kClinicFormTitle));
    s.fields = labels(m.value(kFields), false);
    s.columns = labels(m.value(kColumns), false);
    s.rows = labels(m.value(kRows), true);
    s.options = labels(m.value(kOptions), false);
    s.multiple = readTrueFlag(m, kMultiple);
    // A table without rows is valid because tableRows() supplies one, and a text section needs no
    // labels at all.
    const bool valid = (s.kind == FormSectionKind::fields && !s.fields.isEmpty())
        || (s.kind == FormSectionKind::table && !s.columns.isEmpty())
        || (s.kind == FormSectionKind::checklist && !s.options.isEmpty()) || s.kind == FormSectionKind::text;
    return valid ? std::optional<FormSection>(s) : std::nullopt;
}

cloud::ValueMap FormSection::toMap() const
{
    cloud::ValueMap m{{kKind, enumToWire(kind, kKinds)}};
    putSparse(m, kClinicFormTitle, title);
    putSparse(m, kFields, fields);
    putSparse(m, kColumns, columns);
    putSparse(m, kRows, rows);
    putSparse(m, kOptions, options);
    putSparseFlag(m, kMultiple, multiple);
    return m;
}

QStringList FormSection::tableRows() const
{
    return rows.isEmpty() ? QStringList{QString()} : rows;
}

QString FormSection::fieldKey(int section, int field)
{
    return QStringLiteral("s%1f%2").arg(section).arg(field);
}

QString FormSection::cellKey(int section, int row, int column)
{
    return QStringLiteral("s%1r%2c%3").arg(section).arg(row).arg(column);
}

QString FormSection::optionKey(int section, int option)
{
    return QStringLiteral("s%1o%2").arg(section).arg(option);
}

QString FormSection::textKey(int section)
{
    return QStringLiteral("s%1t").arg(section);
}

// The index i must be this section's position in the form, as it is part of each answer key.
// Unanswered items give no line, so an untouched section returns an empty list.
QStringList FormSection::renderLines(int i, const FormAnswers& answers) const
{
    QStringList lines;
    switch (kind) {
    case FormSectionKind::fields:
        for (int j = 0; j < fields.size(); ++j) {
            const QString a = answer(answers, fieldKey(i, j));
            if (!a.isEmpty())
                lines << fields.at(j) + QStringLiteral(": ") + a;
        }
        break;
    case FormSectionKind::table: {
        const QStringList rowLabels = tableRows();
        for (int r = 0; r < rowLabels.size(); ++r) {
            for (int c = 0; c < columns.size(); ++c) {
                const QString a = answer(answers, cellKey(i, r, c));
                if (a.isEmpty())
                    continue;
                const QString cell = columns.at(c) + QStringLiteral(": ") + a;
                // Row "Left", column "Size" and answer "3" give "Left - Size: 3"; with a blank row
                // label the line is just "Size: 3".
                lines << (rowLabels.at(r).isEmpty() ? cell : rowLabels.at(r) + QStringLiteral(" - ") + cell);
            }
        }
        break;
    }
    case FormSectionKind::checklist:
        for (int j = 0; j < options.size(); ++j) {
            // Only "1", after trimming, counts as ticked. The multiple flag is not consulted, so
            // each option stored that way is printed.
            if (answer(answers, optionKey(i, j)) == QLatin1String("1"))
                lines << QStringLiteral("[x] ") + options.at(j);
        }
        break;
    case FormSectionKind::text: {
        const QString a = answer(answers, textKey(i));
        // answer() has already trimmed the outer blank lines; those inside the text stay as empty
        // lines.
        if (!a.isEmpty())
            lines = a.split(QLatin1Char('\n'));
        break;
    }
    }
    return lines;
}

// ---- forms ------------------------------------------------------------------------------------------------

std::optional<ClinicForm> ClinicForm::fromMap(const cloud::Value& value)
{
    if (!value.isMap())
        return std::nullopt;
    const cloud::ValueMap m = value.toMap();
    ClinicForm form;
    form.name = clean(m.value(kClinicFormName));
    if (form.name.isEmpty())
        return std::nullopt;
    for (const cloud::Value& e : readList(m, kSections)) {
        if (form.sections.size() >= kMaxSections)
            break;
        // Dropped sections do not count towards the limit, and later ones move up: if the second
        // of three entries is invalid, the third becomes section 1 and its keys start with "s1".
        if (const auto section = FormSection::fromMap(e))
            form.sections << *section;
    }
    if (form.sections.isEmpty())
        return std::nullopt;
    // After "form-" come 1 to 81 lower-case letters, digits or dashes, the first not a dash. An id
    // of another shape is replaced by one made from the name.
    static const QRegularExpression idPattern(QStringLiteral("^form-[a-z0-9][a-z0-9-]{0,80}$"));
    const QString id = clean(m.value(kClinicFormId));
    form.id = idPattern.match(id).hasMatch() ? id : idFor(form.name);
    return form;
}

std::optional<ClinicForm> ClinicForm::fromJson(const QString& text)
{
    const auto value = fromJsonText(text);
    if (!value)
        return std::nullopt;
    // fromMap throws when "sections" is present but not a list; catching it here keeps the promise
    // that bad text gives nothing.
    try {
        return fromMap(*value);
    } catch (const RecordTypeError&) {
        return std::nullopt;
    }
}

cloud::ValueMap ClinicForm::toMap() const
{
    return {{kClinicFormId, id}, {kClinicFormName, name}, {kSections, recordListValue(sections)}};
}

QString ClinicForm::toJson() const
{
    return toJsonText(toMap(), jsonKeyOrder(), 2);
}

// Each run of characters outside a-z and 0-9 becomes one dash, and dashes at the ends go: "Eye
// Exam (2)" gives "form-eye-exam-2". Names that differ only in such characters share an id.
QString ClinicForm::idFor(const QString& name)
{
    static const QRegularExpression outside(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression dashEnds(QStringLiteral("^-+|-+$"));
    const QString slug = name.toLower().replace(outside, QStringLiteral("-")).remove(dashEnds);
    if (!slug.isEmpty())
        return QStringLiteral("form-") + slug;
    // A name wholly in Arabic script leaves no slug, so the current time in milliseconds stands
    // in; calling again later gives a different id.
    return QStringLiteral("form-") + QString::number(QDateTime::currentMSecsSinceEpoch());
}

// Joins the sections in form order. One without lines is left out together with its title, so a
// form without answers gives an empty text.
QString ClinicForm::renderText(const FormAnswers& answers) const
{
    QStringList out;
    for (int i = 0; i < sections.size(); ++i) {
        const QStringList lines = sections.at(i).renderLines(i, answers);
        if (lines.isEmpty())
            continue;
        if (!sections.at(i).title.isEmpty())
            out << sections.at(i).title;
        out << lines;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace models
