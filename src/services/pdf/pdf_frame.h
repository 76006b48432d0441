#pragma once
// What every printed document shares: page theme and margins, the header with the clinic's image or blank
// letterhead space, the footer, the patient banner, label and value lines, tables that turn into cards on
// narrow pages, and sections of written text. One frame serves one document.

#include "services/pdf/pdf_fonts.h"
#include "services/pdf/pdf_layout.h"
#include "services/visits/note_align.h"
#include "services/pdf/pdf_page_format.h"
#include "services/pdf/pdf_service.h"

#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace services {

struct PdfCellAlign {
    pdf::PdfAlign horizontal = pdf::PdfAlign::Left;
    bool centerVertically = false;
};

struct PdfTableOptions {
    PdfCellAlign cellAlignment;
    QMap<int, PdfCellAlign> cellAlignments; // by column, from 0
    double fontSize = 10;
};

class PdfDocumentFrame {
public:
    PdfDocumentFrame(PdfBranding branding, pdf::PdfFontTheme fonts, pdf::PdfPageFormat format, bool rtl,
                     double margin = 32);

    static bool _isNarrowPage(const pdf::PdfPageFormat& format) { return format.isNarrow(); }
    static bool _isRollPage(const pdf::PdfPageFormat& format) { return format.isRoll(); }
    // Right to left when any of the texts holds Arabic script (null texts count as not).
    static bool _isRtl(const QStringList& texts);

    bool narrow() const { return m_format.isNarrow(); }
    bool roll() const { return m_format.isRoll(); }
    bool rtl() const { return m_rtl; }
    double margin() const { return m_margin; }
    const pdf::PdfPageFormat& format() const { return m_format; }
    // The clinic's configured name, else the edition's default clinic name.
    QString clinicName() const;

    pdf::PdfBlockPtr _buildHeader(const QString& title = QStringLiteral("Visit Summary"), bool compact = false,
                                  bool showClinicName = true) const;
    pdf::PdfBlockPtr _buildFooter() const;
    pdf::PdfBlockPtr _buildPatientBanner(const QString& ageLabel, const QString& dateText, std::optional<int> age,
                                         const QString& name, const std::optional<QString>& phone = {}) const;
    pdf::PdfBlockPtr _buildLabelValue(const QString& label, const pdf::PdfTextStyle& labelStyle, const QString& value,
                                      const pdf::PdfTextStyle& valueStyle) const;
    pdf::PdfBlockPtr _buildResponsiveTable(const QStringList& headers, const QList<QStringList>& rows,
                                           const PdfTableOptions& options = {}) const;
    // A heading, its rule and the written text; nothing at all for an empty text.
    QList<pdf::PdfBlockPtr> _sectionParts(const QString& title, const QString& text,
                                          std::optional<double> fontSize = {}, std::optional<double> lineHeight = {},
                                          services::NoteAlign align = services::NoteAlign::autoAlign) const;
    // A heading and its rule without text (the heading of a section).
    QList<pdf::PdfBlockPtr> sectionHeading(const QString& title) const;
    static pdf::PdfBlockPtr _writtenText(const QString& text, services::NoteAlign align, std::optional<double> fontSize,
                                         std::optional<double> lineHeight);

    // The document: flowing pages with the footer on each, or one page as tall as its content on a roll.
    pdf::PdfDocumentSpec _responsiveMultiPage(QList<pdf::PdfBlockPtr> body) const;
    // Exactly one page holding the given blocks, the footer included by the caller.
    pdf::PdfDocumentSpec singlePage(QList<pdf::PdfBlockPtr> body) const;

    // Text helpers: in the page's direction, in the text's own direction, or forced left to right.
    static pdf::PdfBlockPtr text(const QString& text, const pdf::PdfTextStyle& style = {},
                                 pdf::PdfAlign align = pdf::PdfAlign::Start, bool stretch = true);
    static pdf::PdfBlockPtr ownText(const QString& text, const pdf::PdfTextStyle& style = {},
                                    pdf::PdfAlign align = pdf::PdfAlign::Start, bool stretch = true);
    static pdf::PdfBlockPtr ltrText(const QString& text, const pdf::PdfTextStyle& style,
                                    pdf::PdfAlign align = pdf::PdfAlign::Start, bool stretch = true);

private:
    pdf::PdfBlockPtr titleChip(const QString& title, bool small, bool stretch) const;

    PdfBranding m_branding;
    pdf::PdfFontTheme m_fonts;
    pdf::PdfPageFormat m_format;
    bool m_rtl;
    double m_margin;
    QImage m_headerImage;
};

} // namespace services
