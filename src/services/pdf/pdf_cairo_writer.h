#pragma once

#include <QByteArray>

namespace pdf {

struct PdfLayout;
class PdfJob;

// Writes a laid-out document as PDF: each text line with the glyphs and places its layout shaped, carrying
// the characters of every glyph cluster in the text layer (so Arabic and Kurdish letters read back as
// written, in any viewer that searches or copies); boxes, rules and images as the layout places them.
// Throws std::runtime_error when the PDF cannot be written. A job hears of every page written and stops the
// writing (PdfCancelled) once cancelled.
QByteArray writeLayoutPdf(const PdfLayout& layout, PdfJob* job = nullptr);

} // namespace pdf
