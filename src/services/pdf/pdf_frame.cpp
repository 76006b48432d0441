/*
 * Turns a clinic's branding, fonts and page format into layout blocks, and wraps the finished
 * block list in a document spec for the layout step. The constructor fixes the margin and decodes
 * the header image once; the const builders then read that state without changing it, so they can
 * be called in whatever order the page needs. Small text helpers choose the direction and
 * alignment of a line, and the header, banner, table and section builders are composed from them.
 * Page width drives most choices: narrow pages stack what wide pages put side by side. Plain paper
 * replaces header and footer with blank space of fixed height.
 */
#include "services/pdf/pdf_frame.h"

#include "services/pdf/pdf_ink.h"
#include "utils/date_helpers.h"
#include "utils/phone_format.h"
#include "utils/text_direction.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageReader>

namespace services {

using namespace pdf;

namespace {

// Missing, empty and undecodable bytes all end as a null QImage, so the header builder needs just
// one isNull() test to decide whether there is a picture.
QImage pdfFrameDecodeImage(const std::optional<QByteArray>& bytes)
{
    if (!bytes || bytes->isEmpty())
        return {};
    QBuffer buffer;
    // The data must go in before open(): QBuffer ignores setData() on an open buffer.
    buffer.setData(*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the picture's metadata, so the width and height measured
    // later are those of the upright image.
    reader.setAutoTransform(true);
    return reader.read();
}

PdfTextOptions pdfFrameTextOptions(PdfAlign align, bool stretch, PdfDirection direction = PdfDirection::Auto)
{
    PdfTextOptions options;
    options.align = align;
    options.stretch = stretch;
    options.direction = direction;
    return options;
}

} // namespace

// Narrow pages cap the margin at 12 and leave smaller ones alone: the default 32 becomes 12, while
// 8 stays 8. Wide pages keep the margin as passed.
PdfDocumentFrame::PdfDocumentFrame(PdfBranding branding, PdfFontTheme fonts, PdfPageFormat format, bool rtl,
                                   double margin)
    : m_branding(std::move(branding)), m_fonts(std::move(fonts)), m_format(format), m_rtl(rtl)
{
    // One margin on all four sides; the page format's own margins are not used.
    m_margin = format.isNarrow() && margin > 12 ? 12 : margin;
    // On plain paper the image is not decoded, since the header builder returns blank space before
    // it would look at it.
    if (!m_branding.plainPaper)
        m_headerImage = pdfFrameDecodeImage(m_branding.headerImage);
}

// One right-to-left text settles it for the whole list; an empty list counts as left to right.
bool PdfDocumentFrame::_isRtl(const QStringList& texts)
{
    for (const QString& t : texts)
        if (utils::isRtlText(t))
            return true;
    return false;
}

// A configured name made only of spaces counts as missing, and the dental flag then picks the
// default.
QString PdfDocumentFrame::clinicName() const
{
    if (m_branding.clinicName && !m_branding.clinicName->trimmed().isEmpty())
        return m_branding.clinicName->trimmed();
    return m_branding.dental ? QStringLiteral("Brenvik Clinic") : QStringLiteral("Orvane Clinic");
}

PdfBlockPtr PdfDocumentFrame::text(const QString& text, const PdfTextStyle& style, PdfAlign align, bool stretch)
{
    return pdfText(text, style, pdfFrameTextOptions(align, stretch, PdfDirection::Page));
}

// Passes no direction, so the Auto default of pdfFrameTextOptions applies; use this for names and
// table values whose script may differ from the page's.
PdfBlockPtr PdfDocumentFrame::ownText(const QString& text, const PdfTextStyle& style, PdfAlign align, bool stretch)
{
    return pdfText(text, style, pdfFrameTextOptions(align, stretch));
}

PdfBlockPtr PdfDocumentFrame::ltrText(const QString& text, const PdfTextStyle& style, PdfAlign align, bool stretch)
{
    return pdfText(text, style, pdfFrameTextOptions(align, stretch, PdfDirection::Ltr));
}

// The text inside never stretches, so when the chip itself is stretched, childAlign is what keeps
// the title centred in it.
PdfBlockPtr PdfDocumentFrame::titleChip(const QString& title, bool small, bool stretch) const
{
    PdfBoxStyle chip;
    chip.fill = ink::accent;
    chip.radius = 4;
    chip.padding = small ? QMarginsF(8, 4, 8, 4) : QMarginsF(11, 6, 11, 6);
    chip.stretch = stretch;
    chip.childAlign = PdfAlign::Center;
    return pdfBox(ownText(title, {small ? 9.0 : 11.0, true, ink::onAccent}, PdfAlign::Center, false), chip);
}

// The result is one column: the optional picture with a gap under it, then a band holding the
// clinic name and title over an accent rule. On plain paper neither title nor name is printed,
// just the space a preprinted letterhead takes up.
PdfBlockPtr PdfDocumentFrame::_buildHeader(const QString& title, bool compact, bool showClinicName) const
{
    const bool small = compact || narrow();
    if (m_branding.plainPaper)
        return pdfSpacer(small ? 76 : 108);

    QList<PdfBlockPtr> parts;
    if (!m_headerImage.isNull()) {
        const double w = m_headerImage.width();
        const double h = m_headerImage.height();
        // The size test keeps the division away from a zero height; a degenerate picture counts as
        // square and gets the fixed-height frame.
        const double ratio = (w <= 0 || h < 1) ? 1.0 : w / h;
        PdfBoxStyle frame;
        frame.fill = Qt::white;
        frame.bottomRule = ink::accent;
        frame.bottomRuleWidth = 1;
        // Banner-shaped pictures are placed without a set height, the others inside a fixed frame.
        // A 1200 by 400 picture has ratio 3.0 and is a banner; a 400 by 400 logo has 1.0 and is
        // framed.
        if (ratio >= 2.4) {
            parts.append(pdfBox(pdfImage(m_headerImage, std::nullopt, true), frame));
        } else {
            frame.height = small ? 64 : 92;
            frame.padding = QMarginsF(4, 2, 4, 2);
            frame.childAlign = PdfAlign::Center;
            // The 4 taken off is the frame's top and bottom padding of 2 each: a 92 high frame
            // holds an 88 high picture, a 64 high one holds 60. Change the padding and this
            // together.
            parts.append(pdfBox(pdfImage(m_headerImage, *frame.height - 4), frame));
        }
        parts.append(pdfSpacer(small ? 5 : 7));
    }

    PdfBlockPtr content;
    const PdfTextStyle nameStyle{small ? 14.0 : 18.0, true, ink::clinicName};
    if (!showClinicName) {
        PdfBoxStyle left;
        left.childAlign = PdfAlign::Left;
        left.centerVertically = true;
        content = pdfBox(titleChip(title, small, false), left);
    } else if (narrow()) {
        content = pdfColumn({ownText(clinicName(), nameStyle), pdfSpacer(5), titleChip(title, small, true)});
    } else {
        content = pdfRow({{ownText(clinicName(), nameStyle), true}, {titleChip(title, small, false), false}}, 10);
    }
    PdfBoxStyle band;
    band.bottomRule = ink::accent;
    band.bottomRuleWidth = 2;
    band.padding = small ? QMarginsF(8, 0, 8, 6) : QMarginsF(10, 0, 10, 8);
    parts.append(pdfBox(content, band));
    return pdfColumn(parts);
}

// The time is read when the block is built, and a flowing document builds its footer once, so its
// pages all carry the same moment.
PdfBlockPtr PdfDocumentFrame::_buildFooter() const
{
    if (m_branding.plainPaper)
        return pdfSpacer(34);
    QString line = clinicName();
    if (m_branding.clinicPhone && !m_branding.clinicPhone->trimmed().isEmpty())
        line += QStringLiteral("  ·  ") + m_branding.clinicPhone->trimmed();
    const QString generated =
        QStringLiteral("Generated by %1 on ").arg(m_branding.dental ? QStringLiteral("Brenvik") : QStringLiteral("Orvane"))
        + utils::showDayTime(QDateTime::currentDateTime());
    return pdfColumn({
        pdfRule(1, Qt::black, 16),
        ownText(line, {10, false, ink::footer}, PdfAlign::Right),
        pdfSpacer(1),
        ltrText(generated, {5, false, ink::footer}, PdfAlign::Right),
    });
}

PdfBlockPtr PdfDocumentFrame::_buildPatientBanner(const QString& ageLabel, const QString& dateText,
                                                  std::optional<int> age, const QString& name,
                                                  const std::optional<QString>& phone) const
{
    const PdfTextStyle nameStyle{narrow() ? 13.0 : 15.0, true, ink::clinicName};
    QList<PdfBlockPtr> chips;
    // Tests whether an age was given, not its value, so an age of 0 still gets its chip.
    if (age) {
        PdfBoxStyle chip;
        chip.fill = ink::accent;
        chip.radius = 10;
        chip.padding = QMarginsF(8, 4, 8, 4);
        chip.stretch = false;
        // Digits and the colon have no strong direction of their own, so the label decides for the
        // whole chip and the number stays on the correct side of it.
        const PdfDirection dir = utils::isRtlText(ageLabel) ? PdfDirection::Rtl : PdfDirection::Ltr;
        chips.append(pdfBox(pdfText(ageLabel + QStringLiteral(": ") + QString::number(*age),
                                    {9, true, ink::onAccent}, pdfFrameTextOptions(PdfAlign::Start, false, dir)),
                            chip));
    }
    if (!dateText.trimmed().isEmpty())
        chips.append(ownText(dateText.trimmed(), {9, false, ink::secondary}, PdfAlign::Start, false));

    QList<PdfBlockPtr> lines;
    if (!narrow()) {
        QList<PdfRowChild> row{{ownText(name, nameStyle), true}};
        for (const PdfBlockPtr& chip : chips)
            row.append({chip, false});
        lines.append(pdfRow(row, 8));
    } else {
        lines.append(ownText(name, nameStyle));
        // Without this check a patient with neither age nor date would get an empty gap under the
        // name.
        if (!chips.isEmpty()) {
            lines.append(pdfSpacer(6));
            lines.append(pdfWrap(chips, 7, 5));
        }
    }
    if (phone && !phone->trimmed().isEmpty()) {
        lines.append(pdfSpacer(4));
        const QString shownPhone = utils::phone::shown(phone->trimmed());
        // Forced left to right so that the digit groups of a number keep their order on a
        // right-to-left page.
        lines.append(ltrText(shownPhone, {9, false, ink::secondary}, PdfAlign::Start, false));
    }
    PdfBoxStyle box;
    box.fill = ink::bannerFill;
    box.border = ink::bannerBorder;
    box.borderWidth = 0.8;
    box.radius = 6;
    box.padding = QMarginsF(12, 10, 12, 10);
    return pdfBox(pdfColumn(lines, PdfCross::Start), box);
}

// On wide pages label and value share a row, with an empty flexible spacer between them pushing
// them to opposite ends; on narrow pages the value goes below the label, still aligned right.
PdfBlockPtr PdfDocumentFrame::_buildLabelValue(const QString& label, const PdfTextStyle& labelStyle,
                                               const QString& value, const PdfTextStyle& valueStyle) const
{
    if (narrow())
        return pdfColumn({text(label, labelStyle), pdfSpacer(3), text(value, valueStyle, PdfAlign::Right)});
    return pdfRow({{text(label, labelStyle, PdfAlign::Start, false), false},
                   {pdfSpacer(0), true},
                   {text(value, valueStyle, PdfAlign::Right, false), false}},
                  0);
}

// Narrow pages get one card per row, with each value under its column header; the alignments in
// the options apply only to the wide table. Rows may be shorter or longer than the header list in
// both forms.
PdfBlockPtr PdfDocumentFrame::_buildResponsiveTable(const QStringList& headers, const QList<QStringList>& rows,
                                                    const PdfTableOptions& options) const
{
    if (narrow()) {
        QList<PdfBlockPtr> cards;
        for (const QStringList& row : rows) {
            QList<PdfBlockPtr> pairs;
            for (qsizetype c = 0; c < row.size(); ++c) {
                QList<PdfBlockPtr> pair;
                // Values beyond the last header, or under an empty one, are printed without a
                // label.
                if (c < headers.size() && !headers[c].isEmpty())
                    pair.append(text(headers[c], {7, true, ink::secondary}));
                pair.append(ownText(row[c], {options.fontSize, c == 0, Qt::black}));
                PdfBoxStyle padded;
                padded.padding = QMarginsF(0, 1.5, 0, 1.5);
                pairs.append(pdfBox(pdfColumn(pair), padded));
            }
            PdfBoxStyle card;
            card.fill = ink::cardFill;
            card.border = ink::cardBorder;
            card.borderWidth = 0.6;
            card.radius = 4;
            card.padding = QMarginsF(7, 7, 7, 7);
            cards.append(pdfBox(pdfColumn(pairs), card));
            cards.append(pdfSpacer(7));
        }
        return pdfColumn(cards);
    }

    PdfTableSpec spec;
    const bool headerRtl = _isRtl(headers);
    // The widest of the header and the rows sets the column count: 3 headers and a row of 5 cells
    // give 5 columns, and the shorter lists are filled up with empty cells so each row has the
    // same count.
    const qsizetype columns = [&] {
        qsizetype n = headers.size();
        for (const QStringList& row : rows)
            n = std::max(n, row.size());
        return n;
    }();
    for (qsizetype c = 0; c < columns; ++c) {
        const QString header = c < headers.size() ? headers[c] : QString();
        PdfAlign align = PdfAlign::Center;
        bool vcenter = true;
        // A per-column entry overrides header and body alike. Without one the header is centred,
        // while body cells fall back to the general cellAlignment.
        if (options.cellAlignments.contains(int(c))) {
            align = options.cellAlignments[int(c)].horizontal;
            vcenter = options.cellAlignments[int(c)].centerVertically;
        }
        // Header cells share one direction, so a single Arabic header turns them all right to
        // left; body cells each follow their own text.
        PdfTextOptions headerOptions = pdfFrameTextOptions(align, true, headerRtl ? PdfDirection::Rtl : PdfDirection::Ltr);
        PdfTableCell cell;
        cell.content = pdfText(header, {options.fontSize, true, Qt::black}, headerOptions);
        cell.fill = ink::headerBand;
        cell.centerVertically = vcenter;
        spec.header.append(cell);
    }
    for (const QStringList& row : rows) {
        QList<PdfTableCell> cells;
        for (qsizetype c = 0; c < columns; ++c) {
            const PdfCellAlign align = options.cellAlignments.value(int(c), options.cellAlignment);
            PdfTableCell cell;
            cell.content = ownText(c < row.size() ? row[c] : QString(), {options.fontSize, false, Qt::black},
                                align.horizontal);
            cell.centerVertically = align.centerVertically;
            cells.append(cell);
        }
        spec.rows.append(cells);
    }
    return pdfTable(spec);
}

// An explicit alignment moves the lines but not the reading direction: Arabic text aligned left is
// still set right to left. With automatic alignment the text's script picks the side. Unset sizes
// give 14 at 1.35, an advance of 18.9.
PdfBlockPtr PdfDocumentFrame::_writtenText(const QString& text, services::NoteAlign align, std::optional<double> fontSize,
                                           std::optional<double> lineHeight)
{
    const bool rtl = utils::isRtlText(text);
    PdfAlign where = rtl ? PdfAlign::Right : PdfAlign::Left;
    if (align == services::NoteAlign::left)
        where = PdfAlign::Left;
    else if (align == services::NoteAlign::center)
        where = PdfAlign::Center;
    else if (align == services::NoteAlign::right)
        where = PdfAlign::Right;
    PdfTextStyle style{fontSize.value_or(14.0), false, Qt::black};
    // The line advance is the note editor's line height times the font size, as it shows on screen.
    style.lineHeight = lineHeight.value_or(1.35);
    return pdfText(text, style, pdfFrameTextOptions(where, true, rtl ? PdfDirection::Rtl : PdfDirection::Ltr));
}

QList<PdfBlockPtr> PdfDocumentFrame::sectionHeading(const QString& title) const
{
    return {ownText(title, {14, true, ink::heading}), pdfRule(0.6, ink::rule, 6)};
}

// An empty body returns an empty list, so callers can append the result without checking and no
// lone heading appears. The test does not trim: a body of spaces keeps its heading.
QList<PdfBlockPtr> PdfDocumentFrame::_sectionParts(const QString& title, const QString& body,
                                                   std::optional<double> fontSize, std::optional<double> lineHeight,
                                                   services::NoteAlign align) const
{
    if (body.isEmpty())
        return {};
    QList<PdfBlockPtr> parts = sectionHeading(title);
    parts.append(_writtenText(body, align, fontSize, lineHeight));
    return parts;
}

// The spec has its footer set here but no header; a caller that wants one puts the block from
// _buildHeader in the body.
PdfDocumentSpec PdfDocumentFrame::_responsiveMultiPage(QList<PdfBlockPtr> body) const
{
    PdfDocumentSpec spec;
    spec.format = m_format;
    spec.margin = m_margin;
    spec.rtl = m_rtl;
    spec.mode = PdfPageMode::Flow;
    spec.body = pdfColumn(std::move(body), PdfCross::Start);
    spec.footer = _buildFooter();
    spec.footerGap = 12;
    spec.families = m_fonts.families;
    spec.boldFamilies = m_fonts.boldFamilies;
    return spec;
}

PdfDocumentSpec PdfDocumentFrame::singlePage(QList<PdfBlockPtr> body) const
{
    PdfDocumentSpec spec = _responsiveMultiPage(std::move(body));
    spec.mode = PdfPageMode::Single;
    // Cleared because the caller places the footer among the body blocks; keeping it here as well
    // would give the page two.
    spec.footer = nullptr;
    return spec;
}

} // namespace services
