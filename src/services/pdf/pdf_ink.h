#pragma once

#include <QColor>

namespace pdf::ink {

// The ink of the printed documents.
inline const QColor heading{0x06, 0x31, 0x30}; // section headings, form ink, amounts
inline const QColor rule{0xB6, 0xAB, 0x91}; // rules under headings, form table rules, dividers
inline const QColor accent{0x0B, 0x4F, 0x6C}; // header rules, title chip, age chip, amount to collect
inline const QColor clinicName{0x17, 0x3A, 0x46}; // clinic name, patient name
inline const QColor bannerFill{0xEE, 0xF6, 0xF8};
inline const QColor bannerBorder{0xC7, 0xDC, 0xE2};
inline const QColor cardFill{0xF8, 0xFA, 0xFA}; // narrow-table cards, patient information box
inline const QColor cardBorder{0xD8, 0xE2, 0xE5};
inline const QColor formLabelFill{0xEE, 0xF2, 0xF2};
inline const QColor summaryFill{0xF5, 0xF1, 0xE8}; // boxed summaries of invoices and statements
inline const QColor footer{0x9E, 0x9E, 0x9E};
inline const QColor secondary{0x61, 0x61, 0x61};
inline const QColor headerBand{0xE0, 0xE0, 0xE0};
inline const QColor allergies{0xF4, 0x43, 0x36};
inline const QColor tickedConditions{0xD3, 0x2F, 0x2F};
inline const QColor onAccent{0xFF, 0xFF, 0xFF};

} // namespace pdf::ink
