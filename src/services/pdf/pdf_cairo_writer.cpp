/*
 * Writes a finished layout as a PDF with cairo and returns its bytes. writeLayoutPdf sorts the
 * items by page, draws each with the function for its kind and receives the output through
 * pdfCairoAppend. Text keeps its shaped glyphs: where the font file can be opened, they are
 * written as real text together with their characters, otherwise as filled outlines. Opened fonts
 * are shared across documents through PdfCairoFaces. The output buffer and the converted images
 * must outlive the cairo surface, which sets the order of declarations and clean-up in
 * writeLayoutPdf.
 */
#include "services/pdf/pdf_cairo_writer.h"

#include "services/pdf/pdf_fonts.h"
#include "services/pdf/pdf_glyph_clusters.h"
#include "services/pdf/pdf_job.h"
#include "services/pdf/pdf_layout.h"

#include <QHash>
#include <QPainterPath>
#include <QTextLayout>
#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace pdf {

namespace {

// The closure is the byte array of writeLayoutPdf. cairo calls this with successive chunks, the
// last ones while the surface is being finished.
cairo_status_t pdfCairoAppend(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data), qsizetype(length));
    return CAIRO_STATUS_SUCCESS;
}

// cairo faces of the document font files, made once per process: FreeType and cairo read the file's bytes
// in place, and pdfFontFileOf keeps them at one address.
class PdfCairoFaces {
public:
    static PdfCairoFaces& shared()
    {
        static PdfCairoFaces faces;
        return faces;
    }

    // The face of the file (a reference the caller does not own), or null when FreeType cannot read it.
    cairo_font_face_t* faceFor(const QByteArray& file)
    {
        // Held while a font is opened as well, since FreeType does not allow faces to be opened on
        // one library from several threads at once.
        std::lock_guard lock(m_lock);
        // The key is the address of the file's bytes, not their content, so the same font at
        // another address would be opened again.
        const auto known = m_faces.constFind(file.constData());
        if (known != m_faces.constEnd())
            return known.value();
        cairo_font_face_t* face = nullptr;
        FT_Face ftFace = nullptr;
        if (m_library && FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(file.constData()),
                                            FT_Long(file.size()), 0, &ftFace) == 0) {
            // Hinting is off here as in the fonts the layout was measured with, so the glyph
            // shapes match their positions.
            face = cairo_ft_font_face_create_for_ft_face(ftFace, FT_LOAD_NO_HINTING);
            if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
                // The cairo face refers to the FreeType face, so it is released first. When both
                // are good, neither is released, as the cairo face needs the other throughout.
                cairo_font_face_destroy(face);
                FT_Done_Face(ftFace);
                face = nullptr;
            }
        }
        // A null is stored as well, so a file that cannot be read is tried only once.
        m_faces.insert(file.constData(), face);
        return face;
    }

private:
    PdfCairoFaces()
    {
        // Without the library faceFor yields null for every file, and text is drawn as outlines.
        if (FT_Init_FreeType(&m_library) != 0)
            m_library = nullptr;
    }

    std::mutex m_lock;
    FT_Library m_library = nullptr;
    QHash<const char*, cairo_font_face_t*> m_faces; // kept for the process, as the files are
};

