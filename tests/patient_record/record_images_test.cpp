/*
 * Tests how pictures get into a patient's record and are viewed there: uploads from files, the
 * camera dialog, the zooming viewer, and old paper scans saved as a back-dated visit. Each test
 * runs between init() and cleanup(), with a fresh clinic, a media host that records uploads and
 * removals, and a signed-in doctor. The camera is a fake steered through a FakeCameraState that
 * the test shares with it, so the test can read what happened even after a dialog has destroyed
 * the camera. Dialogs and pickers are answered by lambdas set before the call that needs them.
 */
#include "media/media_host_fixture.h"
#include "record_clinic.h"
#include "services/patients/attachment_service.h"
#include "services/visits/visit_service.h"
#include "support/dialogs.h"
#include "support/test_registry.h"
#include "widgets/confirm_dialog.h"
#include "widgets/message_bar.h"
#include "widgets/patients/attachments_view.h"
#include "widgets/patients/camera_capture_dialog.h"
#include "widgets/patients/image_viewer_dialog.h"
#include "widgets/patients/old_record_dialog.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using testing_support::onNextDialog;

namespace ts = testing_support;

namespace {

// Encodes a plain one-colour picture in memory, so the tests need no image files of their own. The
// buffer writes straight into the byte array, which is then returned.
QByteArray imagesTestJpeg(const QColor& color, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// Writes the bytes as they are, whatever the name's extension says; a test uses this to make a
// .jpg that is not an image. The file closes when it goes out of scope, so its content is on disk
// before the path is returned.
QString imagesTestWrite(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// The cameras of the tests: a number of them, a refusal, failing pictures, and what is open.
struct FakeCameraState {
    QStringList cameras;
    bool listFails = false;
    QString openFailsWith; // an error code; empty: opens
    // Counts down by one with each failed capture; at 0 captures succeed.
    int capturesToFail = 0;
    // Index of the open camera, or -1 when none is open; tests compare it with -1 to see that the
    // camera was let go.
    int opened = -1;
    // Counts attempts, so a refused opening is included.
    int opens = 0;
};

// A camera without hardware. The dialog owns the source, while the state is held by a shared
// pointer on both sides and so outlives whichever goes first.
class FakeCameraSource final : public widgets::CameraSource {
public:
    explicit FakeCameraSource(std::shared_ptr<FakeCameraState> state) : m_state(std::move(state)) {}
    // Destroying the source also marks the camera closed, so a dialog that simply drops its source
    // still leaves the state at -1.
    ~FakeCameraSource() override { closeCamera(); }

    QCoro::Task<QStringList> listCameras() override
    {
        // A plain runtime_error, not a CameraError, so the dialog gets no error code to go by.
        // Thrown inside a coroutine, it reaches the caller when the task is awaited.
        if (m_state->listFails)
            throw std::runtime_error("no media service");
        co_return m_state->cameras;
    }
    QCoro::Task<void> openCamera(int index) override
    {
        ++m_state->opens;
        // The throw comes before the index is stored, so a refused camera never counts as open.
        if (!m_state->openFailsWith.isEmpty())
            throw widgets::CameraError(m_state->openFailsWith, QStringLiteral("refused"));
        m_state->opened = index;
        co_return;
    }
    QWidget* preview(QWidget* parent) override { return new QLabel(QStringLiteral("live"), parent); }
    QCoro::Task<QByteArray> capture() override
    {
        if (m_state->capturesToFail > 0) {
            --m_state->capturesToFail;
            throw widgets::CameraError(QStringLiteral("CaptureError"), QStringLiteral("sensor busy"));
        }
        co_return imagesTestJpeg(Qt::green);
    }
    void closeCamera() override { m_state->opened = -1; }
    bool isOpen() const override { return m_state->opened >= 0; }

private:
    std::shared_ptr<FakeCameraState> m_state;
};

} // namespace

class RecordImagesTest : public QObject {
    Q_OBJECT

    ts::RecordClinic m_clinic;
    // Made in init() after the clinic opens and dropped in cleanup() before it closes, so each
    // test counts uploads from zero.
    std::unique_ptr<ts::MediaHostFixture> m_host;
    models::AppUser m_doctor;
    QTemporaryDir m_files;

private slots:
    // QtTest runs this before every test function and before every data row, so the six camera
    // rows each get their own clinic.
    void init()
    {
        m_clinic.open();
        m_host = std::make_unique<ts::MediaHostFixture>();
        m_doctor = m_clinic.signIn(QStringLiteral("doctor"));
    }
    void cleanup()
    {
        // The factory is static and its lambda holds a test's camera state. It is cleared here and
        // not at the end of the test, because a failed QCOMPARE returns from the test early while
        // cleanup() still runs.
        widgets::CameraCaptureDialog::setSourceFactory({});
        m_host.reset();
        m_clinic.close();
    }

    // Uploads three paths of which the middle one does not exist, and follows the result both in
    // the view and through a second app on the same project.
    void filesReachASecondWindowAndFailuresAreCountedOnce()
    {
        widgets::AttachmentsView view(QStringLiteral("p1"), QStringLiteral("v1"), m_doctor.id, m_clinic.strings());
        view.show();
        QTRY_COMPARE(view.state(), widgets::AttachmentsView::State::empty);
        // A second window on the same clinic and visit.
        cloud::CloudApp& other = cloud::CloudApp::initializeApp(m_clinic.app->options(), QStringLiteral("second-window"));
        // Declared before the subscription that captures it by reference, so it is destroyed after
        // it.
        QList<models::Attachment> seen;
        const auto watching = services::AttachmentService(other.database())
                                  .watch(QStringLiteral("p1"), QStringLiteral("v1"))
                                  .listen([&seen](const QList<models::Attachment>& list) { seen = list; });

        const QString good = imagesTestWrite(m_files, QStringLiteral("knee.left.jpg"), imagesTestJpeg(Qt::red));
        const QString second = imagesTestWrite(m_files, QStringLiteral("hand.jpg"), imagesTestJpeg(Qt::blue));
        const QString missing = m_files.filePath(QStringLiteral("gone.jpg"));
        // The missing file stands between the good ones, so the second good file gets through only
        // if the upload goes on after a failure.
        view.setFilePicker([&](QWidget*) { return QStringList{good, missing, second}; });
        ts::waitFor(view.uploadFromFiles());
        QVERIFY(!view.isBusy());
        QCOMPARE(widgets::MessageBar::current(&view)->text(), m_clinic.strings().attachmentUploadFailed());
        // The lists arrive through listeners, so these are polled until they hold two entries
        // instead of being compared at once.
        QTRY_COMPARE(view.attachments().size(), 2);
        QTRY_COMPARE(seen.size(), 2);
        // Three paths were picked but only two reached the host: the missing file is never sent.
        QCOMPARE(m_host->uploads().size(), 2);
        // Only the start of the file name is checked, up to the first dot of "knee.left.jpg".
        QVERIFY(m_host->uploads().first().body.contains("filename=\"knee."));

        // The panel follows another visit when given one, never the first visit's list.
        view.setVisit(QStringLiteral("p1"), QStringLiteral("v2"));
        // Nothing was uploaded for v2, so its state must become empty; going back to v1 brings its
        // two pictures again.
        QTRY_COMPARE(view.state(), widgets::AttachmentsView::State::empty);
        view.setVisit(QStringLiteral("p1"), QStringLiteral("v1"));
        QTRY_COMPARE(view.attachments().size(), 2);

        // Cancelled removal keeps the picture; confirmed removal takes it off the host too.
        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->reject(); });
        // The answer is set up before this call because the dialog opens, and must be answered,
        // while the call is being waited for.
        ts::waitFor(view.confirmRemove(view.attachments().first()));
        QCOMPARE(view.attachments().size(), 2);
        onNextDialog<widgets::ConfirmDialog>([](widgets::ConfirmDialog* d) { d->accept(); });
        ts::waitFor(view.confirmRemove(view.attachments().first()));
        QTRY_COMPARE(view.attachments().size(), 1);
        QTRY_COMPARE(seen.size(), 1);
        // One removal over both attempts: the cancelled one sent nothing to the host.
        QCOMPARE(m_host->destroys().size(), 1);
    }

