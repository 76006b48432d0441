/*
 * Exercises the attachment service against a cloud project and a media host that belong to the
 * test alone. After an operation the tests compare two sides: the documents in the visit's
 * collection, and the uploads, destroys and stored files the host recorded. init builds app,
 * database and host for each test, and signInAs then supplies the role, because whether a write is
 * accepted depends on it. Failures are simulated on the same database handle that the service was
 * given.
 */
#include "media_host_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/patients/attachment_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using models::Attachment;
using services::AttachmentService;
namespace ts = testing_support;

namespace {

// Shared by account creation and sign-in inside signInAs, so the two always agree.
const QString kAttachmentPassword = QStringLiteral("secret-123");

QByteArray photoBytes()
{
    return ts::smallTestJpeg(QSize(64, 48), Qt::darkMagenta, 90);
}

} // namespace

class AttachmentServiceTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;
    // A handle taken from m_app. It is replaced by an empty one in cleanup before the apps are
    // deleted.
    cloud::Database m_db;
    std::unique_ptr<ts::MediaHostFixture> m_host;

    // Adds a staff account whose address is built from the role and then signs in with it. A test
    // calls this once per role, since a second call would add the same address again.
    void signInAs(const QString& role)
    {
        const QString email = role + QStringLiteral("@clinic.test");
        ts::addStaff(*m_app, email, kAttachmentPassword, role);
        ts::waitFor(m_app->directory().signInWithEmailAndPassword(email, kAttachmentPassword));
    }
    // Has to name the same patient and visit that the tests pass to the service, or stored() would
    // count some other collection.
    QString attachmentsPath() const { return QStringLiteral("patients/p1/visits/v1/attachments"); }
    // Counts straight from the collection instead of asking the service, so the number does not
    // depend on the code under test.
    qint64 stored() { return ts::waitFor(m_db.collection(attachmentsPath()).count()); }

