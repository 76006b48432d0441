// The whole layout audit, timed: every registered screen and dialog in ku, ckb, ar and en at every size, with
// the screenshots written as in the test run.
//   QT_QPA_PLATFORM=offscreen bench_ui_audit
// Runs in a temporary home (the test support's main). Ends with one line
// "bench ui_audit screens=.. cases=.. scaled_cases=.. faults=.. known=.. seconds=.. opening=.. settling=.. looking=..
// writing=.." (scaled_cases: those under the largest text size; where the seconds went: writing runs on a thread of
// its own beside the rest).

#include "support/test_registry.h"
#include "ui_audit/audit_run.h"

#include <QObject>
#include <cstdio>

class UiAuditBench : public QObject {
    Q_OBJECT

private slots:
    void run()
    {
        uiaudit::AuditOptions options;
        options.shotFolder = uiaudit::defaultShotFolder();
        const uiaudit::AuditFigures figures = uiaudit::runAudit(options);
        for (const QString& line : figures.lines)
            std::printf("%s\n", qPrintable(line));
        std::printf("bench ui_audit screens=%d cases=%d scaled_cases=%d faults=%d known=%d seconds=%.1f opening=%.1f"
                    " settling=%.1f looking=%.1f writing=%.1f\n",
            figures.screens, figures.cases, figures.scaledCases, figures.faults, figures.known, figures.seconds,
            figures.openingSeconds, figures.settlingSeconds, figures.lookingSeconds, figures.writingSeconds);
        std::fflush(stdout);
    }
};

ORVANE_TEST(UiAuditBench)
#include "bench_ui_audit.moc"