void pdfCairoSetColor(cairo_t* cr, const QColor& color)
{
    cairo_set_source_rgba(cr, color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

// The rectangle with corners of radius r (each axis at most half the side), as the painter rounds them.
void pdfCairoRoundedRect(cairo_t* cr, const QRectF& r, double radius)
{
    const double rx = std::min(radius, r.width() / 2);
    const double ry = std::min(radius, r.height() / 2);
    // A corner without extent gives a plain rectangle; scaling by 0 below would put the cairo
    // context into an error state. Otherwise the axes are limited separately: radius 8 on a 40 by
    // 10 rectangle gives rx 8 and ry 5.
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    // Draws a quarter of a unit circle stretched to rx by ry. The saved state covers the scaling
    // but not the path, so the arc stays while a later stroke keeps an even width. cairo_arc joins
    // each arc to the previous one with a straight line, which forms the sides.
    auto corner = [&](double cx, double cy, double from, double to) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    corner(r.right() - rx, r.top() + ry, -M_PI / 2, 0);
    corner(r.right() - rx, r.bottom() - ry, 0, M_PI / 2);
    corner(r.left() + rx, r.bottom() - ry, M_PI / 2, M_PI);
    corner(r.left() + rx, r.top() + ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void pdfCairoBox(cairo_t* cr, const PdfItem& item)
{
    const bool stroke = item.borderWidth > 0 && item.border.isValid();
    if (!item.fill.isValid() && !stroke)
        return;
    // A stroke is centred on its path, so the path moves in by half the border to keep the border
    // inside the rectangle: a border of 2 on 0 to 100 runs along 1 and 99 and covers 0 to 2.
    const double inset = item.borderWidth > 0 ? item.borderWidth / 2.0 : 0;
    const QRectF r = item.rect.adjusted(inset, inset, -inset, -inset);
    cairo_new_path(cr);
    pdfCairoRoundedRect(cr, r, item.radius);
    if (item.fill.isValid()) {
        pdfCairoSetColor(cr, item.fill);
        // Keeps the path, which the border then strokes.
        cairo_fill_preserve(cr);
    }
    if (stroke) {
        pdfCairoSetColor(cr, item.border);
        cairo_set_line_width(cr, item.borderWidth);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
}

void pdfCairoLine(cairo_t* cr, const PdfItem& item)
{
    cairo_new_path(cr);
    pdfCairoSetColor(cr, item.color);
    cairo_set_line_width(cr, item.thickness);
    // Butt caps end the line exactly at its two points, without lengthening it by the thickness.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, item.from.x(), item.from.y());
    cairo_line_to(cr, item.to.x(), item.to.y());
    cairo_stroke(cr);
}

// Image data must stay alive until the document is finished: cairo writes the pictures at the end.
void pdfCairoImage(cairo_t* cr, const PdfItem& item, std::vector<QImage>& kept)
{
    if (item.image.isNull() || item.rect.isEmpty())
        return;
    const bool alpha = item.image.hasAlphaChannel();
    // These two formats have the memory layout of cairo's ARGB32 and RGB24, so cairo can read the
    // pixels in place. A growing vector moves only the QImage handles, not the pixel data that
    // cairo points to.
    kept.push_back(item.image.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    const QImage& image = kept.back();
    const cairo_format_t format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        const_cast<uchar*>(image.constBits()), format, image.width(), image.height(), int(image.bytesPerLine()));
    // The same picture on every page is written once.
    const QByteArray id = "orvane-image-" + QByteArray::number(item.image.cacheKey());
    // The identifier uses the cache key of the item's own image, since a converted copy may get a
    // new key each time. The heap copy is handed to cairo, which deletes it through the callback
    // when it no longer needs the data.
    auto* idCopy = new QByteArray(id);
    cairo_surface_set_mime_data(
        surface, CAIRO_MIME_TYPE_UNIQUE_ID, reinterpret_cast<const unsigned char*>(idCopy->constData()),
        (unsigned long)idCopy->size(), [](void* data) { delete static_cast<QByteArray*>(data); }, idCopy);
    cairo_save(cr);
    cairo_translate(cr, item.rect.x(), item.rect.y());
    // From here on, one unit is one image pixel: 600 pixels across a rectangle 150 wide scale by
    // 0.25. The rectangle filled below is therefore given in pixels.
    cairo_scale(cr, item.rect.width() / image.width(), item.rect.height() / image.height());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_rectangle(cr, 0, 0, image.width(), image.height());
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Glyphs of a font that is none of the document's (a fallback of the system) are painted as outlines.
void pdfCairoOutlines(cairo_t* cr, const PdfGlyphSegment& segment, const QPointF& origin)
{
    cairo_new_path(cr);
    for (qsizetype i = 0; i < segment.glyphs.size(); ++i) {
        const QPainterPath path =
            segment.font.pathForGlyph(segment.glyphs[i]).translated(origin + segment.positions[i]);
        for (int e = 0; e < path.elementCount(); ++e) {
            const QPainterPath::Element el = path.elementAt(e);
            if (el.isMoveTo()) {
                cairo_move_to(cr, el.x, el.y);
            } else if (el.isLineTo()) {
                cairo_line_to(cr, el.x, el.y);
            } else if (el.isCurveTo() && e + 2 < path.elementCount()) {
                // QPainterPath stores a cubic curve as three elements: the first control point,
                // the second one and the end point. The two extra elements are read here and then
                // skipped.
                const QPainterPath::Element c2 = path.elementAt(e + 1);
                const QPainterPath::Element to = path.elementAt(e + 2);
                cairo_curve_to(cr, el.x, el.y, c2.x, c2.y, to.x, to.y);
                e += 2;
            }
        }
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
}

void pdfCairoText(cairo_t* cr, const PdfItem& item)
{
    // An item without a paragraph, or with a line index outside it, draws nothing.
    if (!item.paragraph || item.lineIndex < 0 || item.lineIndex >= item.paragraph->lineCount())
        return;
    const QTextLine line = item.paragraph->lineAt(item.lineIndex);
    pdfCairoSetColor(cr, item.color);
    for (const PdfGlyphSegment& segment : pdfGlyphSegments(line, item.paragraph->text())) {
        const QByteArray file = pdfFontFileOf(segment.font);
        cairo_font_face_t* face = file.isEmpty() ? nullptr : PdfCairoFaces::shared().faceFor(file);
        if (!face) {
            pdfCairoOutlines(cr, segment, item.drawOrigin);
            continue;
        }
        // cairo takes absolute glyph positions, so the item's accumulated drawOrigin is added to
        // each one.
        std::vector<cairo_glyph_t> glyphs(size_t(segment.glyphs.size()));
        for (size_t i = 0; i < glyphs.size(); ++i)
            glyphs[i] = {segment.glyphs[qsizetype(i)], item.drawOrigin.x() + segment.positions[qsizetype(i)].x(),
                         item.drawOrigin.y() + segment.positions[qsizetype(i)].y()};
        QByteArray utf8;
        std::vector<cairo_text_cluster_t> clusters;
        clusters.reserve(glyphs.size());
        // Each cluster ties one glyph to the UTF-8 bytes it stands for; a ligature of two Arabic
        // letters gives 4 bytes and 1 glyph. The clusters must add up to exactly all bytes and all
        // glyphs, or cairo reports an error, so texts and glyphs need equal counts.
        for (const QString& text : segment.texts) {
            const QByteArray bytes = text.toUtf8();
            utf8.append(bytes);
            clusters.push_back({int(bytes.size()), 1});
        }
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, segment.font.pixelSize());
        cairo_show_text_glyphs(cr, utf8.constData(), int(utf8.size()), glyphs.data(), int(glyphs.size()),
                               clusters.data(), int(clusters.size()), cairo_text_cluster_flags_t(0));
    }
}

struct PdfCairoSurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct PdfCairoContextFree {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

} // namespace

// Throws std::runtime_error when the surface cannot be made, drawing or finishing fails, or no
// bytes come out. The job may be null; it is then not told about progress.
QByteArray writeLayoutPdf(const PdfLayout& layout, PdfJob* job)
{
    QByteArray bytes;
    std::vector<QImage> kept;
    {
        // Whole points, as the page sizes of the printing system are given.
        std::unique_ptr<cairo_surface_t, PdfCairoSurfaceFree> surface(cairo_pdf_surface_create_for_stream(
            pdfCairoAppend, &bytes, std::round(layout.pageWidth), std::round(layout.pageHeight)));
        // On failure cairo returns an object in an error state, not a null pointer, so the status
        // has to be asked for.
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("the PDF surface could not be made");
        std::unique_ptr<cairo_t, PdfCairoContextFree> context(cairo_create(surface.get()));
        cairo_t* cr = context.get();
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        cairo_font_options_destroy(options);

        // A layout without pages still gives one blank page. Items whose page is out of range are
        // left out, and the rest keep their list order, which decides what is painted over what.
        QList<QList<const PdfItem*>> pages(std::max(1, layout.pageCount));
        for (const PdfItem& item : layout.items)
            if (item.page >= 0 && item.page < layout.pageCount)
                pages[item.page].append(&item);
        int written = 0;
        for (const QList<const PdfItem*>& page : pages) {
            for (const PdfItem* item : page) {
                switch (item->kind) {
                case PdfItem::Kind::Box: pdfCairoBox(cr, *item); break;
                case PdfItem::Kind::Line: pdfCairoLine(cr, *item); break;
                case PdfItem::Kind::Image: pdfCairoImage(cr, *item, kept); break;
                case PdfItem::Kind::Text: pdfCairoText(cr, *item); break;
                }
            }
            cairo_show_page(cr);
            // Counts from 1 after the page is shown: three pages report 1, 2 and 3 of 3.
            if (job)
                job->pageWritten(++written, int(pages.size()));
        }
        // A cairo context keeps its first error and ignores later drawing, so one check after the
        // last page covers all of them.
        if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("the PDF could not be drawn: ")
                                     + cairo_status_to_string(cairo_status(cr)));
        context.reset();
        // Finishing writes the rest of the document, pictures included, through pdfCairoAppend. It
        // has to happen while the kept images are alive, and it can fail on its own, hence the
        // second status check.
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error(std::string("the PDF could not be written: ")
                                     + cairo_status_to_string(cairo_surface_status(surface.get())));
    }
    if (bytes.isEmpty())
        throw std::runtime_error("the PDF writer produced nothing");
    return bytes;
}

} // namespace pdf
