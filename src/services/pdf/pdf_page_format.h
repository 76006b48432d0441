#pragma once

#include <cmath>
#include <limits>

namespace pdf {

// One page format in PDF points (1/72 inch): the sheet or roll the print dialog settled on, with its margins.
// The documents take their own margins; the format's are kept so a caller can tell what it was given.
struct PdfPageFormat {
    double width = 595.28;
    double height = 841.89;
    double marginLeft = 56.69;
    double marginTop = 56.69;
    double marginRight = 56.69;
    double marginBottom = 56.69;

    // A4 with 2 cm margins, the starting format of every print dialog.
    static PdfPageFormat a4() { return {}; }
    // An endless receipt roll: the height is infinite, so the document becomes one page as tall as its content.
    static PdfPageFormat roll(double width, double margin = 0)
    {
        return {width, std::numeric_limits<double>::infinity(), margin, margin, margin, margin};
    }
    static PdfPageFormat roll80mm() { return roll(80.0 / 25.4 * 72.0); }

    // Below 320 pt a page is narrow: tables turn into cards and rows stack. Exactly 320 pt is wide.
    bool isNarrow() const { return width < 320.0; }
    bool isRoll() const { return !std::isfinite(height); }
};

} // namespace pdf
