#pragma once
// Runs the layout audit over every registered screen and dialog, in every language, in every case (size).

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace uiaudit {

struct AuditFigures {
    int screens = 0;
    int cases = 0;      // screens x languages x sizes
    int scaledCases = 0; // of those, the cases under the largest text scale (counted in cases and faults too)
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
    QStringList knownLines; // the same for each fault the known list let pass, after the entry's widget part
    // Text below the contrast rule, one line each like the faults. Listed, not yet counted as faults: the
    // palette's secondary, status and accent colours fall short of it on its light grounds across most screens,
    // and are revised as one (each line names the two colours as painted).
    QStringList contrastLines;
    // Cases whose window still changed after three seconds (something that keeps laying itself out).
    QStringList unsettled;
};

// One way every screen is shown: a window of this size (a dialog opens over one), its texts at this scale.
struct AuditCase {
    QSize size;
    double textScale = 1.0;
    bool windowsOnly = false; // dialogs skip the case
    QString name() const;
};

// The languages every screen is shown in, by code.
const QStringList& auditLanguages();

// The cases every screen runs through in every language: 1280x800, 1440x900 and 1920x1080; then the windows
// under the largest text size a workstation can choose, at 1280x800 and at the main window's smallest size.
const QList<AuditCase>& auditCases();

struct AuditOptions {
    QString only;         // one screen's name; every screen when empty
    QString language;     // one language's code; every language when empty
    QString shotFolder;   // where the screenshots go; none when empty
};

AuditFigures runAudit(const AuditOptions& options);

// The folder the build keeps the screenshots in (build/ui-audit).
QString defaultShotFolder();

} // namespace uiaudit
