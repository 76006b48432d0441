/*
 * Turns a document specification into positioned items on pages, and those items into PDF bytes.
 * layoutPdf supplies a measuring device to pdfLayoutOn, which puts body and footer on a single
 * page or has pdfPaginate cut the body into several. renderPdf passes the finished layout to
 * writeLayoutPdf, and paints the same items with QPainter if that fails for a reason other than
 * cancelling. The measuring and the painting QPdfWriter both run at 72 dots per inch, so one
 * layout unit is one point in either and positions carry over unscaled.
 */
#include "services/pdf/pdf_layout.h"

#include "services/pdf/pdf_cairo_writer.h"
#include "services/pdf/pdf_job.h"

#include <QBuffer>
#include <QDebug>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pdf {

QList<PdfItem> PdfLayout::itemsOn(int page) const
{
    QList<PdfItem> out;
    for (const PdfItem& item : items)
        if (item.page == page)
            out.append(item);
    return out;
}

QList<PdfItem> PdfLayout::texts() const
{
    QList<PdfItem> out;
    for (const PdfItem& item : items)
        if (item.kind == PdfItem::Kind::Text)
            out.append(item);
    return out;
}

QStringList PdfLayout::textsOn(int page) const
{
    QStringList out;
    for (const PdfItem& item : items)
        if (item.kind == PdfItem::Kind::Text && item.page == page)
            out.append(item.text);
    return out;
}

QList<PdfItem> PdfLayout::find(const QString& text) const
{
    QList<PdfItem> out;
    for (const PdfItem& item : items)
        if (item.kind == PdfItem::Kind::Text && item.text == text)
            out.append(item);
    return out;
}

QList<PdfItem> PdfLayout::findContaining(const QString& part) const
{
    QList<PdfItem> out;
    for (const PdfItem& item : items)
        if (item.kind == PdfItem::Kind::Text && item.text.contains(part))
            out.append(item);
    return out;
}

namespace {

// Which page an item belongs to is decided by its middle: rules drawn on a row's edge stay with the row.
double pdfItemAnchor(const PdfItem& item) { return item.rect.center().y(); }

// Cuts the laid-out body into pages of `available` height, at the body's break points, painting repeated
// table headers at the top of continuation pages.
void pdfPaginate(const PdfBlockLayout& body, double available, double top, double left, PdfLayout& out)
{
    // Sorted so that the backward search below meets the lowest break that fits first. With 700
    // available, a body of 1500 and breaks at 300, 650, 900 and 1400, the pages start at 0, 650
    // and 900.
    QList<double> breaks = body.breaks;
    std::sort(breaks.begin(), breaks.end());
    double start = 0;
    int page = 0;
    double headerShift = 0;
    const PdfRepeat* repeat = nullptr;
    while (true) {
        const double room = available - headerShift;
        double cut = body.height;
        if (body.height - start > room + 0.01) {
            // Used when no break fits: a block taller than the page is cut at the full room. The
            // start therefore moves on in each round and the loop ends.
            cut = start + room;
            for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) {
                if (*it <= start + room + 0.01 && *it > start + 0.01) {
                    cut = *it;
                    break;
                }
            }
        }
        if (repeat) {
            for (const PdfItem& item : body.items) {
                const double anchor = pdfItemAnchor(item);
                // The header's items are copied out of the body and shifted so that headerTop
                // lands on the page's top. Their originals are placed once, as ordinary body
                // items.
                if (anchor >= repeat->headerTop && anchor < repeat->headerBottom) {
                    PdfItem copy = item;
                    copy.moveBy(left, top - repeat->headerTop);
                    copy.page = page;
                    out.items.append(copy);
                }
            }
        }
        const bool last = cut >= body.height - 0.01;
        for (const PdfItem& item : body.items) {
            const double anchor = pdfItemAnchor(item);
            // The span is half open, so an item whose middle lies exactly on a cut goes to the
            // next page and is not painted twice. The last page also takes items up to one unit
            // below the body, or a rule on its bottom edge would be lost.
            if (anchor >= start && (anchor < cut || (last && anchor <= body.height + 1))) {
                PdfItem copy = item;
                // From body to page coordinates: with start 650, top 40 and a repeated header of
                // 20, an item at 700 lands at 110.
                copy.moveBy(left, top + headerShift - start);
                copy.page = page;
                out.items.append(copy);
            }
        }
        ++page;
        if (last)
            break;
        start = cut;
        repeat = nullptr;
        headerShift = 0;
        for (const PdfRepeat& r : body.repeats) {
            // The header is repeated only if the new page starts inside the range and the header
            // ended above the cut. A table starting right at the cut brings its own header, and
            // the 0.01 keeps rounding from repeating one for a range that has just ended.
            if (r.rangeTop < start && start < r.rangeBottom - 0.01 && r.headerBottom <= start + 0.01) {
                repeat = &r;
                headerShift = r.headerBottom - r.headerTop;
                break;
            }
        }
        // A header as tall as the page would leave no room for the body and the loop would stop
        // advancing, so this page goes without it.
        if (headerShift >= available)
            headerShift = 0, repeat = nullptr;
    }
    out.pageCount = page;
}

