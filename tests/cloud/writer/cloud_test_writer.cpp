// A second window stand-in: writes to a project's embedded database and exits.
// Usage: cloud_test_writer <app-data root> <project id> <document path> <value> [crash|many|series]
// With "crash" it ends by SIGKILL after the write, as a window that crashed: nothing is cleaned up.
// With "many" the document is written in one commit with 99 others of its collection (an import).
// With "series" the value is a count n: the document's "n" is written 1, 2, ... n, one commit each.
// With "fields" the value is a JSON object of text fields merged into the document (another desk's change).

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/write_batch.h"
#include "platform/storage/app_folders.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(5);
    if (args.size() != 5
        && !(args.size() == 6
             && (mode == QLatin1String("crash") || mode == QLatin1String("many") || mode == QLatin1String("series")
                 || mode == QLatin1String("fields")))) {
        std::fprintf(
            stderr, "usage: cloud_test_writer <root> <project> <document> <value> [crash|many|series|fields]\n");
        return 2;
    }
    platform::AppFolders::overrideRoot(args.at(1));
    cloud::CloudOptions options;
    options.projectId = args.at(2);
    try {
        cloud::Database db = cloud::CloudApp::initializeApp(options).database();
        const cloud::DocumentRef ref = db.doc(args.at(3));
        if (mode == QLatin1String("series")) {
            const qint64 count = args.at(4).toLongLong();
            for (qint64 n = 1; n <= count; ++n) {
                const cloud::ValueMap value{{"n", n}};
                cloudtest::waitTask(ref.set(value));
            }
            return 0;
        }
        if (mode == QLatin1String("fields")) {
            cloud::ValueMap fields;
            const QJsonObject object = QJsonDocument::fromJson(args.at(4).toUtf8()).object();
            for (auto it = object.begin(); it != object.end(); ++it)
                fields.insert(it.key(), it.value().toString());
            cloudtest::waitTask(ref.set(fields, cloud::SetOptions::merge()));
            return 0;
        }
        cloud::WriteBatch batch = db.batch();
        batch.set(ref, {{"value", args.at(4)}, {"at", cloud::FieldValue::serverTimestamp()}},
                  cloud::SetOptions::merge());
        if (mode == QLatin1String("many")) {
            for (int i = 0; i < 99; ++i)
                batch.set(ref.parent().doc(QStringLiteral("bulk%1").arg(i)), {{"value", i}});
        }
        cloudtest::waitTask(batch.commit());
        if (mode == QLatin1String("crash"))
            std::raise(SIGKILL);
    } catch (const cloud::CloudError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    return 0;
}
