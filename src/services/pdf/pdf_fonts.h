#pragma once

#include <QByteArray>
#include <QStringList>

class QRawFont;

namespace pdf {

// The document fonts: Noto Sans Arabic (regular and bold) as the base face, with Noto Sans after it for the
// Latin letters the Arabic face does not carry. Both are TrueType, so every PDF embeds what it uses.
struct PdfFontTheme {
    QStringList families;
    QStringList boldFamilies;
};

// Reads the font files from the application's resources for the document about to be made and registers
// them with the font database the first time a process sees them. Throws std::runtime_error when a file
// cannot be read or is not a font.
PdfFontTheme loadPdfFontTheme();

// The bytes of the font file a shaped run's font was loaded from: the document font file (known by the file's
// own header table), or for a font of the system that stood in for a missing character, a file made of that
// font's tables; empty when the font gives no usable tables. The bytes stay at one address for the life of
// the process.
QByteArray pdfFontFileOf(const QRawFont& font);

} // namespace pdf
