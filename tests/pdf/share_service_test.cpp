/*
 * Tests printing, saving and sharing without a real dialog, printer or user folder. ShareService
 * gets its surroundings from outside: a print host that answers the dialog and takes the job, and
 * a ShareDesktop whose functions name the folders and offer a file. The tests pass in a recording
 * host and functions that point into a temporary directory, run each task to its end with waitFor,
 * and then inspect the records and the files. That directory and the list of offered paths are
 * shared by the tests of the class.
 */
#include "services/share/share_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

using services::PrintChoice;
using services::ShareDesktop;
using services::ShareService;

namespace {

// The print dialog of the tests: answers a prepared choice (or a cancel) and records every job.
class RecordingPrintHost final : public services::PrintHost {
public:
    // Empty until a test sets it, so a new host behaves like a user who cancels the dialog.
    std::optional<PrintChoice> answer;
    QList<pdf::PdfPageFormat> offered;
    QList<std::pair<QByteArray, PrintChoice>> printed;

    // Records the format proposed by the service and finishes at once. The stored answer is copied
    // out, so the host can be asked again and will reply the same.
    QCoro::Task<std::optional<PrintChoice>> choose(QString, pdf::PdfPageFormat initial) override
    {
        offered.append(initial);
        co_return answer;
    }
    QCoro::Task<void> print(QByteArray document, PrintChoice choice, QString) override
    {
        printed.append({document, choice});
        co_return;
    }
};

// Notes the requested format and writes its width into the bytes, so a test can tell from the
// printed job which format it was built for: 419.53 gives %PDF-419.53. The list behind the pointer
// must outlive the task.
QCoro::Task<QByteArray> shareTestDocument(pdf::PdfPageFormat format, QList<pdf::PdfPageFormat>* calls)
{
    calls->append(format);
    co_return QByteArray("%PDF-") + QByteArray::number(format.width);
}

QCoro::Task<QByteArray> shareTestFailingDocument(pdf::PdfPageFormat)
{
    throw std::runtime_error("fonts missing");
    // Never reached, but it makes this function a coroutine. The exception is therefore kept in
    // the task and thrown again when the task is awaited, instead of leaving the call itself.
    co_return QByteArray();
}

// A file that can't be opened yields empty bytes, so the comparison in the test fails without a
// separate check.
QByteArray shareTestRead(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

class ShareServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Never cleared, so the exact comparison in the sharing test relies on no earlier test having
    // offered a file.
    QStringList m_offered;

    // Assembles the folder and offering functions over the temporary directory. With false the
    // downloads function returns an empty path, which is how a test simulates a desktop without
    // that folder.
    ShareDesktop desktop(bool withDownloads = true)
    {
        ShareDesktop d;
        const QString downloads = m_dir.filePath(QStringLiteral("Downloads"));
        // Succeeds when the folder already exists, so this helper can be called repeatedly on the
        // same directory.
        QDir().mkpath(downloads);
        const QString temp = m_dir.filePath(QStringLiteral("tmp"));
        QDir().mkpath(temp);
        d.downloadsFolder = [downloads, withDownloads] { return withDownloads ? downloads : QString(); };
        d.temporaryFolder = [temp] { return temp; };
        // Captures this object, so a service made from the result must not outlive the test class.
        d.offerFile = [this](const QString& path) {
            m_offered.append(path);
            return true;
        };
        return d;
    }

private slots:
    // The document must be built after the dialog closes, for the format chosen there and not for
    // the one first proposed. The two widths differ, 419.53 against 595.28, so a mix-up shows.
    void printBuildsForTheChosenFormat()
    {
        auto host = std::make_shared<RecordingPrintHost>();
        host->answer = PrintChoice{{419.53, 595.28, 10, 10, 10, 10}, QStringLiteral("Front desk"), QString(), 2};
        ShareService share(host, desktop());
        QList<pdf::PdfPageFormat> calls;
        testing_support::waitFor(share.printPdf(
            [&calls](pdf::PdfPageFormat f) { return shareTestDocument(f, &calls); }, QStringLiteral("Receipt — Sara")));
        QCOMPARE(host->offered.size(), 1);
        QCOMPARE(host->offered.first().width, 595.28); // the dialog starts at A4 with 2 cm margins
        // A point is 1/72 inch, so 2 cm is 2 / 2.54 * 72, about 56.69; the tolerance absorbs the
        // rounding.
        QVERIFY(qAbs(host->offered.first().marginLeft - 56.69) < 0.01);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first().width, 419.53);
        QCOMPARE(calls.first().marginTop, 10.0);
        QCOMPARE(host->printed.size(), 1);
        QCOMPARE(host->printed.first().first, QByteArray("%PDF-419.53"));
    }

