// A second window stand-in: writes to a project's embedded database and exits.
// Usage: cloud_test_writer <app-data root> <project id> <document path> <value> [crash]
// With "crash" it ends by SIGKILL after the write, as a window that crashed: nothing is cleaned up.

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && !(args.size() == 6 && args.at(5) == QLatin1String("crash"))) {
        std::fprintf(stderr, "usage: cloud_test_writer <root> <project> <document> <value> [crash]\n");
        return 2;
    }
    platform::AppFolders::overrideRoot(args.at(1));
    cloud::CloudOptions options;
    options.projectId = args.at(2);
    try {
        cloud::Database db = cloud::CloudApp::initializeApp(options).database();
        cloudtest::waitTask(db.doc(args.at(3)).set({{"value", args.at(4)}, {"at", cloud::FieldValue::serverTimestamp()}},
                                              cloud::SetOptions::merge()));
        if (args.size() == 6)
            std::raise(SIGKILL);
    } catch (const cloud::CloudError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    return 0;
}