private slots:
    void init()
    {
        // A fresh project id for each test keeps documents and accounts of one test out of the
        // next.
        m_app = &cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()));
        m_db = m_app->database();
        m_host = std::make_unique<ts::MediaHostFixture>();
    }
    void cleanup()
    {
        // The host and the database handle go first and m_app is cleared, so nothing here still
        // refers to an app once deleteAllApps has run.
        m_host.reset();
        m_db = {};
        m_app = nullptr;
        cloud::CloudApp::deleteAllApps();
    }

    // Follows two pictures from upload to removal, watched through a second app that shares only
    // the options of the first.
    void addedPictureReachesEveryWindow()
    {
        signInAs(QStringLiteral("doctor"));
        // A second window on the same clinic follows the visit's pictures.
        cloud::CloudApp& other = cloud::CloudApp::initializeApp(m_app->options(), QStringLiteral("other-window"));
        // The listener writes to these two by reference. They are declared before the subscription
        // and so are destroyed after it.
        QList<Attachment> seen;
        int updates = 0;
        const auto subscription = AttachmentService(other.database()).watch(QStringLiteral("p1"), QStringLiteral("v1")).listen(
            [&](const QList<Attachment>& list) {
                seen = list;
                ++updates;
            });
        // Waits for the initial list before adding anything, so that later changes to seen come
        // from live updates.
        QTRY_COMPARE(updates, 1);

        const AttachmentService service(m_db);
        const std::optional<Attachment> first = ts::waitFor(service.addFromBytes(
            QStringLiteral("p1"), QStringLiteral("v1"), QStringLiteral("doc-1"), photoBytes(), QStringLiteral("camera_1")));
        QVERIFY(first);
        QVERIFY(!first->id.isEmpty());
        QVERIFY(first->publicId.startsWith(QStringLiteral("lab_results/p1/")));
        QCOMPARE(m_host->fetch(first->url).status, 200);
        // The check stops at the dot: the given name must survive, while the extension is left
        // open.
        QVERIFY(m_host->uploads().first().body.contains("filename=\"camera_1."));
        ts::waitFor(service.addFromBytes(QStringLiteral("p1"), QStringLiteral("v1"), QStringLiteral("doc-1"), photoBytes(),
                                         QStringLiteral("camera_2")));
        // Updates reach the other window asynchronously, so the size is polled instead of compared
        // once.
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last().id, first->id); // newest first
        QCOMPARE(seen.last().addedBy, QStringLiteral("doc-1"));
        QCOMPARE(seen.last().note, QString());

        // The whole attachment is passed, as removal needs the document's id and the image's
        // public id. The document disappears from the other window and the host answers 404 for
        // the picture.
        ts::waitFor(service.remove(QStringLiteral("p1"), QStringLiteral("v1"), *first));
        QTRY_COMPARE(seen.size(), 1);
        QCOMPARE(m_host->fetch(first->url).status, 404);
    }

    // The refusal must come before the upload: the error alone would not show that, so the host's
    // list of uploads is checked to be empty too.
    void onlyDoctorsChangeVisitPictures()
    {
        signInAs(QStringLiteral("receptionist"));
        const AttachmentService service(m_db);
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, ts::waitFor(service.addFromBytes(
            QStringLiteral("p1"), QStringLiteral("v1"), QStringLiteral("r"), photoBytes(), QStringLiteral("x"))));
        QVERIFY(m_host->uploads().isEmpty());
    }

    // The image goes up before its document is written, so a failed write would leave an orphan on
    // the host. One upload matched by one destroy, with no document and no file left, shows that
    // the service undoes its own upload.
    void pictureWhoseDocumentFailsIsDestroyedAgain()
    {
        signInAs(QStringLiteral("doctor"));
        const AttachmentService service(m_db);
        m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, ts::waitFor(service.addFromBytes(
            QStringLiteral("p1"), QStringLiteral("v1"), QStringLiteral("d"), photoBytes(), QStringLiteral("x"))));
        m_db.setSimulatedWriteFailure(std::nullopt);
        QCOMPARE(m_host->uploads().size(), 1);
        QCOMPARE(m_host->destroys().size(), 1);
        QCOMPARE(stored(), 0);
        QCOMPARE(m_host->storedFiles(), 0);
    }

    void filesThatCannotBeReadAddNothing()
    {
        signInAs(QStringLiteral("doctor"));
        QTemporaryDir dir;
        // Two dots in the name: the uploaded name is cut at the first one, giving "knee" and not
        // "knee.left".
        const QString good = dir.filePath(QStringLiteral("knee.left.jpg"));
        QFile file(good);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(photoBytes());
        file.close();
        const AttachmentService service(m_db);
        ts::LogCapture log;
        int failed = 0;
        // The missing file stands between two readable ones, so the loop also shows that a failure
        // does not spoil the next call. Three paths with one failure leave two documents, and
        // adding the same file twice gives two separate ones.
        for (const QString& path : {good, dir.filePath(QStringLiteral("missing.jpg")), good}) {
            if (!ts::waitFor(service.addFromFile(QStringLiteral("p1"), QStringLiteral("v1"), QStringLiteral("d"), path)))
                ++failed;
        }
        QCOMPARE(failed, 1);
        QCOMPARE(stored(), 2);
        QVERIFY(log.contains(QStringLiteral("[attachments] could not read ") + dir.filePath(QStringLiteral("missing.jpg"))));
        QVERIFY(m_host->uploads().first().body.contains("filename=\"knee."));
    }

    // Both documents are deleted, yet no destroy request is sent: one has no public id and the
    // other's image lies in the folder of p2 while the visit belongs to p1.
    void removalTouchesOnlyThePatientsOwnImages()
    {
        signInAs(QStringLiteral("doctor"));
        const AttachmentService service(m_db);
        Attachment noImage;
        noImage.addedAt = QDateTime::currentDateTime();
        Attachment foreign = noImage;
        foreign.publicId = QStringLiteral("lab_results/p2/someone-else");
        // Written directly to the collection, because the service itself would upload an image.
        // The new id is copied back so that remove can find the document.
        for (Attachment* a : {&noImage, &foreign})
            a->id = ts::waitFor(m_db.collection(attachmentsPath()).add(a->toMap())).id();
        ts::waitFor(service.remove(QStringLiteral("p1"), QStringLiteral("v1"), noImage));
        ts::waitFor(service.remove(QStringLiteral("p1"), QStringLiteral("v1"), foreign));
        QCOMPARE(stored(), 0);
        QVERIFY(m_host->destroys().isEmpty());
    }

    void removeAllClearsTheVisitAndNeverFails()
    {
        const AttachmentService service(m_db);
        ts::LogCapture quiet;
        // Nobody is signed in and the visit has no pictures, and still the call must finish
        // without an error or a log line.
        ts::waitFor(service.removeAllFor(QStringLiteral("p1"), QStringLiteral("v1")));
        QVERIFY(quiet.lines().isEmpty());

        signInAs(QStringLiteral("doctor"));
        for (const char* name : {"a", "b"})
            ts::waitFor(service.addFromBytes(QStringLiteral("p1"), QStringLiteral("v1"), QStringLiteral("d"), photoBytes(),
                                             QString::fromLatin1(name)));
        ts::waitFor(service.removeAllFor(QStringLiteral("p1"), QStringLiteral("v1")));
        QCOMPARE(stored(), 0);
        QCOMPARE(m_host->destroys().size(), 2);

        ts::waitFor(service.addFromBytes(QStringLiteral("p1"), QStringLiteral("v1"), QStringLiteral("d"), photoBytes(),
                                         QStringLiteral("c")));
        // One picture is present when writes start to fail. An escaping error would be thrown by
        // waitFor and fail the test, so reaching the log check shows that it was caught and
        // logged.
        m_db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        ts::LogCapture log;
        ts::waitFor(service.removeAllFor(QStringLiteral("p1"), QStringLiteral("v1")));
        QVERIFY(log.contains(QStringLiteral("[attachments] could not clear p1/v1: ")));
        m_db.setSimulatedWriteFailure(std::nullopt);
    }
};

ORVANE_TEST(AttachmentServiceTest)
#include "attachment_service_test.moc"
