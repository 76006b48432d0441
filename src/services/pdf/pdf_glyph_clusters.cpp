/*
 * Matches the glyphs of one laid-out text line to the characters they were shaped from, and
 * returns them as single-font segments from left to right. The line's runs list the glyphs; asking
 * the line again for one character at a time shows which of them that character takes part in.
 * Glyphs whose character spans overlap merge into ranges, and the ranges become clusters sorted by
 * x, each giving its text to one carrier glyph. The steps refer to glyphs by their index in one
 * local list, so that list must keep its order once it is filled.
 */
#include "services/pdf/pdf_glyph_clusters.h"

#include <QGlyphRun>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace pdf {

namespace {

struct PdfShapedGlyph {
    int font = 0; // index into the line's fonts
    bool rtl = false;
    quint32 index = 0;
    QPointF position;
    double advance = 0;
    int firstChar = -1; // the characters the glyph was shaped from, in the paragraph
    int lastChar = -1;
};

struct PdfCharRange {
    int first = 0;
    int last = 0;
    QList<int> glyphs;
};

// Characters that steer the order or break the line but are no part of what a reader copies.
bool pdfLeftOutOfText(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)
        || u == QChar::LineSeparator || u == QChar::ParagraphSeparator;
}

// Equal fonts from different runs get the same index, so a change of font can later be seen by
// comparing two integers.
int pdfFontIndex(QList<QRawFont>& fonts, const QRawFont& font)
{
    for (int i = 0; i < fonts.size(); ++i)
        if (fonts[i] == font)
            return i;
    fonts.append(font);
    return int(fonts.size()) - 1;
}

// Reverses by code point and not by code unit: a surrogate pair is copied as one piece, since
// swapping its halves would leave invalid UTF-16.
QString pdfReversed(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = text.size(); i > 0;) {
        qsizetype from = i - 1;
        if (from > 0 && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate())
            --from;
        out.append(QStringView(text).mid(from, i - from));
        i = from;
    }
    return out;
}

} // namespace