    // The host has no answer, which counts as a cancel. The task must still finish normally, and
    // the builder must not be called at all.
    void cancellingPrintsNothingAndCompletes()
    {
        auto host = std::make_shared<RecordingPrintHost>();
        ShareService share(host, desktop());
        QList<pdf::PdfPageFormat> calls;
        testing_support::waitFor(share.printPdf(
            [&calls](pdf::PdfPageFormat f) { return shareTestDocument(f, &calls); }, QStringLiteral("Receipt")));
        QVERIFY(calls.isEmpty());
        QVERIFY(host->printed.isEmpty());
    }

    void builderFailureReachesTheCaller()
    {
        auto host = std::make_shared<RecordingPrintHost>();
        // Even a default choice counts as an answer, so the service goes on to the builder, whose
        // error must reach the caller before anything is printed.
        host->answer = PrintChoice{};
        ShareService share(host, desktop());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 testing_support::waitFor(share.printPdf(&shareTestFailingDocument, QStringLiteral("x"))));
        QVERIFY(host->printed.isEmpty());
    }

    void saveFileReplacesAndFallsBackToTheTemporaryFolder()
    {
        // Saving and sharing don't involve the print host, so these tests pass none.
        ShareService share(nullptr, desktop());
        const QString first = testing_support::waitFor(share.saveFile("one", QStringLiteral("backup.json")));
        const QString second = testing_support::waitFor(share.saveFile("two", QStringLiteral("backup.json")));
        // The second save must reuse the path instead of picking a numbered name, and the file
        // must then hold the later content.
        QCOMPARE(first, second);
        // The service may return the separators of the platform, so the path is normalised before
        // it is compared.
        QCOMPARE(QDir::fromNativeSeparators(first), m_dir.filePath(QStringLiteral("Downloads/backup.json")));
        QCOMPARE(shareTestRead(second), QByteArray("two"));

        ShareService noDownloads(nullptr, desktop(false));
        const QString path = testing_support::waitFor(noDownloads.saveFile("x", QStringLiteral("a.json")));
        QCOMPARE(QDir::fromNativeSeparators(path), m_dir.filePath(QStringLiteral("tmp/a.json")));
    }

    void fileNamesStayInsideTheirFolder_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written");
        // The expected names contain no separators. Reserved characters become one underscore
        // each, so "Visit: a/b?*.pdf" turns into "Visit_ a_b__.pdf".
        QTest::newRow("separators") << QStringLiteral("../../etc/passwd") << QStringLiteral("_._etc_passwd");
        QTest::newRow("windows separators") << QStringLiteral("..\\x.pdf") << QStringLiteral("_x.pdf");
        QTest::newRow("reserved characters") << QStringLiteral("Visit: a/b?*.pdf") << QStringLiteral("Visit_ a_b__.pdf");
        // Windows reserves names such as con even with an extension, so an underscore goes in
        // front. A name made of dots alone leaves nothing usable and becomes "document".
        QTest::newRow("reserved device name") << QStringLiteral("con.pdf") << QStringLiteral("_con.pdf");
        QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("document");
        QTest::newRow("arabic kept") << QStringLiteral("ملخص_سارا.pdf") << QStringLiteral("ملخص_سارا.pdf");
    }
    void fileNamesStayInsideTheirFolder()
    {
        QFETCH(QString, given);
        QFETCH(QString, written);
        QCOMPARE(ShareService::safeFileName(given), written);
        ShareService share(nullptr, desktop());
        const QString path = QDir::fromNativeSeparators(testing_support::waitFor(share.saveFile("x", given)));
        // Goes through a real save as well, and checks that the file lies directly in the
        // downloads folder and not in a parent or subfolder.
        QCOMPARE(QFileInfo(path).absolutePath(), m_dir.filePath(QStringLiteral("Downloads")));
    }

    // The title is given without an extension, and the file gets .pdf. Sharing again under the
    // same title overwrites the file but offers it a second time.
    void sharingWritesOneTemporaryFileAndOffersIt()
    {
        ShareService share(nullptr, desktop());
        testing_support::waitFor(share.sharePdfToWhatsApp("first", QStringLiteral("Visit_Summary_Sara")));
        testing_support::waitFor(share.sharePdfToWhatsApp("second", QStringLiteral("Visit_Summary_Sara")));
        const QString path = m_dir.filePath(QStringLiteral("tmp/Visit_Summary_Sara.pdf"));
        QCOMPARE(m_offered, (QStringList{path, path}));
        QCOMPARE(shareTestRead(path), QByteArray("second"));

        ShareDesktop nothing = desktop();
        // An offer that returns false is a failure, which the service has to report as an
        // exception.
        nothing.offerFile = [](const QString&) { return false; };
        ShareService noShare(nullptr, nothing);
        // Must be set before the call. Qt Test also fails the test if the announced message never
        // arrives, so this line checks the logging too.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Error sharing to WhatsApp: ")));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 testing_support::waitFor(noShare.sharePdfToWhatsApp("x", QStringLiteral("y"))));
    }
};

ORVANE_TEST(ShareServiceTest)

#include "share_service_test.moc"
