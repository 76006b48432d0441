/*
 * Saves lab results through LabResultService against a local media host and a fresh cloud project,
 * then compares the host's calls, the images it still serves and the stored document. A table row
 * describes the starting document, the edits and the expected outcome; the test body builds the
 * document, turns it into a draft, edits that and saves it. Image addresses differ from run to
 * run, so they are translated into names such as "old0" and "new" before comparing. The rows pin
 * the order of a save: new images go up first, the document is written, and only then are removed
 * images destroyed.
 */
#include "media/media_host_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/storage/memory_secret_store.h"
#include "services/lab/lab_result_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QTemporaryDir>
#include <QTest>

using services::LabResultDraft;
using services::LabResultService;
namespace ts = testing_support;

Q_DECLARE_METATYPE(QList<int>)

class LabResultSaveTest : public QObject {
    Q_OBJECT
    cloud::CloudApp* m_app = nullptr;
    // Built anew for each row, so the number of stored files counts only that row's images.
    std::unique_ptr<ts::MediaHostFixture> m_host;
    QTemporaryDir m_files;
    // Symbolic names of the hosted images a case starts with: "old0", "old1", ...
    QHash<QString, QString> m_nameOfUrl;
    // The reverse of m_nameOfUrl; both are filled together and must be cleared together.
    QHash<QString, QString> m_urlOfName;

