/*
 * Prepares one set of fictional clinic records and wraps eight PdfService calls around it, one per
 * kind of document. Records, table rows and the drawing are built once, in the language picked
 * from the catalogue's text direction, then copied into closures that a caller runs later with a
 * service and a page format. Nothing is rendered to PDF until a closure is called. The catalogue
 * is the exception to the copying: the closures hold a reference to it, so it has to outlive the
 * returned list.
 */
#include "pdf_samples.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>

using services::PdfService;

namespace pdf_testing {

namespace {

// Draws an ellipse and a slanted line on a 600 by 300 canvas and returns the picture encoded as
// PNG. No random or time-based input goes in, so repeated calls paint the same picture.
QByteArray pdfSampleDrawingBytes()
{
    QImage image(600, 300, QImage::Format_RGB32);
    // A QImage created from a size starts with undefined pixels, so the background has to be
    // painted before anything is drawn on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(0x0B, 0x4F, 0x6C), 6));
    painter.drawEllipse(QRect(40, 40, 220, 220));
    painter.drawLine(300, 250, 560, 50);
    // Ends painting before the image is encoded, so that the painter no longer holds the image
    // when save reads it.
    painter.end();
    QByteArray bytes;
    // The buffer writes straight into bytes, which therefore holds the encoded picture once save
    // returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The row count sets the length of the notes, the payments and the table rows. With 0 these are
// empty, but two treatments remain because their loop has its own minimum.
QList<PdfSample> pdfSamples(const l10n::AppStrings& s, int rows)
{
    // The language is derived from the direction alone: a left-to-right catalogue gets the English
    // texts, any other gets the Arabic or Kurdish ones.
    const bool english = s.direction() == Qt::LeftToRight;
    // Takes both texts and returns the one for the chosen language. It captures the flag by value,
    // so the copies of pick inside the closures below still work after this function has returned.
    auto pick = [english](const char* en, const char* other) {
        return QString::fromUtf8(english ? en : other);
    };
    const QString patientName = pick("Sara Ahmed", "سارا ئەحمەد ڕەشید");
    const QString procedureName = pick("Composite filling", "حشوة ضوئية");
    const QString doctor = pick("Dr. Karwan", "د. کاروان");

    models::Patient patient;
    patient.id = QStringLiteral("p1");
    patient.fullName = patientName;
    patient.phone = QStringLiteral("07501234567");
    patient.dateOfBirth = QStringLiteral("1988-05-20");
    patient.bloodType = QStringLiteral("A+");
    patient.allergies = {pick("Penicillin", "بنسلین")};
    patient.chronicConditions = {pick("Hypertension", "فشار خوێنی بەرز")};
    patient.activeMedications = {QStringLiteral("Amlodipine 5 mg")};

    models::Visit visit;
    visit.id = QStringLiteral("v1");
    visit.date = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
    // The second text ends in letters that Kurdish uses and standard Arabic does not, so the
    // right-to-left diagnosis also puts those glyphs on the page.
    visit.diagnosis = pick("Deep caries on the upper left first molar with sensitivity to cold.",
                           "تسوس عميق في الضرس الأول العلوي الأيسر مع حساسية للبرد. ڕ ڵ ۆ ێ ڤ");
    QString notes;
    for (int i = 0; i < rows; ++i)
        notes += pick("Line of the general notes that the doctor wrote during the visit, long enough to wrap.\n",
                      "هێڵێکی تێبینییە گشتییەکان کە پزیشک لە کاتی سەردانەکەدا نووسیویەتی، ئەوەندە درێژە کە بپێچرێتەوە.\n");
    // Each pass of the loop ends its line with a newline; trimming drops the last one so the notes
    // don't finish with an empty line.
    visit.generalNotes = notes.trimmed();
    visit.prescription = pick("Ibuprofen 400 mg three times daily for 3 days",
                              "إيبوبروفين ٤٠٠ ملغ ثلاث مرات يومياً لمدة ٣ أيام");
    models::VitalSigns vitals;
    vitals.bloodPressureSystolic = 125;
    vitals.bloodPressureDiastolic = 82;
    vitals.temperature = 36.8;
    vitals.pulse = 76;
    vitals.weight = 70.0;

    models::VisitItem paper;
    paper.id = QStringLiteral("i1");
    paper.title = pick("Drawing", "ڕەسم");
    paper.textContent = pick("Planned restoration", "چارەسەری پلان بۆ داڕێژراو");
    // A lookup key and not a web address: the summary finds its picture only if the image source
    // given to the service answers this key with the bytes of pdfSampleDrawing().
    paper.drawingImageUrl = QStringLiteral("sample:drawing");

    models::ToothChart chart;
    // In two-digit FDI numbering 26 is the upper left first molar, the tooth named in the English
    // diagnosis. It carries two surfaces, while the next two entries have none, so teeth with and
    // without surfaces are both covered.
    chart.teeth.insert(26, models::ToothRecord{models::ToothStatus::caries,
                                               {models::ToothSurface::mesial, models::ToothSurface::occlusal}, {}, {}});
    chart.teeth.insert(11, models::ToothRecord{models::ToothStatus::crown, {}, {}, {}});
    chart.teeth.insert(48, models::ToothRecord{models::ToothStatus::missing, {}, {}, {}});

    QList<models::Treatment> treatments;
    // Half as many treatments as rows, but at least two: rows 6 gives 3, rows 40 gives 20, rows 1
    // gives 2.
    for (int i = 0; i < std::max(2, rows / 2); ++i) {
        models::Treatment t;
        t.id = QStringLiteral("t%1").arg(i);
        t.procedureName = procedureName;
        // The remainders mix discounts and payments. Index 0 costs 75,000 with 5,000 off and
        // nothing paid, index 1 costs 80,000 with no discount and 30,000 paid, index 2 costs
        // 85,000 with neither.
        t.price = 75000 + 5000 * i;
        t.discount = i % 3 == 0 ? 5000 : 0;
        t.paidAmount = i % 2 ? 30000 : 0;
        t.toothNumbers = {26 + i % 3};
        t.doctorName = doctor;
        // The first planned treatment is index 3, which needs four treatments and so at least 8
        // rows. With the default of 6 the three treatments are all completed.
        t.status = i % 4 == 3 ? models::TreatmentStatus::planned : models::TreatmentStatus::completed;
        // Adding days to a QDate rolls over into the next month, so large row counts still give
        // valid dates.
        t.plannedAt = QDateTime(QDate(2026, 11, 1).addDays(i), QTime(9, 0));
        t.completedAt = QDateTime(QDate(2026, 11, 2).addDays(i), QTime(11, 0));
        treatments.append(t);
    }
    QList<models::Payment> payments;
    for (int i = 0; i < rows; ++i) {
        models::Payment p;
        // Type and amount use the same remainder and must change together: indexes 0 and 3 are
        // visits of 25,000, the others treatments of 30,000. Six rows add up to 170,000.
        p.type = i % 3 == 0 ? models::PaymentTypes::visit : models::PaymentTypes::treatment;
        p.amount = i % 3 == 0 ? 25000 : 30000;
        p.date = QDate(2026, 11, 1).addDays(i).toString(QStringLiteral("yyyy-MM-dd"));
        p.createdAt = QDateTime(QDate(2026, 11, 1).addDays(i), QTime(10, 15));
        // The statement sample maps this id to a name through staffNames, so a change here has to
        // be made there too.
        p.createdBy = QStringLiteral("u1");
        p.doctorName = doctor;
        p.patientName = patientName;
        payments.append(p);
    }
    models::Sale sale;
    sale.date = QStringLiteral("2026-12-01");
    sale.invoiceNumber = QStringLiteral("INV-204");
    sale.method = models::SaleMethods::installments;
    // These initialisers are positional and must follow the field order of the struct. The two
    // items come to 85,000 and the single payment below is 20,000, so the sale is partly paid, in
    // keeping with its installments method.
    sale.items = {models::SaleItem{pick("Visit", "زيارة"), 1, 25000, models::SaleItemKinds::visit, {}, {}, true},
                  models::SaleItem{pick("Night guard", "واقي ليلي"), 1, 60000, models::SaleItemKinds::custom, {}, {}, false}};
    sale.payments = {models::SalePayment{QStringLiteral("sp1"), QStringLiteral("2026-12-01"), 20000, QStringLiteral("u1"), {}, {}}};
    const models::InstallmentPlan plan = models::InstallmentPlan::create(
        6, 120000, QDateTime(QDate(2026, 11, 1), QTime(9, 0)), QStringLiteral("IQD"), QStringLiteral("u1"));

    QList<QStringList> itemRows;
    QList<QStringList> paymentRows;
    QList<QStringList> expenseRows;
    services::PdfPairs figures;
    for (int i = 0; i < rows; ++i) {
        // The last cell is the row number times 7,500, so the third row reads 3, 7,500 and 22500.
        // It comes from QString::number and has no thousands separator.
        itemRows.append({pick("Gloves (box of 100)", "قفازات طبية"), QString::number(i + 1), QStringLiteral("7,500"),
                         QString::number((i + 1) * 7500)});
        // The remainder keeps the day to one digit after the literal 0: index 8 gives 09/12/2026
        // and index 9 starts again at 01/12/2026.
        paymentRows.append({patientName, s.visitTypeOrdinary(), QStringLiteral("0%1/12/2026").arg(i % 9 + 1), QStringLiteral("25,000")});
        expenseRows.append({pick("Dental burs", "سنابل أسنان"), QStringLiteral("02/12/2026"), QStringLiteral("40,000")});
        figures.append({s.patientsLabel() + QStringLiteral(" %1").arg(i + 1), QString::number(10 + i)});
    }

    // The closures carry the picture as Base64 text. That is plain ASCII, so the Latin-1
    // conversions here and in the paper sample lose nothing.
    const QString drawing = QString::fromLatin1(pdfSampleDrawingBytes().toBase64());
    QList<PdfSample> out;
    // Copying by value lets a closure run long after this function has returned. The copies are
    // const inside it, so building the same sample again starts from the same data.
    out.append({QStringLiteral("visit_summary"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    services::PdfVisitSummaryOptions options;
                    options.pageFormat = format;
                    // The tooth chart and the treatment plan are printed only when a catalogue is
                    // set, which the visit document tests check.
                    options.strings = &s;
                    options.toothChart = chart;
                    options.treatments = treatments;
                    models::LabTest cbc;
                    cbc.testName = QStringLiteral("CBC");
                    cbc.result = QStringLiteral("Normal");
                    options.labTests = QList<models::LabTest>{cbc};
                    return pdf.generateVisitSummaryPdf(patient, visit, {paper}, vitals, options);
                }});
    out.append({QStringLiteral("paper"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    services::PdfSectionInput in;
                    in.ageLabel = s.age();
                    // The drawing is handed over as decoded PNG bytes here, while the summary
                    // sample goes through an address.
                    in.drawingBytes = QByteArray::fromBase64(drawing.toLatin1());
                    in.pageFormat = format;
                    in.patientAge = patient.age();
                    in.patientName = patientName;
                    in.title = pick("Prescription", "وەسفەی دەرمان");
                    in.text = visit.prescription;
                    return pdf.generateSectionPdf(in);
                }});
    out.append({QStringLiteral("receipt"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    // Labels and values are neighbouring strings in this call, so a swapped pair
                    // would still compile. Check the order against the declaration when changing
                    // it.
                    return pdf.generateReceiptPdf(s.age(), s.amount(), QStringLiteral("IQD"), QStringLiteral("14/12/2026"),
                                                  s.date(), 1500, format, patient.age(), patientName, s.receipt());
                }});
    out.append({QStringLiteral("procedure_receipt"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    return pdf.generateProcedureReceiptPdf(QStringLiteral("IQD"), format, patient.age(), patientName, s,
                                                           s.procedureReceipt(), treatments);
                }});
    out.append({QStringLiteral("invoice"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    services::PdfInvoiceInput in;
                    in.dateText = QStringLiteral("02/12/2026");
                    in.dateLabel = s.date();
                    in.grandTotalLabel = s.grandTotal();
                    // Fixed text that matches the rows at the default count: 7,500 times 1 + 2 + 3
                    // + 4 + 5 + 6 is 157,500. It doesn't follow other row counts.
                    in.grandTotalText = QStringLiteral("157,500 IQD");
                    in.headerTitle = s.purchaseInvoice();
                    in.invoiceNumber = QStringLiteral("P-77");
                    in.invoiceNumberLabel = s.invoiceNumber();
                    // Four headers for the four cells of an item row, in the same order.
                    in.headers = {s.itemName(), s.quantity(), s.unitPrice(), s.lineTotal()};
                    in.rows = itemRows;
                    in.pageFormat = format;
                    in.partyText = pick("MedSupply Erbil", "ميد سبلاي أربيل");
                    in.partyLabel = s.supplier();
                    in.boxTitle = pick("Clinic supplies", "مستلزمات العيادة");
                    in.note = pick("Delivered on Tuesday", "تم التسليم يوم الثلاثاء");
                    return pdf.generateExpenseInvoicePdf(in);
                }});
    out.append({QStringLiteral("finance"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    services::PdfFinanceInput in;
                    in.expenseHeaders = {s.expenses(), s.date(), s.amount()};
                    in.expenseRows = expenseRows;
                    in.pageFormat = format;
                    // The order follows the cells of a payment row: patient, visit type, date,
                    // amount. Expense rows have three cells and their own shorter header list.
                    in.paymentHeaders = {s.payments(), s.incomeBySource(), s.date(), s.amount()};
                    in.paymentRows = paymentRows;
                    in.periodText = QStringLiteral("01/12/2026 — 31/12/2026");
                    in.title = s.purchases();
                    // Literal totals, not sums taken from the rows: 150,000 less 40,000 gives the
                    // 110,000 of the last pair.
                    in.totals = {{s.income(), QStringLiteral("150,000 IQD")},
                                 {s.expenses(), QStringLiteral("40,000 IQD")},
                                 {s.netProfit(), QStringLiteral("110,000 IQD")}};
                    return pdf.generateFinancePdf(in);
                }});
    out.append({QStringLiteral("statement"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    services::PdfStatementInput in;
                    in.pageFormat = format;
                    in.patientAge = patient.age();
                    in.patientName = patientName;
                    in.patientPhone = patient.phone;
                    in.payments = payments;
                    in.plan = plan;
                    in.sales = {sale};
                    in.showProcedures = true;
                    in.staffNames = {{QStringLiteral("u1"), pick("Rana", "ڕەنا")}};
                    in.strings = &s;
                    in.treatments = treatments;
                    return pdf.generatePatientStatementPdf(in);
                }});
    out.append({QStringLiteral("report"), [=, &s](PdfService& pdf, pdf::PdfPageFormat format) {
                    // Prints one label and value pair per row, numbered from 1 with values from
                    // 10, so no two labels are the same.
                    return pdf.generateReportPdf(figures, format, QStringLiteral("01/12/2026 — 31/12/2026"),
                                                 s.reports() + QStringLiteral(" — ") + s.reportTypePatients());
                }});
    return out;
}

} // namespace pdf_testing

// Gives other files access to the drawing function in the unnamed namespace. The qualified name
// makes this the definition of the function declared in the header and lets its body look names up
// inside pdf_testing. Each call draws and encodes the picture again.
QByteArray pdf_testing::pdfSampleDrawing() { return pdfSampleDrawingBytes(); }
