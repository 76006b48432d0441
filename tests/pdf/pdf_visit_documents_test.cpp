/*
 * Checks what visit summaries and single section papers put on the page. Small builders supply a
 * patient, a visit, items, a form and treatments; a test adjusts them, registers any pictures
 * under their addresses in a PdfFixture, and lets the fixture run the PdfService call. It then
 * reads the texts, images and boxes of the laid-out document back from that fixture. Registering
 * pictures has to come before the build and reading back after it.
 */
#include "pdf_fixture.h"

#include "l10n/app_strings.h"
#include "services/visits/handwriting_picture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace pdf;
using namespace pdf_testing;
using services::PdfService;
using services::PdfVisitSummaryOptions;

namespace {

// The birth date is stored as 1990-03-15 and expected on the page as 15/03/1990, so the summary
// test also covers the date conversion.
models::Patient visitTestPatient()
{
    models::Patient p;
    p.id = QStringLiteral("p1");
    p.fullName = QStringLiteral("Sara Ali");
    p.phone = QStringLiteral("07501112222");
    p.dateOfBirth = QStringLiteral("1990-03-15");
    p.bloodType = QStringLiteral("O+");
    p.allergies = {QStringLiteral("Penicillin")};
    p.chronicConditions = {QStringLiteral("Asthma")};
    return p;
}

// Diagnosis, prescription and notes are all filled, so when one of their headings is missing from
// a summary the cause is a flag and not an empty field.
models::Visit visitTestVisit()
{
    models::Visit v;
    v.id = QStringLiteral("v1");
    v.date = QDateTime(QDate(2026, 12, 14), QTime(9, 5));
    v.diagnosis = QStringLiteral("Acute bronchitis");
    v.prescription = QStringLiteral("Rest and fluids");
    v.generalNotes = QStringLiteral("Review in one week");
    return v;
}

// The id may be empty: the test on strokes without a picture passes two such items to the same
// summary.
models::VisitItem visitTestItem(const QString& id, const QString& title, const QString& text)
{
    models::VisitItem item;
    item.id = id;
    item.title = title;
    item.textContent = text;
    return item;
}

// A form with a two-by-two table of which one cell is answered, and a checklist nobody ticked.
models::ClinicForm visitTestForm()
{
    models::ClinicForm form;
    form.id = QStringLiteral("form-eyes");
    form.name = QStringLiteral("Eyes");
    models::FormSection table;
    table.kind = models::FormSectionKind::table;
    table.title = QStringLiteral("Acuity");
    table.columns = {QStringLiteral("Right"), QStringLiteral("Left")};
    table.rows = {QStringLiteral("Near"), QStringLiteral("Far")};
    models::FormSection checklist;
    checklist.kind = models::FormSectionKind::checklist;
    checklist.title = QStringLiteral("Signs");
    checklist.options = {QStringLiteral("Redness")};
    // The position in this list is the section index used in answer keys, so the table is section
    // 0. Reordering the sections would detach the stored cell answer from it.
    form.sections = {table, checklist};
    return form;
}

// The name doubles as the id, so treatments in one list need different names. The net price is
// 100,000 less 25,000, the 75,000 IQD that the plan is expected to show.
models::Treatment visitTestTreatment(const QString& name, models::TreatmentStatus status)
{
    models::Treatment t;
    t.id = name;
    t.procedureName = name;
    t.price = 100000;
    t.discount = 25000;
    t.status = status;
    return t;
}

} // namespace

