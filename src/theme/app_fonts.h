#pragma once

#include <QString>

namespace theme {

// The fonts embedded in the binary; registered once per process before the first window is built.
class AppFonts {
public:
    static void registerAll();

    static QString arabicFamily();    // interface text in Arabic and both Kurdish scripts
    static QString latinFamily();     // interface text in every other language
    static QString documentFamily();  // printed documents (Naskh reads best on paper)
    static QString iconFamily();      // the Material Icons ligature font
};

} // namespace theme
