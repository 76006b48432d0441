#pragma once

#include <QByteArray>

namespace pdf {

struct PdfLayout;

// Writes a laid-out document as PDF: each text line with the glyphs and places its layout shaped, carrying
// the characters of every glyph cluster in the text layer (so Arabic and Kurdish letters read back as
// written, in any viewer that searches or copies); boxes, rules and images as the layout places them.
// Throws std::runtime_error when the PDF cannot be written.
QByteArray writeLayoutPdf(const PdfLayout& layout);

} // namespace pdf
