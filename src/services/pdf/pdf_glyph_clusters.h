#pragma once
// What a text line of a printed document is made of for the PDF's text layer: its shaped glyphs in groups
// (clusters) with the characters each group stands for, so that a reader copying or searching the page gets
// the characters that were written, not the shapes drawn.

#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>

class QTextLine;

namespace pdf {

// Glyphs of one font with the characters they stand for, painted as one piece.
struct PdfGlyphSegment {
    struct Cluster {
        QString text; // the characters, in the order a reader of the page meets them (see below)
        int glyphCount = 0;
    };
    QRawFont font;
    QList<quint32> glyphs;
    QList<QPointF> positions; // baseline positions in the paragraph's coordinates
    QList<Cluster> clusters; // consecutive: the first cluster's glyphs come first
};

// The line's glyphs as segments from left to right, each cluster in visual order. A reader of the page
// (text extraction, search, copy) reorders right-to-left characters itself from their positions, so the
// characters of a right-to-left cluster (a ligature of two letters, a letter and its mark) are given from
// right to left too. Direction marks and line separators are left out; every other character of the line
// is in exactly one cluster.
QList<PdfGlyphSegment> pdfGlyphSegments(const QTextLine& line, const QString& paragraphText);

} // namespace pdf