    // Goes the whole way from the view through the camera dialog to the host, with the fake camera
    // supplied by the factory because the view creates the dialog itself.
    void cameraPictureIsUploadedUnderItsTime()
    {
        auto state = std::make_shared<FakeCameraState>();
        state->cameras = {QStringLiteral("Front")};
        widgets::CameraCaptureDialog::setSourceFactory([state] { return std::make_unique<FakeCameraSource>(state); });
        widgets::AttachmentsView view(QStringLiteral("p1"), QStringLiteral("v1"), m_doctor.id, m_clinic.strings());
        view.show();
        onNextDialog<widgets::CameraCaptureDialog>([](widgets::CameraCaptureDialog* d) {
            // The button is enabled once the camera has started, so a click before that would be
            // lost. A failure here leaves only the lambda, not the test.
            QTRY_VERIFY(d->captureButton()->isEnabled());
            QTest::mouseClick(d->captureButton(), Qt::LeftButton);
        });
        ts::waitFor(view.takeFromCamera());
        QTRY_COMPARE(view.attachments().size(), 1);
        QVERIFY(m_host->uploads().first().body.contains("camera_"));
        // The camera must be released after a successful picture too, not just after a cancelled
        // one.
        QCOMPARE(state->opened, -1);
    }

    // The expected error is a key that the test looks up among the English strings; an empty key
    // means that the camera opens without an error.
    void cameraStates_data()
    {
        QTest::addColumn<QStringList>("cameras");
        QTest::addColumn<bool>("listFails");
        QTest::addColumn<QString>("openFails");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("switchShown");
        QTest::newRow("none") << QStringList{} << false << QString() << QStringLiteral("cameraNotFound") << false;
        QTest::newRow("listing fails") << QStringList{} << true << QString() << QStringLiteral("cameraNotAvailable")
                                       << false;
        // A camera is listed, so this row and the next fail on opening. The error code alone
        // decides between the denied message and the general one.
        QTest::newRow("refused") << QStringList{"A"} << false << QStringLiteral("CameraAccessDenied")
                                 << QStringLiteral("cameraDenied") << false;
        QTest::newRow("other failure") << QStringList{"A"} << false << QStringLiteral("CameraError")
                                       << QStringLiteral("cameraNotAvailable") << false;
        QTest::newRow("one") << QStringList{"A"} << false << QString() << QString() << false;
        QTest::newRow("three") << QStringList{"A", "B", "C"} << false << QString() << QString() << true;
    }
    void cameraStates()
    {
        QFETCH(QStringList, cameras);
        QFETCH(bool, listFails);
        QFETCH(QString, openFails);
        QFETCH(QString, expectedError);
        QFETCH(bool, switchShown);
        auto state = std::make_shared<FakeCameraState>();
        state->cameras = cameras;
        state->listFails = listFails;
        state->openFailsWith = openFails;
        const l10n::AppStrings& s = m_clinic.strings();
        widgets::CameraCaptureDialog dialog(s, std::make_unique<FakeCameraSource>(state));
        dialog.show();
        // The dialog starts the camera by itself after being shown; the error and the buttons are
        // settled only when starting is over.
        QTRY_VERIFY(!dialog.isStarting());
        const QMap<QString, QString> texts{{QStringLiteral("cameraNotFound"), s.cameraNotFound()},
                                           {QStringLiteral("cameraNotAvailable"), s.cameraNotAvailable()},
                                           {QStringLiteral("cameraDenied"), s.cameraDenied()}};
        // QMap::value() gives an empty string for a key it does not hold, so the rows without an
        // expected error check that no error text is shown.
        QCOMPARE(dialog.errorText(), texts.value(expectedError));
        // isVisibleTo() asks whether the button itself is hidden within the dialog, regardless of
        // whether the window is on screen yet.
        QCOMPARE(dialog.switchButton()->isVisibleTo(&dialog), switchShown);
        QCOMPARE(dialog.captureButton()->isEnabled(), expectedError.isEmpty());
        if (switchShown) {
            // With three cameras the index goes 0, 1, 2 and back to 0. The first opening plus
            // three switches makes four opens.
            for (int i = 0; i < 3; ++i)
                ts::waitFor(dialog.switchCamera());
            QCOMPARE(dialog.cameraIndex(), 0);
            QCOMPARE(state->opens, 4);
        }
        dialog.reject();
        // The dialog is still in scope, so closing the camera must come from the rejection and not
        // wait for the dialog's destruction.
        QCOMPARE(state->opened, -1);
    }

