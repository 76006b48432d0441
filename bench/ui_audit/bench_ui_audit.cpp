// The whole layout audit, timed: every registered screen and dialog in ku, ckb, ar and en at every size, with
// the screenshots written as in the test run.
//   bench_ui_audit
// Runs offscreen, in a temporary home. Ends with one line "bench ui_audit screens=.. cases=.. faults=.. seconds=..".

#include "support/test_environment.h"
#include "ui_audit/audit_run.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication app(argc, argv);
    testing_support::TestEnvironment environment;
    environment.resetForTest();
    uiaudit::AuditOptions options;
    options.shotFolder = uiaudit::defaultShotFolder();
    const uiaudit::AuditFigures figures = uiaudit::runAudit(options);
    for (const QString& line : figures.lines)
        std::printf("%s\n", qPrintable(line));
    std::printf("bench ui_audit screens=%d cases=%d faults=%d known=%d seconds=%.1f\n", figures.screens,
                figures.cases, figures.faults, figures.known, figures.seconds);
    return 0;
}
