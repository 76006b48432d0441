#pragma once
// The layout engine of the printed documents: a tree of blocks laid out into pages in points, giving a
// display list that tests read (pages, positions, texts) and that the renderer paints onto a PDF writer.

#include "services/pdf/pdf_page_format.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QPaintDevice;
class QTextLayout;

namespace pdf {

// One thing painted on one page, in page coordinates (points, origin at the top-left of the sheet).
struct PdfItem {
    enum class Kind { Text, Box, Line, Image };
    Kind kind = Kind::Box;
    int page = 0;
    QRectF rect;

    // Text: one laid-out line of a paragraph.
    QString text;
    double fontSize = 0;
    bool bold = false;
    bool rtl = false;
    QColor color; // text and line ink

    // Box: filled and/or bordered rectangle.
    QColor fill;
    QColor border;
    double borderWidth = 0;
    double radius = 0;

    // Line: a rule from one point to another.
    QPointF from;
    QPointF to;
    double thickness = 0;

    // Image, fitted into rect.
    QImage image;

    // How the text line is painted: the shaped paragraph, the line in it and the paragraph's origin.
    std::shared_ptr<const QTextLayout> paragraph;
    int lineIndex = -1;
    QPointF drawOrigin;

    void moveBy(double dx, double dy);
};

// A laid-out document: its pages and every painted item.
struct PdfLayout {
    double pageWidth = 0;
    double pageHeight = 0;
    int pageCount = 0;
    QList<PdfItem> items;

    QList<PdfItem> itemsOn(int page) const;
    QList<PdfItem> texts() const;
    QStringList textsOn(int page) const;
    // The text items whose text is exactly `text`, in painting order.
    QList<PdfItem> find(const QString& text) const;
    bool contains(const QString& text) const { return !find(text).isEmpty(); }
    // The text items whose text contains `part`.
    QList<PdfItem> findContaining(const QString& part) const;
};

// What blocks measure text with: the device whose metrics the PDF uses and the document's fonts.
class PdfContext {
public:
    PdfContext(QPaintDevice* device, QStringList families, QStringList boldFamilies, bool rtl);

