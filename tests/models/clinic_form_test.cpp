/*
 * Checks the clinic's form templates: how sections and labels are cleaned, how a form gets its id,
 * how filled-in answers become text and how a form survives export to JSON. A section or form that
 * can't be used reads as no value. Answers are kept apart from the form and found by keys built
 * from positions, such as s0r1c0, so moving a section, row or column changes which answer belongs
 * to it.
 */
#include "models/clinic_form.h"
#include "models/record_mapping.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

namespace {
ValueMap textSection()
{
    // The smallest valid section: a text section needs only its kind. Tests use it where the
    // content doesn't matter.
    return {{"kind", "text"}};
}
// Labels count from 0, so labelList(45) runs from L0 to L44 and the last label left shows where a
// list was cut.
ValueList labelList(int n, const QString& prefix = QStringLiteral("L"))
{
    ValueList out;
    for (int i = 0; i < n; ++i)
        out << Value(prefix + QString::number(i));
    return out;
}
} // namespace

class ClinicFormTest : public QObject {
    Q_OBJECT
private slots:
    void sections_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("not a map") << Value("text") << false;
        // The kind is trimmed and its case ignored before it is compared.
        QTest::newRow("kind with blanks and capitals") << Value(ValueMap{{"kind", " Checklist "},
                                                                          {"options", ValueList{"a"}}})
                                                       << true;
        QTest::newRow("unknown kind") << Value(ValueMap{{"kind", "grid"}, {"fields", ValueList{"a"}}}) << false;
        QTest::newRow("table without columns") << Value(ValueMap{{"kind", "table"}, {"rows", ValueList{"a"}}})
                                               << false;
        // Neither a blank nor a number counts as a label, so the cleaned list is empty and the
        // section is refused.
        QTest::newRow("fields of blanks only") << Value(ValueMap{{"kind", "fields"}, {"fields", ValueList{" ", 5}}})
                                               << false;
        QTest::newRow("bare text section") << Value(textSection()) << true;
    }
    void sections()
    {
        QFETCH(Value, value);
        QFETCH(bool, valid);
        QCOMPARE(FormSection::fromMap(value).has_value(), valid);
    }

    void labelCleaning()
    {
        // Has 129 characters with a blank after the 119th. The expected 119 letters show that
        // shortening leaves no blank at the end.
        const QString longLabel = QString(119, QLatin1Char('a')) + QStringLiteral(" bcdefghij");
        const auto s = FormSection::fromMap(ValueMap{
            {"kind", "fields"}, {"title", Value(QStringLiteral("  Past \t history  "))},
            {"fields", labelList(45)}, {"columns", ValueList{longLabel}},
            {"rows", ValueList{"A", " ", "B", "", "  "}}, {"multiple", "true"}});
        QCOMPARE(s->title, QStringLiteral("Past history"));
        QCOMPARE(s->fields.size(), 40);
        QCOMPARE(s->fields.last(), QStringLiteral("L39"));
        QCOMPARE(s->columns.first(), QString(119, QLatin1Char('a')));
        // A blank row between named rows stays as an empty string, so later rows keep their
        // positions; blank rows at the end are dropped.
        QCOMPARE(s->rows, QStringList({"A", "", "B"}));
        QVERIFY(!s->multiple);
    }

    void forms_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("id"); // "" = no form
        QTest::newRow("blank name") << Value(ValueMap{{"name", "  "}, {"sections", ValueList{textSection()}}})
                                    << "";
        QTest::newRow("no valid section") << Value(ValueMap{{"name", "Intake"}, {"sections", ValueList{"x"}}}) << "";
        QTest::newRow("id kept") << Value(ValueMap{{"id", "form-intake"}, {"name", "X"},
                                                   {"sections", ValueList{textSection()}}})
                                 << "form-intake";
        // A stored id is kept only in the expected form. Otherwise it is made from the name: "Eye
        // exam!" is lowered, loses its mark and gets a hyphen for the blank.
        QTest::newRow("id with capitals replaced") << Value(ValueMap{{"id", "Form-Intake"}, {"name", "Eye exam!"},
                                                                     {"sections", ValueList{textSection()}}})
                                                   << "form-eye-exam";
        QTest::newRow("id without prefix replaced") << Value(ValueMap{{"id", "intake"}, {"name", " New  Intake "},
                                                                      {"sections", ValueList{textSection()}}})
                                                    << "form-new-intake";
    }
    void forms()
    {
        QFETCH(Value, value);
        QFETCH(QString, id);
        const auto form = ClinicForm::fromMap(value);
        QCOMPARE(form ? form->id : QString(), id);
    }

    void sectionsMustBeAList()
    {
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, ClinicForm::fromMap(ValueMap{{"name", "A"}, {"sections", "x"}}));
        // The same wrong type that makes fromMap throw gives no form here, as does JSON that
        // breaks off.
        QVERIFY(!ClinicForm::fromJson(R"({"name": "A", "sections": "x"})"));
        QVERIFY(!ClinicForm::fromJson(R"({"name": "A", "sections": [)"));
        ValueList many;
        for (int i = 0; i < 35; ++i)
            many << Value(textSection());
        // Sections beyond the thirtieth are dropped, and the form itself remains valid.
        QCOMPARE(ClinicForm::fromMap(ValueMap{{"name", "A"}, {"sections", many}})->sections.size(), 30);
    }

    void idWithoutLatinLetters()
    {
        const QString id = ClinicForm::idFor(QString::fromUtf8("فحص العين"));
        // The name leaves nothing to build an id from, so digits take its place; the test checks
        // only their pattern.
        QVERIFY(QRegularExpression("^form-\\d+$").match(id).hasMatch());
        QCOMPARE(ClinicForm::idFor("--Eye  exam--"), QStringLiteral("form-eye-exam"));
    }

    void rendering()
    {
        const auto table = *FormSection::fromMap(ValueMap{{"kind", "table"}, {"title", "Vision"},
                                                          {"rows", ValueList{"A", "B"}},
                                                          {"columns", ValueList{"X", "Y"}}});
        // Key s0r1c0 is section 0, row 1, column 0, hence row B and column X.
        QCOMPARE(table.renderLines(0, {{"s0r1c0", "5"}}), QStringList{"B - X: 5"});
        auto bare = table;
        bare.rows.clear();
        // A table without rows still answers under row 0, and its lines carry the column label
        // alone.
        QCOMPARE(bare.renderLines(0, {{"s0r0c0", "5"}}), QStringList{"X: 5"});

        const auto checks = *FormSection::fromMap(ValueMap{{"kind", "checklist"}, {"options", ValueList{"a", "b"}}});
        // An option is ticked when its trimmed answer is "1"; "true" doesn't tick it.
        QCOMPARE(checks.renderLines(1, {{"s1o0", " 1 "}, {"s1o1", "true"}}), QStringList{"[x] a"});
        QCOMPARE(FormSection::optionKey(1, 2), QStringLiteral("s1o2"));

        ClinicForm form;
        form.sections = {table, checks, *FormSection::fromMap(textSection())};
        // The table is section 0 and the text section 2. The checklist between them has no answers
        // and adds no line; the text loses its outer blanks but keeps its inner empty line.
        QCOMPARE(form.renderText({{"s0r0c1", "6/6"}, {"s2t", " line one\n\nline three "}}),
                 QStringLiteral("Vision\nA - Y: 6/6\nline one\n\nline three"));
        // Without answers even the title "Vision" is left out.
        QCOMPARE(form.renderText({}), QString());
    }

    void exportedJsonReadsBack()
    {
        const auto form = ClinicForm::fromMap(ValueMap{
            {"name", "Intake"},
            {"sections", ValueList{ValueMap{{"kind", "checklist"}, {"options", ValueList{"a"}}, {"multiple", true}},
                                   ValueMap{{"kind", "table"}, {"columns", ValueList{"c"}},
                                            {"rows", ValueList{"r", "", "s"}}}}}});
        const QString json = form->toJson();
        // Pins the key order and the two-space indent; QJsonDocument's own indented output uses
        // four spaces and would fail here.
        QVERIFY(json.startsWith("{\n  \"id\": \"form-intake\",\n  \"name\": \"Intake\",\n  \"sections\": ["));
        const auto back = ClinicForm::fromJson(json);
        QVERIFY(back);
        QCOMPARE(Value(back->toMap()), Value(form->toMap()));
        QCOMPARE(back->sections.at(1).rows, QStringList({"r", "", "s"}));
        QVERIFY(back->sections.at(0).multiple);
    }
};

ORVANE_TEST(ClinicFormTest)
#include "clinic_form_test.moc"