    QString photoFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        // WriteOnly truncates, so a name used by an earlier row is simply overwritten in the
        // shared directory. The bytes are flushed when the QFile goes out of scope, before the
        // caller uses the path.
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    QStringList hostCalls(qsizetype from) const
    {
        // Starts at the given position in the request log and keeps the last part of the path, so
        // a path ending in /image/upload becomes "upload".
        QStringList calls;
        const QList<ts::LoopbackServer::Request> all = m_host->server.requests();
        for (qsizetype i = from; i < all.size(); ++i)
            calls.append(all[i].path.section(QLatin1Char('/'), -1));
        return calls;
    }
    QStringList names(const cloud::Value& list) const
    {
        QStringList out;
        // An address not recorded during setup must have come from the save under test, so it is
        // called "new".
        for (const cloud::Value& v : list.toList())
            out.append(m_nameOfUrl.value(v.toString(), QStringLiteral("new")));
        return out;
    }

private slots:
    void init()
    {
        platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
        m_app = &cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId()));
        m_host = std::make_unique<ts::MediaHostFixture>();
        ts::addStaff(*m_app, QStringLiteral("lab@clinic.test"), QStringLiteral("secret-123"), QStringLiteral("lab"));
        ts::waitFor(m_app->directory().signInWithEmailAndPassword(QStringLiteral("lab@clinic.test"), QStringLiteral("secret-123")));
        m_nameOfUrl.clear();
        m_urlOfName.clear();
    }
    void cleanup()
    {
        m_host.reset();
        m_app = nullptr;
        cloud::CloudApp::deleteAllApps();
    }

    void saves_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<QString>("stageFrom");
        QTest::addColumn<QString>("stageTo");
        QTest::addColumn<int>("storedImages");
        QTest::addColumn<int>("storedIds"); // the first n stored images carry their id
        // Positions are removed one after another in the order given. List them from high to low,
        // as in {2, 1}, so that a removal cannot shift the next one.
        QTest::addColumn<QList<int>>("removeAt");
        QTest::addColumn<QStringList>("newFiles"); // "photo" or "broken"
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("documentGone");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("ids"); // "id" for a real id, "" for none
        QTest::addColumn<QStringList>("served");
        QTest::addColumn<QStringList>("calls");

        // Two spaces count as a note: there is something to save, and the stored result must not
        // be null.
        QTest::newRow("note only") << false << "ordered" << "ordered" << 0 << 0 << QList<int>{} << QStringList{} << "  "
                                   << false << "" << "completed" << QStringList{} << QStringList{} << QStringList{}
                                   << QStringList{};
        // With an empty note the stage change alone makes the draft worth saving, and reaching
        // delivered completes the case.
        QTest::newRow("stage only") << true << "ready" << "delivered" << 0 << 0 << QList<int>{} << QStringList{} << ""
                                    << false << "" << "completed" << QStringList{} << QStringList{} << QStringList{}
                                    << QStringList{};
        // The removed old0 has an id, so it is destroyed once the new image is up, leaving old1
        // and the new one on the host.
        QTest::newRow("remove the first of two and add one")
            << false << "ordered" << "ordered" << 2 << 2 << QList<int>{0} << QStringList{"photo"} << "done" << false << ""
            << "completed" << QStringList{"old1", "new"} << QStringList{"id", "id"} << QStringList{"old1", "new"}
            << QStringList{"upload", "destroy"};
        // Only old0 has an id. Removing old2 and old1 takes them out of the document, but without
        // ids they cannot be destroyed, so the host still serves both and no destroy call is
        // expected.
        QTest::newRow("fewer ids than addresses")
            << false << "ordered" << "ordered" << 3 << 1 << QList<int>{2, 1} << QStringList{"photo"} << "" << false << ""
            << "completed" << QStringList{"old0", "new"} << QStringList{"id", "id"} << QStringList{"old0", "old1", "old2", "new"}
            << QStringList{"upload"};
        // Missing ids are filled with empty strings so that ids and addresses keep matching by
        // position: the new image's id must land third, not first.
        QTest::newRow("an image without id first")
            << false << "ordered" << "ordered" << 2 << 0 << QList<int>{} << QStringList{"photo"} << "" << false << ""
            << "completed" << QStringList{"old0", "old1", "new"} << QStringList{"", "", "id"}
            << QStringList{"old0", "old1", "new"} << QStringList{"upload"};
        // The photo goes up, the broken file is refused, and the one destroy call takes the photo
        // back. The document stays pending with both old images, including old0, which was marked
        // for removal.
        QTest::newRow("upload fails") << false << "ordered" << "ordered" << 2 << 2 << QList<int>{0}
                                      << QStringList{"photo", "broken"} << "x" << false << "failed" << "pending"
                                      << QStringList{"old0", "old1"} << QStringList{"id", "id"}
                                      << QStringList{"old0", "old1"} << QStringList{"upload", "upload", "destroy"};
        // Here the upload works but the document is gone, so the destroy call must hit the new
        // image; old0 stays served although the draft removed it.
        QTest::newRow("write fails") << false << "ordered" << "ordered" << 1 << 1 << QList<int>{0} << QStringList{"photo"}
                                     << "x" << true << "failed" << "" << QStringList{} << QStringList{}
                                     << QStringList{"old0"} << QStringList{"upload", "destroy"};
    }
    void saves()
    {
        QFETCH(bool, dental);
        QFETCH(QString, stageFrom);
        QFETCH(QString, stageTo);
        QFETCH(int, storedImages);
        QFETCH(int, storedIds);
        QFETCH(QList<int>, removeAt);
        QFETCH(QStringList, newFiles);
        QFETCH(QString, note);
        QFETCH(bool, documentGone);
        QFETCH(QString, failure);
        QFETCH(QString, status);
        QFETCH(QStringList, urls);
        QFETCH(QStringList, ids);
        QFETCH(QStringList, served);
        QFETCH(QStringList, calls);

        // The stored images are on the host already; only some of them are recorded with their id.
        QStringList storedUrls;
        QStringList storedIdList;
        for (int i = 0; i < storedImages; ++i) {
            // Uploaded through the real service so that addresses and ids are ones the host knows
            // and can later destroy.
            const std::optional<services::CloudinaryUploadResult> hosted = ts::waitFor(services::CloudinaryService::uploadImageBytes(
                ts::smallTestJpeg(), QStringLiteral("old%1.jpg").arg(i), QStringLiteral("lab_results/p1")));
            QVERIFY(hosted);
            storedUrls.append(hosted->secureUrl);
            if (i < storedIds)
                storedIdList.append(hosted->publicId);
            m_nameOfUrl.insert(hosted->secureUrl, QStringLiteral("old%1").arg(i));
            m_urlOfName.insert(QStringLiteral("old%1").arg(i), hosted->secureUrl);
        }
        models::LabTest test;
        test.patientId = QStringLiteral("p1");
        test.testName = QStringLiteral("Crown 11");
        test.orderedAt = QDateTime::currentDateTime();
        if (dental) {
            test.kind = models::LabTestKinds::dentalCase;
            test.stage = models::dentalCaseStageFromString(stageFrom);
        }
        if (storedImages > 0) {
            // The single-value fields repeat the first entry of the lists, and the single id stays
            // unset when no id is recorded.
            test.resultImageUrls = storedUrls;
            test.cloudinaryPublicIds = storedIdList;
            test.resultImageUrl = storedUrls.first();
            if (!storedIdList.isEmpty())
                test.cloudinaryPublicId = storedIdList.first();
        }
        const cloud::CollectionRef tests = m_app->database().collection(QStringLiteral("patients/p1/lab_tests"));
        const cloud::DocumentRef document = ts::waitFor(tests.add(test.toMap()));
        // Known only after the document was added, and needed by the draft to find the document it
        // updates.
        test.id = document.id();
        if (documentGone)
            ts::waitFor(document.remove());

        LabResultDraft draft = LabResultDraft::from(test);
        draft.stage = models::dentalCaseStageFromString(stageTo);
        draft.note = note;
        for (int index : removeAt)
            draft.removeStoredImage(index);
        for (const QString& kind : newFiles) {
            const QByteArray bytes = kind == QLatin1String("photo") ? ts::smallTestJpeg() : QByteArray("not a picture");
            draft.newPaths.append(photoFile(kind + QStringLiteral(".jpg"), bytes));
        }
        QVERIFY(draft.hasSomethingToSave());
        // Taken after the setup uploads, so that only the calls made by the save are compared.
        const qsizetype before = m_host->server.requests().size();
        const LabResultService service(services::LabTestService(m_app->database()), services::CloudinaryAccount::tenant());
        QString failed;
        try {
            ts::waitFor(service.save(draft, QDateTime::currentDateTime()));
        } catch (const std::exception&) {
            failed = QStringLiteral("failed");
        }
        QCOMPARE(failed, failure);
        QCOMPARE(hostCalls(before), calls);

        // What the host still serves: the kept images and nothing a failed save uploaded.
        QStringList servedNow;
        for (const QString& name : {QStringLiteral("old0"), QStringLiteral("old1"), QStringLiteral("old2")}) {
            if (m_urlOfName.contains(name) && m_host->fetch(m_urlOfName.value(name)).status == 200)
                servedNow.append(name);
        }
        // New images have no known address here, so they are counted: two stored files with only
        // old1 still served leave one "new". They are appended last, as in the table.
        const int storedOnHost = m_host->storedFiles();
        const int newServed = storedOnHost - int(servedNow.size());
        for (int i = 0; i < newServed; ++i)
            servedNow.append(QStringLiteral("new"));
        QCOMPARE(servedNow, served);

        const cloud::DocumentSnapshot stored = ts::waitFor(document.get());
        if (documentGone) {
            // A failed save must not bring a deleted document back.
            QVERIFY(!stored.exists());
            return;
        }
        const cloud::ValueMap data = stored.data();
        QCOMPARE(data.value(QStringLiteral("status")).toString(), status);
        if (failed.isEmpty()) {
            // The result is null exactly when the note is empty; a note of spaces counts as text.
            QCOMPARE(data.value(QStringLiteral("result")).isNull(), note.isEmpty());
            QCOMPARE(data.value(QStringLiteral("completedAt")).isTimestamp(), status == QLatin1String("completed"));
            if (urls.isEmpty()) {
                // With no images left the four fields must be present and null. Leaving them out
                // of an update would keep old values in the document.
                for (const char* key : {"resultImageUrls", "cloudinaryPublicIds", "resultImageUrl", "cloudinaryPublicId"})
                    QVERIFY2(data.contains(QString::fromLatin1(key)) && data.value(QString::fromLatin1(key)).isNull(), key);
                return;
            }
        }
        QCOMPARE(names(data.value(QStringLiteral("resultImageUrls"))), urls);
        QStringList idKinds;
        // Real ids are not predictable, so only their presence at each position is compared.
        for (const cloud::Value& id : data.value(QStringLiteral("cloudinaryPublicIds")).toList())
            idKinds.append(id.toString().isEmpty() ? QString() : QStringLiteral("id"));
        QCOMPARE(idKinds, ids);
        // Both lists have a first entry here: successful rows without images returned above, and
        // so did the row with the deleted document.
        QCOMPARE(m_nameOfUrl.value(data.value(QStringLiteral("resultImageUrl")).toString(), QStringLiteral("new")), urls.first());
        QCOMPARE(data.value(QStringLiteral("cloudinaryPublicId")).isNull(), ids.first().isEmpty());
    }

    void aDeliveredCaseMovedBackKeepsItsCompletionTime()
    {
        models::LabTest test;
        test.patientId = QStringLiteral("p1");
        test.kind = models::LabTestKinds::dentalCase;
        test.stage = models::DentalCaseStage::delivered;
        test.status = models::LabTestStatus::completed;
        LabResultDraft draft = LabResultDraft::from(test);
        // A completed, delivered case that nobody edited is not worth saving; only the stage
        // change below makes it so.
        QVERIFY(!draft.hasSomethingToSave());
        draft.stage = models::DentalCaseStage::ready;
        QVERIFY(draft.hasSomethingToSave());
        // Builds the update without a host or database; the two empty arguments stand for a save
        // that brings no new images.
        const cloud::ValueMap update = LabResultService::updateFor(draft, {}, {}, QDateTime::currentDateTime());
        QCOMPARE(update.value(QStringLiteral("status")).toString(), QStringLiteral("pending"));
        QCOMPARE(update.value(QStringLiteral("stage")).toString(), QStringLiteral("ready"));
        // The key has to be absent rather than null, so that the update leaves the recorded time
        // alone.
        QVERIFY(!update.contains(QStringLiteral("completedAt")));
        // Removing the only image leaves nothing to save.
        models::LabTest plain;
        // Has only the single address and no list, so the draft must take that address as stored
        // image 0 for the removal below to work.
        plain.resultImageUrl = QStringLiteral("https://host/a.jpg");
        LabResultDraft one = LabResultDraft::from(plain);
        one.removeStoredImage(0);
        QVERIFY(!one.hasSomethingToSave());
        // The image had no id, so there is nothing to ask the host to destroy.
        QVERIFY(one.removedIds.isEmpty());
    }
};

ORVANE_TEST(LabResultSaveTest)
#include "lab_result_save_test.moc"