QList<PdfGlyphSegment> pdfGlyphSegments(const QTextLine& line, const QString& paragraphText)
{
    QList<QRawFont> fonts;
    std::vector<PdfShapedGlyph> glyphs;
    // A glyph is known again by its index, font and place: the partial runs of one character carry the same
    // glyph at the same position as the whole line's runs.
    std::unordered_multimap<quint32, int> byIndex;
    for (const QGlyphRun& run : line.glyphRuns()) {
        const int font = pdfFontIndex(fonts, run.rawFont());
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(indexes);
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            byIndex.emplace(indexes[i], int(glyphs.size()));
            const double advance = i < advances.size() ? advances[i].x() : 0;
            glyphs.push_back({font, run.isRightToLeft(), indexes[i], positions[i], advance});
        }
    }
    if (glyphs.empty())
        return {};

    const int start = line.textStart();
    // The end is held within paragraphText because the loops below index it directly: start 10 and
    // length 5 over 12 characters cover only 10 and 11.
    const int end = std::min<int>(start + line.textLength(), int(paragraphText.size()));
    QList<bool> covered(end - start, false);
    for (int c = start; c < end; ++c) {
        if (pdfLeftOutOfText(paragraphText.at(c)))
            continue;
        for (const QGlyphRun& run : line.glyphRuns(c, 1)) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
                const auto [from, to] = byIndex.equal_range(indexes[i]);
                for (auto it = from; it != to; ++it) {
                    PdfShapedGlyph& g = glyphs[it->second];
                    const QPointF offset = g.position - positions[i];
                    // The index alone is not enough, as the same letter can occur several times in
                    // a line. Two equal glyphs at x 10 and 16 differ by 6 and are told apart,
                    // while 0.1 absorbs rounding.
                    if (std::abs(offset.x()) > 0.1 || std::abs(offset.y()) > 0.1 || !(fonts[g.font] == run.rawFont()))
                        continue;
                    // The span only ever widens, from -1 for a glyph not matched yet. A ligature
                    // returned for characters 4 and then 5 ends with first 4 and last 5.
                    g.firstChar = g.firstChar < 0 ? c : std::min(g.firstChar, c);
                    g.lastChar = std::max(g.lastChar, c);
                    covered[c - start] = true;
                }
            }
        }
    }

    // Characters sharing a glyph (a ligature) or between a glyph's first and last (a letter and its marks,
    // reordered) are one cluster.
    std::vector<int> order;
    for (int i = 0; i < int(glyphs.size()); ++i)
        if (glyphs[i].firstChar >= 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return glyphs[a].firstChar < glyphs[b].firstChar; });
    QList<PdfCharRange> ranges;
    for (int g : order) {
        // With the glyphs sorted by first character, only the last range can overlap the next
        // glyph. Spans 3-5, 4-4 and 6-6 give the range 3-5 with two glyphs and the range 6-6 with
        // one.
        if (!ranges.isEmpty() && glyphs[g].firstChar <= ranges.last().last) {
            ranges.last().last = std::max(ranges.last().last, glyphs[g].lastChar);
            ranges.last().glyphs.append(g);
        } else {
            ranges.append({glyphs[g].firstChar, glyphs[g].lastChar, {g}});
        }
    }
    // A character with no glyph of its own (a joiner) goes with the one before it; spaces with no glyph
    // (the end of a wrapped line) are left out, as a reader makes spaces from the gaps.
    for (int c = start; c < end; ++c) {
        const QChar ch = paragraphText.at(c);
        if (covered[c - start] || pdfLeftOutOfText(ch) || ch.isSpace() || ranges.isEmpty())
            continue;
        // The range before the first one that starts beyond c takes the character. With ranges 0-0
        // and 2-2, an uncovered 1 widens the first to 0-1. When no range lies before c, the first
        // range is stretched back to it instead.
        auto after = std::find_if(ranges.begin(), ranges.end(), [c](const PdfCharRange& r) { return r.first > c; });
        if (after == ranges.begin())
            after->first = std::min(after->first, c);
        else if ((after - 1)->last < c)
            (after - 1)->last = c;
    }

    struct PdfCluster {
        QString text;
        QList<int> glyphs;
        double x = 0;
    };
    QList<PdfCluster> clusters;
    for (const PdfCharRange& range : ranges) {
        PdfCluster cluster;
        bool rtl = false;
        cluster.x = glyphs[range.glyphs.first()].position.x();
        for (int g : range.glyphs) {
            rtl = rtl || glyphs[g].rtl;
            cluster.x = std::min(cluster.x, glyphs[g].position.x());
        }
        for (int c = range.first; c <= range.last; ++c)
            if (!pdfLeftOutOfText(paragraphText.at(c)))
                cluster.text.append(paragraphText.at(c));
        // One right-to-left glyph is enough to turn the text of the whole cluster round.
        if (rtl)
            cluster.text = pdfReversed(cluster.text);
        cluster.glyphs = range.glyphs;
        clusters.append(cluster);
    }
    // Glyphs that matched no character are still painted, so they join as clusters of their own
    // with no text.
    for (int i = 0; i < int(glyphs.size()); ++i)
        if (glyphs[i].firstChar < 0)
            clusters.append({QString(), {i}, glyphs[i].position.x()});
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const PdfCluster& a, const PdfCluster& b) { return a.x < b.x; });

    QList<PdfGlyphSegment> segments;
    int segmentFont = -1;
    auto segmentFor = [&](int font) -> PdfGlyphSegment& {
        // Only the font of the preceding glyph counts, so fonts A, A, B, A give three segments.
        // Merging the two A parts would break the left-to-right order.
        if (font != segmentFont) {
            segments.append(PdfGlyphSegment{fonts[font], {}, {}, {}});
            segmentFont = font;
        }
        return segments.last();
    };
    for (PdfCluster& cluster : clusters) {
        std::stable_sort(cluster.glyphs.begin(), cluster.glyphs.end(),
                         [&](int a, int b) { return glyphs[a].position.x() < glyphs[b].position.x(); });
        // The comparison is strict, so among equal advances the leftmost glyph carries the text. A
        // letter of advance 6 wins over its mark of advance 0.
        int carrier = cluster.glyphs.first();
        for (int g : cluster.glyphs)
            if (glyphs[g].advance > glyphs[carrier].advance)
                carrier = g;
        for (int g : cluster.glyphs) {
            PdfGlyphSegment& segment = segmentFor(glyphs[g].font);
            segment.glyphs.append(glyphs[g].index);
            segment.positions.append(glyphs[g].position);
            segment.texts.append(g == carrier ? cluster.text : QString());
        }
    }
    return segments;
}

} // namespace pdf