PdfLayout pdfLayoutOn(const PdfDocumentSpec& spec, QPaintDevice* device)
{
    PdfContext ctx(device, spec.families, spec.boldFamilies, spec.rtl);
    PdfLayout out;
    const PdfPageFormat& format = spec.format;
    const double margin = spec.margin;
    const double contentWidth = std::max(1.0, format.width - 2 * margin);
    out.pageWidth = format.width;

    // Laid out before the body because its height decides how much room the body gets.
    const PdfBlockLayout footer = spec.footer ? spec.footer->layout(ctx, contentWidth) : PdfBlockLayout{};
    if (spec.mode == PdfPageMode::Single || format.isRoll()) {
        PdfBlockLayout body = spec.body ? spec.body->layout(ctx, contentWidth) : PdfBlockLayout{};
        const double footerPart = spec.footer ? spec.footerGap + footer.height : 0;
        if (spec.mode == PdfPageMode::Single && !format.isRoll()) {
            const double room = format.height - 2 * margin - footerPart;
            // A short body is laid out a second time with the spare height to share out. On a page
            // 842 high with margins of 30 and a footer part of 32 the room is 750, so a body of
            // 600 gets 150 extra.
            if (body.height < room && spec.body) {
                ctx.flexExtra = room - body.height;
                body = spec.body->layout(ctx, contentWidth);
            }
        }
        // A roll is as long as its content, rounded up to a whole point: margins of 10, a body of
        // 200.4 and a footer part of 20 give 241.
        out.pageHeight = format.isRoll() ? std::ceil(2 * margin + body.height + footerPart) : format.height;
        out.pageCount = 1;
        for (PdfItem item : body.items) {
            item.moveBy(margin, margin);
            out.items.append(item);
        }
        if (spec.footer) {
            // On a fixed page the footer sits on the bottom margin unless the body reaches further
            // down; then it moves below the body and does not overlap it.
            const double footerTop = format.isRoll() ? margin + body.height + spec.footerGap
                                                     : std::max(margin + body.height + spec.footerGap,
                                                                format.height - margin - footer.height);
            for (PdfItem item : footer.items) {
                item.moveBy(margin, footerTop);
                out.items.append(item);
            }
        }
        return out;
    }

    out.pageHeight = format.height;
    const PdfBlockLayout body = spec.body ? spec.body->layout(ctx, contentWidth) : PdfBlockLayout{};
    const double footerPart = spec.footer ? spec.footerGap + footer.height : 0;
    // The floor keeps the room positive when margins and footer use up the page; pagination could
    // not advance with none.
    const double available = std::max(24.0, format.height - 2 * margin - footerPart);
    pdfPaginate(body, available, margin, margin, out);
    if (spec.footer) {
        const double footerTop = format.height - margin - footer.height;
        for (int page = 0; page < out.pageCount; ++page) {
            for (PdfItem item : footer.items) {
                item.moveBy(margin, footerTop);
                item.page = page;
                out.items.append(item);
            }
        }
    }
    return out;
}

