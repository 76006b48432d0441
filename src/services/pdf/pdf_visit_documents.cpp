// The visit summary and the one-paper document of a visit.

#include "services/pdf/pdf_fonts.h"
#include "services/pdf/pdf_frame.h"
#include "services/pdf/pdf_ink.h"
#include "services/pdf/pdf_service.h"
#include "services/visits/handwriting_picture.h"

#include "l10n/app_strings.h"
#include "models/tooth_labels.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"

#include <QDateTime>
#include <QImage>
#include <algorithm>
#include <cmath>

namespace services {

using namespace pdf;

namespace {

// A vital reading with a decimal part always shown: 37.5, 70.0.
QString pdfVisitDecimal(double value)
{
    QString text = models::compactVitalNumber(value);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Tooth numbers for one table cell: 11 and 12 become "11, 12", and an empty list becomes a dash so
// the cell does not look forgotten.
QString pdfVisitTeeth(const QList<int>& teeth)
{
    QStringList parts;
    for (int t : teeth)
        parts.append(QString::number(t));
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

// The switch has no default, which lets a compiler warn when a status is added without a label. A
// value outside the enum falls through to the planned label.
QString pdfVisitTreatmentStatusLabel(const l10n::AppStrings& s, models::TreatmentStatus status)
{
    switch (status) {
    case models::TreatmentStatus::planned: return s.treatmentPlanned();
    case models::TreatmentStatus::inProgress: return s.treatmentInProgress();
    case models::TreatmentStatus::completed: return s.treatmentCompleted();
    case models::TreatmentStatus::cancelled: return s.treatmentCancelled();
    }
    return s.treatmentPlanned();
}

// Strokes drawn without their uploaded picture: the size and pen of the picture the editor exports.
constexpr int kStrokesWidth = 1000;
constexpr int kStrokesHeight = 600;
constexpr double kStrokesPen = 2;

// Missing bytes and bytes that Qt cannot decode both give a null image, so callers need only the
// one isNull test.
QImage pdfVisitImage(const std::optional<QByteArray>& bytes)
{
    return bytes ? QImage::fromData(*bytes) : QImage();
}

// A form label may carry its wording in several languages joined by " / ": neighbouring parts of one script
// stay together, and each group is a line of its own, Arabic script at the right and Latin at the left.
PdfBlockPtr pdfVisitFormLabel(const QString& label, const PdfTextStyle& style)
{
    // Two Latin parts followed by an Arabic one give two lines, the Latin pair still joined by " /
    // ". Only neighbours are joined, so Latin, Arabic, Latin gives three lines and the order of
    // the wording is kept. A label without the separator takes the short way out.
    const QStringList parts = label.split(QStringLiteral(" / "));
    if (parts.size() <= 1)
        return PdfDocumentFrame::ownText(label, style);
    // The two lists run in step: groupRtl holds the direction of the group at the same place, and
    // both grow together.
    QList<QStringList> groups;
    QList<bool> groupRtl;
    for (const QString& part : parts) {
        const bool rtl = utils::isRtlText(part);
        if (!groups.isEmpty() && groupRtl.last() == rtl)
            groups.last().append(part);
        else {
            groups.append({part});
            groupRtl.append(rtl);
        }
    }
    QList<PdfBlockPtr> lines;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        PdfTextOptions options;
        options.align = groupRtl[i] ? PdfAlign::Right : PdfAlign::Left;
        options.direction = groupRtl[i] ? PdfDirection::Rtl : PdfDirection::Ltr;
        lines.append(pdfText(groups[i].join(QStringLiteral(" / ")), style, options));
    }
    return pdfColumn(lines);
}

PdfTableCell pdfVisitLabelCell(const QString& label, double size = 9, bool bold = true)
{
    PdfTableCell cell;
    cell.content = pdfVisitFormLabel(label, {size, bold, ink::heading});
    cell.fill = ink::formLabelFill;
    return cell;
}

// The answer takes the direction of its own text rather than that of its label. The empty colour
// is invalid, which the table reads as no fill.
PdfTableCell pdfVisitAnswerCell(const QString& answer)
{
    return PdfTableCell{PdfDocumentFrame::ownText(answer.trimmed(), {9.5, false, Qt::black}), {}, false};
}

// Builds the table for one section. The answers are stored under keys made from the section's
// place in the form and the place of the field, cell or option within it, so index must be the
// position in the full form, and counting only the printed sections would fetch the answers of
// another one.
PdfBlockPtr pdfVisitSectionTable(const models::FormSection& section, int index, const models::FormAnswers& answers)
{
    auto answer = [&](const QString& key) { return answers.value(key).trimmed(); };
    PdfTableSpec spec;
    spec.ruleWidth = 0.5;
    spec.ruleColor = ink::rule;
    spec.padding = QMarginsF(5, 4, 5, 4);
    switch (section.kind) {
    case models::FormSectionKind::fields:
        // Labels and answers share the width 2 to 3: a table 500 wide gives 200 and 300.
        spec.columns = {{PdfTableColumn::Sizing::Weight, 2}, {PdfTableColumn::Sizing::Weight, 3}};
        for (qsizetype f = 0; f < section.fields.size(); ++f)
            spec.rows.append({pdfVisitLabelCell(section.fields[f]),
                              pdfVisitAnswerCell(answer(models::FormSection::fieldKey(index, int(f))))});
        break;
    case models::FormSectionKind::table: {
        const QStringList rows = section.tableRows();
        // The label column appears as soon as one row has a label; with none it would only be an
        // empty strip.
        const bool showRowLabels = std::any_of(rows.begin(), rows.end(), [](const QString& r) { return !r.isEmpty(); });
        if (showRowLabels) {
            spec.columns.append({PdfTableColumn::Sizing::Weight, 1.4});
            // The blank cell stands above the row labels and keeps the column titles over their
            // own answers. With two answer columns in a width of 540, the labels get 140 and the
            // answers 200 each.
            spec.header.append(pdfVisitLabelCell(QString()));
        }
        for (const QString& column : section.columns) {
            spec.columns.append({PdfTableColumn::Sizing::Weight, 2});
            spec.header.append(pdfVisitLabelCell(column));
        }
        for (qsizetype r = 0; r < rows.size(); ++r) {
            QList<PdfTableCell> cells;
            if (showRowLabels)
                cells.append(pdfVisitLabelCell(rows[r]));
            for (qsizetype c = 0; c < section.columns.size(); ++c)
                cells.append(pdfVisitAnswerCell(answer(models::FormSection::cellKey(index, int(r), int(c)))));
            spec.rows.append(cells);
        }
        break;
    }
    case models::FormSectionKind::checklist:
        // The box column has a fixed width and the option text takes the rest: in a width of 500
        // that is 24 and 476.
        spec.columns = {{PdfTableColumn::Sizing::Fixed, 24}, {PdfTableColumn::Sizing::Weight, 1}};
        for (qsizetype o = 0; o < section.options.size(); ++o) {
            // Only the stored text "1" counts as ticked; another value or no answer prints the
            // empty box.
            const bool ticked = answer(models::FormSection::optionKey(index, int(o))) == QLatin1String("1");
            // Set as left-to-right text so the brackets keep their order on a right-to-left page.
            PdfTableCell box{PdfDocumentFrame::ltrText(ticked ? QStringLiteral("[x]") : QStringLiteral("[ ]"),
                                                       {9.5, false, Qt::black}),
                             {}, false};
            PdfTableCell label{pdfVisitFormLabel(section.options[o], {9.5, false, ink::heading}), {}, false};
            spec.rows.append({box, label});
        }
        break;
    case models::FormSectionKind::text:
        spec.columns = {{PdfTableColumn::Sizing::Weight, 1}};
        spec.rows.append({pdfVisitAnswerCell(answer(models::FormSection::textKey(index)))});
        break;
    }
    return pdfTable(spec);
}

// A clinic form as tables: each answered section under its title bar; unanswered sections are left out.
QList<PdfBlockPtr> pdfVisitFormParts(const QString& title, const models::ClinicForm& form,
                                     const models::FormAnswers& answers)
{
    // An empty title leaves out the heading with its rule, which the single-section document
    // relies on because its page header already shows the title.
    QList<PdfBlockPtr> parts;
    if (!title.isEmpty()) {
        parts.append(pdfVisitFormLabel(title, {14, true, ink::heading}));
        parts.append(pdfRule(0.6, ink::rule, 6));
        parts.append(pdfSpacer(4));
    }
    for (qsizetype i = 0; i < form.sections.size(); ++i) {
        const models::FormSection& section = form.sections[i];
        // The form's own text rendering decides whether a section is answered: no lines means no
        // title bar and no table. Skipping does not renumber the rest, since i stays the place in
        // the form that the answer keys use.
        if (section.renderLines(int(i), answers).isEmpty())
            continue;
        if (!section.title.isEmpty()) {
            PdfBoxStyle bar;
            bar.fill = ink::heading;
            bar.padding = QMarginsF(6, 4, 6, 4);
            parts.append(pdfBox(pdfVisitFormLabel(section.title, {10, true, ink::onAccent}), bar));
        }
        parts.append(pdfVisitSectionTable(section, int(i), answers));
        parts.append(pdfSpacer(8));
    }
    return parts;
}

// The patient banner followed by a card of details. Date of birth, conditions and medications go
// in the first group, blood type and allergies in the second, and a detail the patient record
// lacks leaves no line. Without a text catalogue the age label is the English word.
QList<PdfBlockPtr> pdfVisitPatientInfo(const PdfDocumentFrame& frame, const models::Patient& patient,
                                       const models::Visit& visit, const l10n::AppStrings* strings)
{
    QList<PdfBlockPtr> parts;
    parts.append(frame._buildPatientBanner(strings ? strings->age() : QStringLiteral("Age"),
                                           utils::showDayTime(visit.date), patient.age(), patient.fullName,
                                           patient.phone));
    parts.append(pdfSpacer(6));
    QList<PdfBlockPtr> first;
    QList<PdfBlockPtr> second;
    // Isolated as left-to-right so that the Latin label and the date stay in order within a
    // right-to-left page.
    if (patient.dateOfBirth)
        first.append(PdfDocumentFrame::text(utils::isolatedLtr(QStringLiteral("DOB: ") + utils::showStoredDay(patient.dateOfBirth))));
    if (!patient.chronicConditions.isEmpty())
        first.append(PdfDocumentFrame::text(QStringLiteral("Conditions: ") +
                                            patient.chronicConditions.join(QStringLiteral(", "))));
    if (!patient.activeMedications.isEmpty())
        first.append(PdfDocumentFrame::text(QStringLiteral("Medications: ") +
                                            patient.activeMedications.join(QStringLiteral(", "))));
    if (patient.bloodType && !patient.bloodType->isEmpty())
        second.append(PdfDocumentFrame::text(utils::isolatedLtr(QStringLiteral("Blood Type: ") + *patient.bloodType)));
    if (!patient.allergies.isEmpty())
        second.append(PdfDocumentFrame::text(QStringLiteral("Allergies: ") + patient.allergies.join(QStringLiteral(", ")),
                                             {12, false, ink::allergies}));
    PdfBlockPtr columns;
    // A narrow page has no room for two groups side by side, so they are stacked with a small gap.
    if (frame.narrow())
        columns = pdfColumn({pdfColumn(first), pdfSpacer(4), pdfColumn(second)});
    else
        columns = pdfRow({{pdfColumn(first), true}, {pdfColumn(second), true}}, 0);
    PdfBoxStyle box;
    box.fill = ink::cardFill;
    box.radius = 5;
    box.padding = QMarginsF(10, 7, 10, 7);
    parts.append(pdfBox(columns, box));
    return parts;
}

// Collects the readings that were taken, so a missing one leaves no trace on the page. The blood
// pressure needs both of its values; with only one it is left out.
QList<PdfBlockPtr> pdfVisitVitalSigns(const models::VitalSigns& v)
{
    QStringList readings;
    if (v.bloodPressureSystolic && v.bloodPressureDiastolic)
        readings.append(QStringLiteral("BP: %1/%2").arg(*v.bloodPressureSystolic).arg(*v.bloodPressureDiastolic));
    if (v.temperature)
        readings.append(QStringLiteral("Temp: ") + pdfVisitDecimal(*v.temperature) + QStringLiteral("°C"));
    if (v.pulse)
        readings.append(QStringLiteral("Pulse: %1 bpm").arg(*v.pulse));
    // Only %1 is replaced and the last percent sign stays, so 98 prints as "SpO2: 98%".
    if (v.spO2)
        readings.append(QStringLiteral("SpO2: %1%").arg(*v.spO2));
    if (v.weight)
        readings.append(QStringLiteral("Weight: ") + pdfVisitDecimal(*v.weight) + QStringLiteral(" kg"));
    if (v.height)
        readings.append(QStringLiteral("Height: ") + pdfVisitDecimal(*v.height) + QStringLiteral(" cm"));
    if (v.bloodSugar)
        readings.append(QStringLiteral("Sugar: ") + pdfVisitDecimal(*v.bloodSugar));
    // The checklist keeps unticked entries too, so the value is tested and not just the presence
    // of the key.
    QStringList ticked;
    for (auto it = v.checklistItems.cbegin(); it != v.checklistItems.cend(); ++it)
        if (it.value())
            ticked.append(v.checklistNameFor(it.key()));

    // Making every reading a block of its own lets pdfWrap start a new line between readings
    // rather than inside one.
    QList<PdfBlockPtr> chips;
    for (const QString& reading : readings)
        chips.append(PdfDocumentFrame::text(QStringLiteral("• ") + reading, {}, PdfAlign::Start, false));
    QList<PdfBlockPtr> parts{PdfDocumentFrame::text(QStringLiteral("Vital Signs"), {14, true, Qt::black}),
                             pdfSpacer(5), pdfWrap(chips, 10, 5)};
    if (!ticked.isEmpty()) {
        parts.append(pdfSpacer(5));
        parts.append(PdfDocumentFrame::text(QStringLiteral("Conditions: ") + ticked.join(QStringLiteral(", ")),
                                            {12, false, ink::tickedConditions}));
    }
    return parts;
}

// The common heading of the tooth chart, treatment plan and lab tests. It returns a flat list for
// the caller to append to the body, so the title and content are not bound into a single block.
QList<PdfBlockPtr> pdfVisitTitledBlock(const QString& title, QList<PdfBlockPtr> content)
{
    QList<PdfBlockPtr> parts{PdfDocumentFrame::text(title, {14, true, ink::heading}), pdfRule(1, ink::rule, 16),
                             pdfSpacer(5)};
    parts.append(content);
    return parts;
}

QList<PdfBlockPtr> pdfVisitToothChart(const l10n::AppStrings& s, const models::ToothChart& chart)
{
    QList<PdfBlockPtr> teeth;
    for (auto it = chart.teeth.cbegin(); it != chart.teeth.cend(); ++it) {
        QString line = QString::number(it.key()) + QStringLiteral(" — ") + models::toothStatusLabel(s, it->status);
        // The surface names follow one another without a separator, in brackets after the status;
        // a tooth without marked surfaces gets no brackets.
        if (!it->surfaces.isEmpty()) {
            QString letters;
            for (models::ToothSurface surface : it->surfaces)
                letters += models::toothSurfaceName(surface);
            line += QStringLiteral(" (") + letters + QStringLiteral(")");
        }
        teeth.append(PdfDocumentFrame::text(line, {10, false, Qt::black}, PdfAlign::Start, false));
    }
    return pdfVisitTitledBlock(s.toothChartPrint(), {pdfWrap(teeth, 14, 4)});
}

// Returns an empty list when there are no treatments or only cancelled ones, so no title stands
// above an empty table. The caller tests for this before adding its spacer.
QList<PdfBlockPtr> pdfVisitTreatmentPlan(const PdfDocumentFrame& frame, const l10n::AppStrings& s,
                                         const QList<models::Treatment>& treatments, const QString& currency)
{
    QList<QStringList> rows;
    for (const models::Treatment& t : treatments) {
        if (t.status == models::TreatmentStatus::cancelled)
            continue;
        // The cells follow the order of the headers given to the table below: procedure, tooth,
        // status, total.
        rows.append({t.procedureName, pdfVisitTeeth(t.toothNumbers), pdfVisitTreatmentStatusLabel(s, t.status),
                     utils::formatCurrencyAmount(t.netPrice(), currency)});
    }
    if (rows.isEmpty())
        return {};
    return pdfVisitTitledBlock(s.treatmentPlanPrint(),
                               {frame._buildResponsiveTable({s.procedure(), s.tooth(), s.status(), s.total()}, rows)});
}

// A result or range not yet known prints as a dash. The heading is added even for an empty list,
// so the caller checks that there are tests first.
QList<PdfBlockPtr> pdfVisitLabTests(const PdfDocumentFrame& frame, const QList<models::LabTest>& tests)
{
    QList<QStringList> rows;
    for (const models::LabTest& t : tests)
        rows.append({t.testName, t.status, t.result.value_or(QStringLiteral("-")),
                     t.normalRange.value_or(QStringLiteral("-")),
                     t.isAbnormal ? QStringLiteral("Yes") : QStringLiteral("No")});
    QList<PdfBlockPtr> parts = pdfVisitTitledBlock(
        QStringLiteral("Lab Tests Ordered"),
        {frame._buildResponsiveTable({QStringLiteral("Test Name"), QStringLiteral("Status"), QStringLiteral("Result"),
                                      QStringLiteral("Range"), QStringLiteral("Abnormal")},
                                     rows)});
    parts.append(pdfSpacer(10));
    return parts;
}

// The room for a section's drawing. On A4 it is 0.58 of 841.89, about 488 points, and taller
// sheets stop at 500. A roll has an infinite height, so a wide one also gets 500 from the minimum,
// while a narrow page uses its width: about 227 on an 80 mm roll.
double pdfVisitSectionDrawingHeight(const PdfPageFormat& format)
{
    if (format.isNarrow())
        return format.width;
    return std::min(0.58 * format.height, 500.0);
}

} // namespace

// Downloads the drawings first and then builds the body from top to bottom without suspending
// again. The patient, visit and items are copies held by the coroutine, but options.strings is a
// plain pointer read after the downloads, so the catalogue must stay alive until the task has
// finished.
QCoro::Task<QByteArray> PdfService::generateVisitSummaryPdf(models::Patient patient, models::Visit visit,
                                                            QList<models::VisitItem> items,
                                                            std::optional<models::VitalSigns> vitalSigns,
                                                            PdfVisitSummaryOptions options)
{
    const PdfBranding branding = co_await m_branding();
    const PdfFontTheme fonts = loadPdfFontTheme();
    // By the item's place: the copies embedded in a visit document have no ids.
    QList<QImage> drawings;
    // The pictures are fetched one after another, and every item adds one entry, a null image if
    // need be. The body loop below finds an item's drawing by its index, so skipping an entry
    // would shift the later drawings to the wrong items.
    for (const models::VisitItem& item : items) {
        QImage image;
        if (item.drawingImageUrl && !item.drawingImageUrl->isEmpty())
            image = pdfVisitImage(co_await m_fetcher(*item.drawingImageUrl));
        // A drawing whose picture was never uploaded (its save finished from the journal) keeps its strokes.
        if (image.isNull() && !item.drawingPoints.isEmpty())
            image = handwritingPicture(item.drawingPoints, QSize(kStrokesWidth, kStrokesHeight), kStrokesPen);
        drawings.append(image);
    }
    // The direction of the frame comes from what was written about the patient, not from the
    // English headings of this document.
    const bool rtl = PdfDocumentFrame::_isRtl({patient.fullName, visit.diagnosis.value_or(QString()),
                                               visit.generalNotes.value_or(QString()),
                                               visit.prescription.value_or(QString())});
    const PdfDocumentFrame frame(branding, fonts, options.pageFormat, rtl);
    // May still be empty when no default was registered, which is why it is tested again before it
    // is called.
    const PdfFormLookup lookup = options.formById ? options.formById : PdfService::defaultFormLookup();

    QList<PdfBlockPtr> body{frame._buildHeader(QStringLiteral("Visit Summary")), pdfSpacer(20)};
    body.append(pdfVisitPatientInfo(frame, patient, visit, options.strings));
    body.append(pdfSpacer(20));
    if (options.includeVitals && vitalSigns) {
        body.append(pdfVisitVitalSigns(*vitalSigns));
        body.append(pdfSpacer(20));
    }
    // A text that is missing or empty leaves out the title and the gap as well.
    auto section = [&](const QString& title, const std::optional<QString>& text) {
        if (!text || text->isEmpty())
            return;
        body.append(frame._sectionParts(title, *text, options.fontSize, options.lineHeight, options.align));
        body.append(pdfSpacer(10));
    };
    if (options.includeDiagnosis)
        section(QStringLiteral("Diagnosis"), visit.diagnosis);
    if (options.includeNotes) {
        section(QStringLiteral("Prescription"), visit.prescription);
        section(QStringLiteral("General Notes"), visit.generalNotes);
        for (qsizetype i = 0; i < items.size(); ++i) {
            const models::VisitItem& item = items.at(i);
            std::optional<models::ClinicForm> form;
            if (item.formId && !item.formId->isEmpty() && lookup)
                form = lookup(*item.formId);
            // The tables need a form that was found, stored answers and a page that is not narrow.
            // Otherwise the item prints as written text, where drawingText is used only if
            // textContent is missing altogether.
            if (form && !item.formValues.isEmpty() && !frame.narrow()) {
                body.append(pdfVisitFormParts(item.title, *form, item.formValues));
            } else {
                const QString text = item.textContent.value_or(item.drawingText.value_or(QString()));
                // Size, line height and alignment set on the item win over those of the document,
                // one by one: an item with only its own size still takes the other two from the
                // options.
                body.append(frame._sectionParts(item.title, text, item.fontSize ? item.fontSize : options.fontSize,
                                                item.lineHeight ? item.lineHeight : options.lineHeight,
                                                item.align ? services::noteAlignFromName(item.align) : options.align));
            }
            if (!drawings.at(i).isNull()) {
                body.append(pdfSpacer(6));
                body.append(pdfImage(drawings.at(i), 300));
            }
            body.append(pdfSpacer(10));
        }
    }
    // The tooth chart and the treatment plan take their labels from the catalogue and are left out
    // without one. The lab tests further down have fixed headings and do not need it.
    if (options.strings && options.toothChart && !options.toothChart->isEmpty()) {
        body.append(pdfVisitToothChart(*options.strings, *options.toothChart));
        body.append(pdfSpacer(16));
    }
    if (options.strings && options.treatments && !options.treatments->isEmpty()) {
        const QList<PdfBlockPtr> plan =
            pdfVisitTreatmentPlan(frame, *options.strings, *options.treatments, options.currency);
        if (!plan.isEmpty()) {
            body.append(plan);
            body.append(pdfSpacer(16));
        }
    }
    if (options.includeLabTests && options.labTests && !options.labTests->isEmpty())
        body.append(pdfVisitLabTests(frame, *options.labTests));
    co_return finish(frame._responsiveMultiPage(body));
}

// Prints one section on its own: the header, the patient banner, then the form or the text, and
// last the drawing. The input is a copy held by the coroutine, so its texts and bytes outlast the
// waits for the branding and the picture.
QCoro::Task<QByteArray> PdfService::generateSectionPdf(PdfSectionInput input)
{
    const PdfBranding branding = co_await m_branding();
    std::optional<QByteArray> drawingBytes = input.drawingBytes;
    // Bytes handed in win over the address, which saves a download. A failed download leaves no
    // bytes, and the document is then made without the drawing.
    if (!drawingBytes && input.drawingUrl && !input.drawingUrl->isEmpty())
        drawingBytes = co_await m_fetcher(*input.drawingUrl);
    const PdfFontTheme fonts = loadPdfFontTheme();
    const bool rtl =
        PdfDocumentFrame::_isRtl({input.text.value_or(QString()), input.patientName, input.title, input.ageLabel});
    const PdfDocumentFrame frame(branding, fonts, input.pageFormat, rtl);

    // The banner shows the moment of printing, as the input carries no date of its own.
    QList<PdfBlockPtr> body{frame._buildHeader(input.title), pdfSpacer(16),
                            frame._buildPatientBanner(input.ageLabel, utils::showDayTime(QDateTime::currentDateTime()),
                                                      input.patientAge, input.patientName)};
    // On a narrow page a form is not laid out as tables and the plain text takes its place. With
    // neither one to print, the banner is followed directly by the drawing, if there is one.
    if (input.form && !input.formValues.isEmpty() && !frame.narrow())
        body.append(pdfVisitFormParts(QString(), *input.form, input.formValues));
    else if (input.text && !input.text->isEmpty())
        body.append(PdfDocumentFrame::_writtenText(*input.text, input.align, input.fontSize, input.lineHeight));
    const QImage drawing = pdfVisitImage(drawingBytes);
    if (!drawing.isNull()) {
        body.append(pdfSpacer(12));
        body.append(pdfImage(drawing, pdfVisitSectionDrawingHeight(input.pageFormat)));
    }
    co_return finish(frame._responsiveMultiPage(body));
}

} // namespace services
