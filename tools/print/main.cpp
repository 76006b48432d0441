#include "services/pdf/pdf_helper_process.h"

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

// The application's print helper: lays out and writes one long document described in a file, then ends, so
// the memory that took goes with it. The window's process starts it as
//   orvane-print --document <description> --out <pdf>
int main(int argc, char** argv)
{
    // It shows nothing: the fonts and text layout work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("orvane-print"));
    const QStringList args = QGuiApplication::arguments();
    const qsizetype document = args.indexOf(QStringLiteral("--document"));
    const qsizetype out = args.indexOf(QStringLiteral("--out"));
    if (document < 0 || out < 0 || document + 1 >= args.size() || out + 1 >= args.size()) {
        std::fprintf(stderr, "usage: orvane-print --document <description> --out <pdf>\n");
        return 2;
    }
    return services::servePdfHelperRequest(args.at(document + 1), args.at(out + 1));
}
