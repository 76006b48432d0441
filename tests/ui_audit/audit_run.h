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
    QStringList lines;  // one per fault: screen, language, size, kind, widget, detail
};

struct AuditOptions {
    QString only;         // one screen's name; every screen when empty
    QString shotFolder;   // where the screenshots go; none when empty
};

AuditFigures runAudit(const AuditOptions& options);

// The folder the build keeps the screenshots in (build/ui-audit).
QString defaultShotFolder();

} // namespace uiaudit