    void failedPictureMayBeTakenAgain()
    {
        auto state = std::make_shared<FakeCameraState>();
        state->cameras = {QStringLiteral("A")};
        // The first capture() takes this from 1 to 0 and throws; the second finds 0 and returns a
        // picture.
        state->capturesToFail = 1;
        widgets::CameraCaptureDialog dialog(m_clinic.strings(), std::make_unique<FakeCameraSource>(state));
        dialog.show();
        QTRY_VERIFY(dialog.captureButton()->isEnabled());
        ts::waitFor(dialog.capture());
        // After the failure the dialog shows the error but stays open with its button enabled,
        // which is what makes the second attempt possible.
        QCOMPARE(dialog.errorText(), m_clinic.strings().cameraFailed());
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.captureButton()->isEnabled());
        ts::waitFor(dialog.capture());
        QVERIFY(dialog.picture().has_value());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(state->opened, -1);
    }

    // Checks paging and zoom through the index, counter and buttons; what the pages display plays
    // no part.
    void viewerPagesAndZooms()
    {
        const widgets::ImageViewerDialog::Options options{{}, QStringLiteral("Attachments"), false};
        widgets::ImageViewerDialog single({QStringLiteral("http://127.0.0.1:1/a.jpg")}, 0, options, m_clinic.strings());
        QVERIFY(!single.counterLabel()->isVisibleTo(&single));
        QVERIFY(!single.nextButton()->isVisibleTo(&single));
        // With a single picture the key has nowhere to go and the index stays 0.
        QTest::keyClick(&single, Qt::Key_Right);
        QCOMPARE(single.index(), 0);

        widgets::ImageViewerDialog three({QStringLiteral("http://127.0.0.1:1/a.jpg"), QStringLiteral("http://127.0.0.1:1/b.jpg"),
                                          QStringLiteral("http://127.0.0.1:1/c.jpg")},
                                         1, options, m_clinic.strings());
        // The index counts from 0 and the counter from 1: opening at index 1 of three reads "2 /
        // 3".
        QCOMPARE(three.counterLabel()->text(), QStringLiteral("2 / 3"));
        QTest::keyClick(&three, Qt::Key_Right);
        QCOMPARE(three.index(), 2);
        // Index 2 is the last of three, so there is no next picture to offer.
        QVERIFY(!three.nextButton()->isEnabled());
        three.currentPage()->toggleZoomAt(QPointF(10, 10));
        QVERIFY(three.pageZoomed());
        // The signal is emitted by hand in place of a gesture. While the page is zoomed a swipe
        // must not turn it, so the index stays 2.
        emit three.currentPage()->swiped(-1);
        QCOMPARE(three.index(), 2);
        three.currentPage()->toggleZoomAt(QPointF(10, 10));
        QVERIFY(!three.pageZoomed());
        QTest::keyClick(&three, Qt::Key_Left);
        QCOMPARE(three.index(), 1);
    }

    void scansAreTurnedUprightBeforeTheyAreReencoded()
    {
        // A portrait photo stored landscape with an orientation tag.
        QImage landscape(80, 40, QImage::Format_RGB32);
        landscape.fill(Qt::gray);
        const QString tagged = m_files.filePath(QStringLiteral("scan.jpg"));
        QImageWriter writer(tagged, "jpeg");
        // The file keeps 80 by 40 pixels and only carries the quarter turn as a tag; shown upright
        // it is 40 by 80.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(landscape));
        const QString prepared = widgets::OldRecordDialog::preparedScan(tagged);
        QVERIFY(prepared != tagged);
        QVERIFY(QFileInfo(prepared).fileName().startsWith(QStringLiteral("oldrec_")));
        QImageReader plain(prepared);
        // The pixels are read without applying any tag. Otherwise a file that was merely copied,
        // tag included, would also come out as 40 by 80 and the check would prove nothing.
        plain.setAutoTransform(false);
        const QImage copy = plain.read();
        QCOMPARE(copy.size(), QSize(40, 80));

        // A file no decoder reads goes up as it is; two scans of one moment get their own copies.
        const QString text = imagesTestWrite(m_files, QStringLiteral("notes.jpg"), QByteArray("not an image"));
        QCOMPARE(widgets::OldRecordDialog::preparedScan(text), text);
        // The same source is prepared twice in a row, and the two paths must still differ.
        QVERIFY(widgets::OldRecordDialog::preparedScan(tagged) != widgets::OldRecordDialog::preparedScan(tagged));
    }

    // Calls save() three times, supplying one missing thing after each refusal, and then reads the
    // visit back from the database.
    void oldRecordBecomesABackDatedVisit()
    {
        const models::Patient patient = m_clinic.addPatient();
        widgets::OldRecordDialog dialog(patient.id, m_doctor.id, m_clinic.strings());
        dialog.show();
        dialog.notesField()->setPlainText(QStringLiteral("Old file"));
        ts::waitFor(dialog.save());
        // There is a note but neither a picture nor a date, and the message is the one about
        // pictures: the date is asked for only once pictures are there.
        QCOMPARE(widgets::MessageBar::current(&dialog)->text(), m_clinic.strings().selectImageOrNote());

        const QString first = imagesTestWrite(m_files, QStringLiteral("p1.jpg"), imagesTestJpeg(Qt::red));
        const QString second = imagesTestWrite(m_files, QStringLiteral("p2.jpg"), imagesTestJpeg(Qt::blue));
        dialog.setFilePicker([&](QWidget*) { return QStringList{first, second}; });
        ts::waitFor(dialog.pickImages());
        QCOMPARE(dialog.pickedPaths().size(), 2);
        ts::waitFor(dialog.save());
        QCOMPARE(widgets::MessageBar::current(&dialog)->text(), m_clinic.strings().errNoVisitDate());

        const QDate day(2019, 6, 3);
        // Stands in for the calendar: it ignores the date offered and returns the fixed day, which
        // is captured by value.
        dialog.setDatePicker([day](QWidget*, std::optional<QDate>) { return day; });
        dialog.pickDate();
        ts::waitFor(dialog.save());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Reads through a separate service on the clinic's database, so the checks see what was
        // stored and not what the dialog holds.
        const services::VisitService visits(m_clinic.db);
        const QList<models::Visit> saved = ts::waitFor(visits.getVisits(patient.id));
        QCOMPARE(saved.size(), 1);
        QVERIFY(saved.first().isOldRecord);
        QCOMPARE(saved.first().date.date(), day);
        const QList<models::VisitItem> items = ts::waitFor(visits.itemsFor(saved.first()));
        // One item for each picked picture; the note does not become a third item.
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.first().title, m_clinic.strings().oldRecords());
        // Two uploads over all three save() calls, so the refused ones sent nothing.
        QCOMPARE(m_host->uploads().size(), 2);
        QVERIFY(m_host->uploads().first().target.contains("upload"));
    }
};

// The generated moc file is included below because the Q_OBJECT class is defined in this .cpp.
ORVANE_TEST(RecordImagesTest)
#include "record_images_test.moc"