    QPaintDevice* device() const { return m_device; }
    QFont font(double size, bool bold) const;
    bool rtl() const { return m_rtl; }
    // Extra height the flexible spacers of a single page share.
    double flexExtra = 0;

private:
    QPaintDevice* m_device;
    QStringList m_families;
    QStringList m_boldFamilies;
    bool m_rtl;
};

// A region of a laid-out block that is painted again at the top of each further page that the region
// [rangeTop, rangeBottom) continues on: the header row of a table.
struct PdfRepeat {
    double headerTop = 0;
    double headerBottom = 0;
    double rangeTop = 0;
    double rangeBottom = 0;
};

// A block laid out at a given width, its items relative to its own top-left corner.
struct PdfBlockLayout {
    double height = 0;
    QList<PdfItem> items;
    QList<double> breaks; // heights at which a page may end inside the block
    QList<PdfRepeat> repeats;
    void append(const PdfBlockLayout& child, double dx, double dy, bool keepBreaks);
};

class PdfBlock {
public:
    virtual ~PdfBlock();
    // The width the block wants when it may take at most maxWidth.
    virtual double naturalWidth(const PdfContext& ctx, double maxWidth) const = 0;
    // The block laid out at exactly `width`.
    virtual PdfBlockLayout layout(const PdfContext& ctx, double width) const = 0;
    // Whether a column stretches the block to its full width (else it keeps its natural width).
    virtual bool stretches() const { return true; }
};
using PdfBlockPtr = std::shared_ptr<const PdfBlock>;

enum class PdfAlign { Start, End, Left, Right, Center }; // Start and End follow the text's own direction
// Auto: right to left when the text holds Arabic script; Page: the page's direction.
enum class PdfDirection { Auto, Ltr, Rtl, Page };

struct PdfTextStyle {
    double size = 12;
    bool bold = false;
    QColor color = Qt::black;
    // Line advance as a multiple of the font size; none gives the font's own line height.
    std::optional<double> lineHeight;
};

struct PdfTextOptions {
    PdfAlign align = PdfAlign::Start;
    PdfDirection direction = PdfDirection::Auto;
    bool stretch = true; // false: as wide as the text, for chips and rows
};

struct PdfBoxStyle {
    QColor fill; // invalid: none
    QColor border;
    double borderWidth = 0;
    double radius = 0;
    QMarginsF padding;
    std::optional<double> height; // fixed outer height
    QColor bottomRule; // a rule along the bottom edge, drawn over the box
    double bottomRuleWidth = 0;
    bool stretch = true;
    PdfAlign childAlign = PdfAlign::Start; // Start/End in the page direction; Center centres the child
    bool centerVertically = false;
};

enum class PdfCross { Stretch, Start, Center, End };

struct PdfRowChild {
    PdfBlockPtr block;
    bool flex = false; // takes the remaining width
};

struct PdfTableCell {
    PdfBlockPtr content; // none: an empty cell
    QColor fill;
    bool centerVertically = false;
};

struct PdfTableColumn {
    enum class Sizing { Content, Weight, Fixed };
    Sizing sizing = Sizing::Content;
    double value = 1;
};

struct PdfTableSpec {
    QList<PdfTableColumn> columns;
    QList<PdfTableCell> header; // empty: no header row
    QList<QList<PdfTableCell>> rows;
    double ruleWidth = 1;
    QColor ruleColor = Qt::black;
    QMarginsF padding{5, 5, 5, 5};
    bool repeatHeader = true;
};

// The blocks.
PdfBlockPtr pdfText(const QString& text, const PdfTextStyle& style = {}, const PdfTextOptions& options = {});
PdfBlockPtr pdfRule(double thickness, const QColor& color, double band);
PdfBlockPtr pdfSpacer(double height);
PdfBlockPtr pdfFlexSpacer(); // takes the height left on a single page
PdfBlockPtr pdfBox(PdfBlockPtr child, const PdfBoxStyle& style);
PdfBlockPtr pdfColumn(QList<PdfBlockPtr> children, PdfCross cross = PdfCross::Stretch, bool stretch = true);
PdfBlockPtr pdfRow(QList<PdfRowChild> children, double gap, bool stretch = true);
PdfBlockPtr pdfWrap(QList<PdfBlockPtr> children, double spacing, double runSpacing);
// An image fitted within maxWidth (none: the available width) and maxHeight (none: its aspect at full
// width), centred in the available width. A null image takes no space.
PdfBlockPtr pdfImage(const QImage& image, std::optional<double> maxHeight, bool fullWidth = false);
PdfBlockPtr pdfTable(PdfTableSpec spec);

// How a document's pages are made.
enum class PdfPageMode {
    Flow, // the body flows over as many pages as it needs, the footer at the bottom of each
    Single, // exactly one page; flexible spacers take what is left
};

struct PdfDocumentSpec {
    PdfPageFormat format;
    double margin = 32;
    bool rtl = false;
    PdfPageMode mode = PdfPageMode::Flow;
    PdfBlockPtr body;
    PdfBlockPtr footer; // flowing documents only; a single page carries its footer in its body
    double footerGap = 12;
    QStringList families;
    QStringList boldFamilies;
};

struct PdfRendered {
    QByteArray bytes;
    PdfLayout layout;
};

class PdfJob;

// Lays the document out and writes it as PDF. Throws std::runtime_error when the writer fails, and
// PdfCancelled when the job (if any) was cancelled.
PdfRendered renderPdf(const PdfDocumentSpec& spec, PdfJob* job = nullptr);

// Only the layout, on the same metrics as renderPdf.
PdfLayout layoutPdf(const PdfDocumentSpec& spec);

} // namespace pdf
