#pragma once
// Runs the layout audit over every registered screen and dialog, in every language, at every size.

#include <QSize>
#include <QString>
#include <QStringList>

namespace uiaudit {

struct AuditFigures {
    int screens = 0;
    int cases = 0;      // screens x languages x sizes
    int faults = 0;     // not counting the known ones
    int known = 0;      // faults let pass by the known list
    double seconds = 0;
    // Where the seconds went: building the screens, waiting for them to settle, painting and walking them, and
    // (on a thread of its own, beside the rest) writing the screenshots.
    double openingSeconds = 0;
    double settlingSeconds = 0;
    double lookingSeconds = 0;
    double writingSeconds = 0;
    QStringList lines;  // one per fault: screen, language, size, kind, widget, detail
    // Cases whose window still changed after three seconds (something that keeps laying itself out).
    QStringList unsettled;
};

struct AuditOptions {
    QString only;         // one screen's name; every screen when empty
    QString shotFolder;   // where the screenshots go; none when empty
};

AuditFigures runAudit(const AuditOptions& options);

// The folder the build keeps the screenshots in (build/ui-audit).
QString defaultShotFolder();

} // namespace uiaudit
