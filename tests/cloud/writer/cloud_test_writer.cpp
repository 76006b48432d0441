// A second window stand-in: writes to a project's embedded database and exits.
// Usage: cloud_test_writer <app-data root> <project id> <document path> <value>

#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: cloud_test_writer <root> <project> <document> <value>\n");
        return 2;
    }
    platform::AppFolders::overrideRoot(args.at(1));
    cloud::CloudOptions options;
    options.projectId = args.at(2);
    try {
        cloud::Database db = cloud::CloudApp::initializeApp(options).database();
        cloudtest::waitTask(db.doc(args.at(3)).set({{"value", args.at(4)}, {"at", cloud::FieldValue::serverTimestamp()}},
                                              cloud::SetOptions::merge()));
    } catch (const cloud::CloudError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    return 0;
}