void pdfPaintItem(QPainter& painter, const PdfItem& item)
{
    switch (item.kind) {
    case PdfItem::Kind::Box: {
        painter.setBrush(item.fill.isValid() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
        if (item.borderWidth > 0 && item.border.isValid())
            painter.setPen(QPen(item.border, item.borderWidth));
        else
            painter.setPen(Qt::NoPen);
        // A pen is centred on its path, so the path is drawn half a border inside. A box 100 wide
        // with a border of 2 gets a path 98 wide, and its ink fills exactly 100.
        const double inset = item.borderWidth > 0 ? item.borderWidth / 2.0 : 0;
        const QRectF r = item.rect.adjusted(inset, inset, -inset, -inset);
        if (item.radius > 0)
            painter.drawRoundedRect(r, item.radius, item.radius);
        else
            painter.drawRect(r);
        break;
    }
    case PdfItem::Kind::Line:
        // Flat caps end the line at its end points; square ones would lengthen it by half the
        // thickness on either side.
        painter.setPen(QPen(item.color, item.thickness, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(item.from, item.to);
        break;
    case PdfItem::Kind::Image:
        painter.drawImage(item.rect, item.image);
        break;
    case PdfItem::Kind::Text:
        if (item.paragraph && item.lineIndex >= 0) {
            painter.setPen(item.color);
            item.paragraph->lineAt(item.lineIndex).draw(&painter, item.drawOrigin);
        }
        break;
    }
}

QPageSize pdfPageSize(double width, double height)
{
    // ExactMatch keeps Qt from snapping to a standard size that is merely close, which would no
    // longer agree with the layout's coordinates.
    return QPageSize(QSizeF(width, height), QPageSize::Point, QString(), QPageSize::ExactMatch);
}

} // namespace

PdfLayout layoutPdf(const PdfDocumentSpec& spec)
{
    // Nothing is painted into this buffer; the writer needs a target to serve as the device that
    // text is measured on.
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QPdfWriter measure(&sink);
    measure.setResolution(72);
    return pdfLayoutOn(spec, &measure);
}

namespace {

// The painter's own PDF writer: the same pages, but its text layer gives Arabic letters only in their
// shaped forms and loses letters that have no form of their own. Used only when the other writer fails.
QByteArray pdfWriteWithPainter(const PdfLayout& layout)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // Writer and painter live in this inner scope so that both are gone, and the file is
        // complete, before bytes is examined.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QString());
        // The layout's positions already include the margins, so the writer's own would shift the
        // content a second time.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        if (!writer.setPageSize(pdfPageSize(layout.pageWidth, layout.pageHeight)))
            throw std::runtime_error("the PDF writer refused the page size");
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter;
        if (!painter.begin(&writer))
            throw std::runtime_error("the PDF writer could not start");
        painter.setRenderHint(QPainter::Antialiasing);
        // Items are sorted into pages in one pass that keeps their painting order, so fills stay
        // beneath what is listed after them. The pointers stay valid because the layout is not
        // changed here.
        QList<QList<const PdfItem*>> pages(layout.pageCount);
        for (const PdfItem& item : layout.items)
            if (item.page >= 0 && item.page < layout.pageCount)
                pages[item.page].append(&item);
        for (int page = 0; page < layout.pageCount; ++page) {
            // The writer opens with a page of its own, so a new one is asked for only from the
            // second page on.
            if (page > 0 && !writer.newPage())
                throw std::runtime_error("the PDF writer could not add a page");
            for (const PdfItem* item : pages[page])
                pdfPaintItem(painter, *item);
        }
        if (!painter.end())
            throw std::runtime_error("the PDF writer could not finish");
    }
    if (bytes.isEmpty())
        throw std::runtime_error("the PDF writer produced nothing");
    return bytes;
}

} // namespace

PdfRendered renderPdf(const PdfDocumentSpec& spec, PdfJob* job)
{
    PdfRendered result;
    result.layout = layoutPdf(spec);
    if (job)
        job->checkpoint();
    try {
        // PdfCancelled is itself a std::exception, so its handler has to come first; otherwise a
        // cancelled job would be taken for a failed writer and the document would be painted after
        // all.
        result.bytes = writeLayoutPdf(result.layout, job);
    } catch (const PdfCancelled&) {
        throw;
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[Pdf] writing the text layer failed: %1")
                                    .arg(QString::fromUtf8(error.what()));
        // This path gets no job, so it reports no progress and cannot be cancelled; what it throws
        // goes to the caller.
        result.bytes = pdfWriteWithPainter(result.layout);
    }
    return result;
}

} // namespace pdf
