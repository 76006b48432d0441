#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace widgets {

// How far the strokes of a text's letters reach past their own advance, rounded up, plus the pixel that drawing
// at whole pixels can add. Lines are broken by advances, so a full line draws that much beyond its side: in
// Sorani, the tail of a final و at the left end of a right-to-left line was cut off by the label's edge.
inline int strokeOverhang(const QFont& font, const QString& text)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    if (!line.isValid())
        return 0;
    double most = 0;
    const QList<QGlyphRun> runs = line.glyphRuns();
    for (const QGlyphRun& run : runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        for (qsizetype i = 0; i < glyphs.size() && i < advances.size(); ++i) {
            const QRectF ink = raw.boundingRect(glyphs.at(i));
            most = std::max({ most, -ink.left(), ink.right() - advances.at(i).x() });
        }
    }
    return int(std::ceil(most)) + 1;
}

// Gives a word-wrapped label room at both sides for the strokes of its text's letters (see strokeOverhang).
// Call it once the label has its text and font.
inline void giveStrokeRoom(QLabel* label)
{
    const int overhang = strokeOverhang(label->font(), label->text());
    label->setContentsMargins(overhang, 0, overhang, 0);
}

} // namespace widgets
