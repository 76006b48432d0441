/*
 * Creates one kind of clinic data at a time through the service that normally writes it, then
 * walks the resulting folder and compares every mode with the owner-only value. The data table
 * chooses the kind, and each branch leaves the folder to inspect in root for the common check at
 * the end. The creation mask belongs to the whole process, so init sets it and cleanup puts the
 * old one back.
 */
#include "media_host_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/app_folders.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTest>
#include <optional>
#include <sys/stat.h>

namespace {

// The permission bits of a path as the system holds them.
int modeOf(const QString& path)
{
    struct stat status {};
    // No real mode equals -1, so a path that cannot be examined is reported as a mismatch instead
    // of passing.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The mask also keeps the setuid, setgid and sticky bits, so a folder with mode 02700 is
    // reported too.
    return int(status.st_mode & 07777);
}

// "path 0644" for every file and folder under root (root included) whose mode is not the owner's only.
QStringList openToOthers(const QString& root)
{
    QStringList found;
    // The iterator yields only what lies below root, so root is put in by hand.
    QStringList paths{root};
    // Hidden and System bring in dot files and special entries that a plain listing would skip.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    for (const QString& path : std::as_const(paths)) {
        // A folder needs the execute bit for its owner to enter it, a file does not.
        const int wanted = QFileInfo(path).isDir() ? 0700 : 0600;
        const int mode = modeOf(path);
        if (mode != wanted)
            found << QStringLiteral("%1 %2").arg(path, QString::number(mode, 8));
    }
    return found;
}

} // namespace

// Files that hold a clinic's data are the owner's only, whatever the creation mask: each kind a clinic's day
// writes, made with the mask most systems start with.
class ClinicFileModesTest : public QObject {
    Q_OBJECT
    mode_t m_mask = 0;

private slots:
    // Under 022 a file requested with 0666 ends up 0644 and a folder requested with 0777 ends up
    // 0755. Both would be reported, so the test passes only if the modes are narrowed explicitly.
    void init() { m_mask = ::umask(022); }
    void cleanup() { ::umask(m_mask); }

    void writtenFilesAreTheOwnersOnly_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("save journal") << "journal";
        QTest::newRow("dictionary") << "dictionary";
        QTest::newRow("embedded database") << "database";
        QTest::newRow("image host store") << "media";
    }
    void writtenFilesAreTheOwnersOnly()
    {
        QFETCH(QString, kind);
        const QString support = platform::AppFolders::applicationSupport();
        // Declared outside the branches so that the host still exists while its folder is walked.
        std::optional<testing_support::MediaHostFixture> host;
        QString root;
        if (kind == QLatin1String("journal")) {
            root = QDir(support).filePath(QStringLiteral("journal/entries"));
            services::PendingSaveService journal(root);
            services::PendingVisitSave save;
            save.key = QStringLiteral("p1_v1");
            save.projectId = QStringLiteral("modes");
            save.patientId = QStringLiteral("p1");
            save.visitId = QStringLiteral("v1");
            QVERIFY(journal.record(save));
            // Proves that a file was written; an empty folder would otherwise pass the mode check
            // without testing much.
            QCOMPARE(QDir(root).entryList(QDir::Files).size(), 1);
        } else if (kind == QLatin1String("dictionary")) {
            // The walk starts at the support folder itself, so the folders leading to the
            // dictionary are checked as well.
            root = support;
            services::DictionaryService dictionary([] { return platform::LocalOwner { "modes", "doctor" }; });
            testing_support::waitFor(dictionary.load());
            testing_support::waitFor(dictionary.learn(QStringLiteral("medicine"), QStringLiteral("Amoxicillin 500")));
            QVERIFY(QFileInfo::exists(*dictionary.filePath()));
        } else if (kind == QLatin1String("database")) {
            cloud::CloudOptions options;
            options.projectId = QStringLiteral("file-modes");
            options.apiKey = options.appId = QStringLiteral("x");
            const cloud::Database db = cloud::CloudApp::initializeApp(options).database();
            testing_support::waitFor(db.doc(QStringLiteral("patients/p1")).set({{QStringLiteral("name"), QStringLiteral("Rezan")}}));
            // The whole folder is walked, so anything the database keeps beside its main file must
            // be private too.
            root = QDir(support).filePath(QStringLiteral("cloud"));
            QVERIFY(QFileInfo::exists(QDir(root).filePath(QStringLiteral("file-modes.sqlite"))));
        } else {
            host.emplace();
            root = host->storeFolder();
            // The folder is removed first, so the modes found later are those of folders made
            // during the upload.
            QVERIFY(QDir(root).removeRecursively() && !QFileInfo::exists(root)); // the host makes its folders itself
            const auto uploaded = testing_support::waitFor(services::CloudinaryService::uploadImageBytes(
                testing_support::smallTestJpeg(), QStringLiteral("scan.jpg"), QStringLiteral("visit_items/p1")));
            QVERIFY(uploaded);
            QCOMPARE(host->storedFiles(), 1);
        }
        const QStringList open = openToOthers(root);
        QVERIFY2(open.isEmpty(), qPrintable(open.join(u'\n')));
    }
};

ORVANE_TEST(ClinicFileModesTest)
#include "clinic_file_modes_test.moc"