// Every test creates its own fixtures, so no page content carries over from one to the next. Qt
// Test runs a slot that has a partner ending in _data once for each row of that table.
class PdfVisitDocumentsTest : public QObject {
    Q_OBJECT

private slots:
    // Diagnosis and notes are switched off one at a time, while vitals and lab tests go off
    // together. A mix-up between those last two flags would therefore pass unnoticed.
    void summaryPartsFollowTheFlags_data()
    {
        QTest::addColumn<bool>("diagnosis");
        QTest::addColumn<bool>("notes");
        QTest::addColumn<bool>("vitals");
        QTest::addColumn<bool>("labTests");
        QTest::newRow("everything") << true << true << true << true;
        QTest::newRow("no diagnosis") << false << true << true << true;
        QTest::newRow("no notes") << true << false << true << true;
        QTest::newRow("no vitals, no lab") << true << true << false << false;
    }
    // Comparing each heading with its flag checks both directions: present when the part is on,
    // absent when it is off.
    void summaryPartsFollowTheFlags()
    {
        QFETCH(bool, diagnosis);
        QFETCH(bool, notes);
        QFETCH(bool, vitals);
        QFETCH(bool, labTests);
        PdfFixture fx;
        // The picture is registered under the same address that the item carries, so the summary
        // can fetch it.
        fx.images.insert(QStringLiteral("https://img.example/d1.png"), pngOf(400, 200));
        models::VisitItem drawn = visitTestItem(QStringLiteral("i1"), QStringLiteral("Sketch"), QStringLiteral("Left knee"));
        drawn.drawingImageUrl = QStringLiteral("https://img.example/d1.png");
        models::VitalSigns signs;
        signs.bloodPressureSystolic = 120;
        signs.bloodPressureDiastolic = 80;
        signs.temperature = 37.5;
        signs.weight = 70.0;
        models::LabTest test;
        test.testName = QStringLiteral("CBC");
        PdfVisitSummaryOptions options;
        options.includeDiagnosis = diagnosis;
        options.includeNotes = notes;
        options.includeVitals = vitals;
        options.includeLabTests = labTests;
        options.labTests = QList<models::LabTest>{test};
        fx.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {drawn}, signs, options);
        });
        QCOMPARE(fx.has(QStringLiteral("Diagnosis")), diagnosis);
        QCOMPARE(fx.has(QStringLiteral("Prescription")), notes);
        QCOMPARE(fx.has(QStringLiteral("General Notes")), notes);
        // Items have no flag of their own here: the sketch and its picture come and go with the
        // notes, just like the prescription.
        QCOMPARE(fx.has(QStringLiteral("Sketch")), notes);
        QCOMPARE(fx.images_().size(), notes ? 1 : 0);
        QCOMPARE(fx.has(QStringLiteral("Vital Signs")), vitals);
        // Numbers keep one decimal place even when it is zero, so a weight of 70.0 must not shrink
        // to 70.
        QCOMPARE(fx.has(QStringLiteral("• Temp: 37.5°C")), vitals);
        QCOMPARE(fx.has(QStringLiteral("• Weight: 70.0 kg")), vitals);
        QCOMPARE(fx.has(QStringLiteral("• BP: 120/80")), vitals);
        QCOMPARE(fx.has(QStringLiteral("Lab Tests Ordered")), labTests);
        // Without the catalogue the age chip reads the English word.
        QVERIFY(fx.has(QStringLiteral("Age: %1").arg(*visitTestPatient().age())));
        // Birth date and allergies belong to the patient and not to an optional part, so they are
        // expected in every row of the table.
        QVERIFY(fx.has(QStringLiteral("DOB: 15/03/1990")));
        QCOMPARE(fx.first(QStringLiteral("Allergies: Penicillin")).color, ink::allergies);
    }

    // Builds the same summary with and without a catalogue, then once more with a cancelled
    // treatment. The options object is reused and changed between builds, so the order of the
    // steps matters.
    void chartAndPlanNeedTheCatalogue()
    {
        models::ToothChart chart;
        models::ToothRecord caries;
        caries.status = models::ToothStatus::caries;
        caries.surfaces = {models::ToothSurface::mesial, models::ToothSurface::occlusal};
        // The teeth go in as 21, 48, 11 while the page is expected to list 11, 21, 48, so the
        // order of insertion must not show.
        chart.teeth.insert(21, models::ToothRecord{models::ToothStatus::filled, {}, {}, {}});
        chart.teeth.insert(48, models::ToothRecord{models::ToothStatus::missing, {}, {}, {}});
        chart.teeth.insert(11, caries);
        const QList<models::Treatment> treatments{visitTestTreatment(QStringLiteral("Filling"), models::TreatmentStatus::planned)};

        PdfFixture without;
        PdfVisitSummaryOptions options;
        options.toothChart = chart;
        options.treatments = treatments;
        without.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {}, std::nullopt, options);
        });
        // The spaced dash joins a tooth number to its status. None of the patient and visit texts
        // contains it, so an empty result means that no tooth was printed.
        QVERIFY(without.containing(QStringLiteral(" — ")).isEmpty());
        QVERIFY(!without.has(QStringLiteral("Filling")));

        l10n::AppStringsEn en;
        // The options store only a pointer, so the catalogue has to stay alive through both of the
        // builds that follow.
        options.strings = &en;
        PdfFixture with;
        with.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {}, std::nullopt, options);
        });
        const QStringList teeth = with.containing(QStringLiteral(" — "));
        // Compares the whole list, so a missing, extra or misplaced tooth fails. The surfaces
        // mesial and occlusal shorten to their initials, MO, and a tooth without surfaces gets no
        // brackets.
        QCOMPARE(teeth, (QStringList{QStringLiteral("11 — ") + en.toothCaries() + QStringLiteral(" (MO)"),
                                     QStringLiteral("21 — ") + en.toothFilled(),
                                     QStringLiteral("48 — ") + en.toothMissing()}));
        QVERIFY(with.has(en.treatmentPlanPrint()));
        QVERIFY(with.has(QStringLiteral("75,000 IQD")));

        // A plan of cancelled treatments prints no heading.
        options.treatments = QList<models::Treatment>{visitTestTreatment(QStringLiteral("Crown"), models::TreatmentStatus::cancelled)};
        PdfFixture cancelled;
        cancelled.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {}, std::nullopt, options);
        });
        // The catalogue is still set, so the missing heading is due to the cancelled status and
        // not to missing strings.
        QVERIFY(!cancelled.has(en.treatmentPlanPrint()));
    }

    // The same item has both form answers and a plain text. A wide page must print the answers as
    // a table and leave the text out; a roll must do the opposite.
    void formItemsAreTablesOnWidePagesAndTextOnRolls()
    {
        const models::ClinicForm form = visitTestForm();
        models::VisitItem item = visitTestItem(QStringLiteral("f1"), QStringLiteral("Eye exam"), QStringLiteral("Far left: 6/9"));
        item.formId = form.id;
        // The answer is stored with blanks around it, while the check below looks for the bare
        // 6/9.
        item.formValues = {{models::FormSection::cellKey(0, 1, 0), QStringLiteral(" 6/9 ")}};
        PdfVisitSummaryOptions options;
        // Stands in for a form store: it returns the form for its own id and no value for any
        // other. The form is captured by copy.
        options.formById = [form](const QString& id) {
            return id == form.id ? std::optional<models::ClinicForm>(form) : std::nullopt;
        };

        PdfFixture wide;
        wide.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {item}, std::nullopt, options);
        });
        // The label is passed on as the failure message, so a failing run names the text that is
        // missing.
        for (const char* label : {"Acuity", "Right", "Left", "Near", "Far", "6/9"})
            QVERIFY2(wide.has(QString::fromUtf8(label)), label);
        QVERIFY(!wide.has(QStringLiteral("Signs"))); // nothing ticked: the section is left out
        QVERIFY(!wide.has(QStringLiteral("Far left: 6/9")));
        // Two column headings and the corner cell make 3, the labels Near and Far make 2, so five
        // boxes carry this fill.
        QCOMPARE(wide.boxes(ink::formLabelFill).size(), 3 + 2); // the header row, then one row label each

        // Only the page format changes between the two builds, so any difference in the output
        // comes from it.
        options.pageFormat = PdfPageFormat::roll(226);
        PdfFixture roll;
        roll.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {item}, std::nullopt, options);
        });
        QCOMPARE(roll.layout.pageCount, 1);
        QVERIFY(roll.has(QStringLiteral("Eye exam")));
        QVERIFY(roll.has(QStringLiteral("Far left: 6/9")));
        QVERIFY(!roll.has(QStringLiteral("Acuity")));
    }

    // The label is split where the script changes and not at every slash: Pain stands alone, while
    // the two Kurdish words stay together on one line with the slash between them.
    void formLabelsPutEachScriptOnItsOwnLine()
    {
        models::ClinicForm form;
        form.id = QStringLiteral("form-l");
        models::FormSection fields;
        fields.kind = models::FormSectionKind::fields;
        fields.fields = {QStringLiteral("Pain / ئێش / ژان")};
        form.sections = {fields};
        PdfFixture fx;
        fx.build([&](PdfService& pdf) {
            services::PdfSectionInput in;
            in.form = form;
            in.formValues = {{models::FormSection::fieldKey(0, 0), QStringLiteral("yes")}};
            in.patientName = QStringLiteral("Sara");
            in.title = QStringLiteral("Pain form");
            return pdf.generateSectionPdf(in);
        });
        const PdfItem latin = fx.first(QStringLiteral("Pain"));
        const PdfItem kurdish = fx.first(QStringLiteral("ئێش / ژان"));
        QVERIFY(kurdish.rtl);
        // Vertical positions grow downwards, so a larger top means a lower line. They can be
        // compared only within one page, hence the page check.
        QVERIFY(kurdish.rect.top() > latin.rect.top() && kurdish.page == latin.page);
    }

    void paperDrawingFitsItsHeight_data()
    {
        QTest::addColumn<double>("pageHeight");
        QTest::addColumn<double>("expected");
        // The height limit is 58 percent of the page height but at most 500. A4 gives about 488.3,
        // which is below the cap; a page of 1000 would give 580 and is held at 500.
        QTest::newRow("A4") << 841.89 << 0.58 * 841.89;
        QTest::newRow("tall page") << 1000.0 << 500.0;
    }
    void paperDrawingFitsItsHeight()
    {
        QFETCH(double, pageHeight);
        QFETCH(double, expected);
        PdfFixture fx;
        // The picture is ten times as high as it is wide, so height is what limits it: at 500 high
        // it is only 50 wide.
        fx.images.insert(QStringLiteral("https://img.example/tall.png"), pngOf(100, 1000));
        fx.build([&](PdfService& pdf) {
            services::PdfSectionInput in;
            in.drawingUrl = QStringLiteral("https://img.example/tall.png");
            in.pageFormat = PdfPageFormat{595.28, pageHeight};
            in.patientName = QStringLiteral("Sara");
            in.title = QStringLiteral("Drawing");
            in.text = QStringLiteral("see drawing");
            return pdf.generateSectionPdf(in);
        });
        // Comparing the full list also proves that the address was requested exactly once.
        QCOMPARE(fx.fetched, QStringList{QStringLiteral("https://img.example/tall.png")});
        QCOMPARE(fx.images_().size(), 1);
        QVERIFY(qAbs(fx.images_().first().rect.height() - expected) < 0.01);
    }

    // The address is never registered with the fixture, so the fetch brings no picture. The
    // document must still be produced and keep the title of the item.
    void aDrawingThatCannotBeFetchedIsLeftOut()
    {
        PdfFixture fx;
        models::VisitItem drawn = visitTestItem(QStringLiteral("i1"), QStringLiteral("Sketch"), QStringLiteral("x"));
        drawn.drawingImageUrl = QStringLiteral("https://img.example/missing.png");
        const QByteArray bytes = fx.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {drawn}, std::nullopt);
        });
        QVERIFY(bytes.startsWith("%PDF"));
        QVERIFY(fx.images_().isEmpty());
        QVERIFY(fx.has(QStringLiteral("Sketch")));
    }

    // A save finished from the journal after the program stopped during the upload keeps the strokes without a
    // picture; the copies embedded in a visit have no ids, so one item's drawing must not stand for another's.
    void strokesKeptWithoutTheirPictureArePrinted()
    {
        PdfFixture fx;
        fx.images.insert(QStringLiteral("https://img.example/d1.png"), pngOf(400, 200));
        models::VisitItem uploaded = visitTestItem(QString(), QStringLiteral("Note"), QStringLiteral("Cough"));
        uploaded.drawingImageUrl = QStringLiteral("https://img.example/d1.png");
        models::VisitItem drawn = visitTestItem(QString(), QStringLiteral("Sketch"), QString());
        // Two points at half height, from 0.1 to 0.9 of the width, make one horizontal stroke
        // through the middle. The pixel checks below depend on this shape.
        drawn.drawingPoints = {{0.1, 0.5, false, 1}, {0.9, 0.5, true, 1}};
        fx.build([&](PdfService& pdf) {
            return pdf.generateVisitSummaryPdf(visitTestPatient(), visitTestVisit(), {uploaded, drawn}, std::nullopt);
        });
        const QList<pdf::PdfItem> images = fx.images_();
        QCOMPARE(images.size(), 2);
        // The fetched picture keeps its 400 by 200 pixels and comes first, which shows that
        // pictures follow the order of the items and that the second one was not copied from it.
        QCOMPARE(images.first().image.size(), QSize(400, 200));
        QVERIFY(images.last().rect.top() > fx.first(QStringLiteral("Sketch")).rect.bottom());
        const QImage& picture = images.last().image;
        // The centre lies on the stroke and must have the ink colour. The point a quarter of the
        // way down lies off it and must be white, so the picture needs a filled background.
        QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 2),
                 QColor::fromRgba(services::kHandwritingInk));
        QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 4), QColor(Qt::white));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included below for
// its meta-object code to be compiled.
ORVANE_TEST(PdfVisitDocumentsTest)

#include "pdf_visit_documents_test.moc"
