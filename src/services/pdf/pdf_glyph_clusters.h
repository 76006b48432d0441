#pragma once
// What a text line of a printed document is made of for the PDF's text layer: its shaped glyphs in groups
// (clusters) with the characters each group stands for, so that a reader copying or searching the page gets
// the characters that were written, not the shapes drawn.

#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QStringList>

class QTextLine;

namespace pdf {

// Glyphs of one font with the characters they stand for, painted as one piece.
struct PdfGlyphSegment {
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions; // baseline positions in the paragraph's coordinates
    // The characters of each glyph, in the order a reader of the page meets them (see below). A group of
    // glyphs standing for a group of characters (a letter and its marks) gives them all to its widest glyph
    // and none to the others: a reader spreads one glyph's characters over that glyph's width, but those
    // of several glyphs from the first glyph's start to the last one's end, which for a letter and its mark
    // ends inside the letter and splits the word there.
    QStringList texts;
};

// The line's glyphs as segments from left to right, each glyph group in visual order. A reader of the page
// (text extraction, search, copy) reorders right-to-left characters itself from their positions, so the
// characters of a right-to-left group (a ligature of two letters, a letter and its mark) are given from
// right to left too. Direction marks and line separators are left out; every other character of the line
// is given with exactly one glyph.
QList<PdfGlyphSegment> pdfGlyphSegments(const QTextLine& line, const QString& paragraphText);

} // namespace pdf
