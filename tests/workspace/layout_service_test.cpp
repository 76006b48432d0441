/*
 * Exercises the layout service against a cloud app created for each test and the preference store
 * of the process. Slots pass between three places: the service's memory, a local JSON string under
 * a key per user, and the "layouts" field of the user's settings document. The tests write to one
 * of these places directly, run load, save or clear, and check what reached the others. Preparing
 * local or cloud data has to come before the load, because a service that has loaded for a user
 * does not read again for that user.
 */
#include "models/record_mapping.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/storage/preference_store.h"
#include "services/workspace/layout_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QSignalSpy>
#include <QTest>

using services::LayoutService;

namespace {

// The smallest layout that can be told apart by name: a single note block, which also serves as a
// one-block board in the last-board checks.
models::WorkspaceLayout named(const QString& name)
{
    models::WorkspaceLayout layout;
    layout.name = name;
    layout.blocks = { { models::VisitItemType::note, 6, 8, QStringLiteral("note"), std::nullopt } };
    return layout;
}

// Turns the slots into a list that compares in one step, with "-" for an empty slot, so both the
// order and the number of slots are checked.
QStringList names(const LayoutService& service)
{
    QStringList out;
    for (const auto& slot : service.layoutSlots())
        out << (slot ? slot->name : QStringLiteral("-"));
    return out;
}

} // namespace

// The four layout slots of the signed-in doctor, on this computer and in the doctor's own document, with two
// doctors sharing one computer.
class LayoutServiceTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QString m_rana;
    QString m_omar;

    cloud::UserDirectory directory() { return cloud::CloudApp::find()->directory(); }
    void signIn(const QString& email) { testing_support::waitFor(directory().signInWithEmailAndPassword(email, "password1")); }
    cloud::DocumentRef docOf(const QString& uid)
    {
        return m_db.collection("users").doc(uid).collection("settings").doc("workspace");
    }
    // Gives nullopt both when the document does not exist and when it exists without a "layouts"
    // field; for these tests either one means that no layouts were written.
    std::optional<cloud::Value> cloudLayouts(const QString& uid)
    {
        const cloud::DocumentSnapshot snap = testing_support::waitFor(docOf(uid).get());
        return snap.exists() ? snap.get("layouts") : std::nullopt;
    }
    // Writes raw JSON past the service, which lets a test store text the service itself would not
    // produce. A null uid selects the key used while nobody is signed in.
    void setLocal(const std::optional<QString>& uid, const QString& json)
    {
        platform::PreferenceStore::instance().setString(LayoutService::layoutsKey(uid), json);
    }

private slots:
    // Runs before each data row as well as each plain test. A fresh project id keeps one run's
    // documents from another, but the signed-out preference keys are the same every time, so they
    // are removed by hand.
    void init()
    {
        m_db = cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()))
                   .database();
        m_rana = testing_support::addStaff(*cloud::CloudApp::find(), "rana@clinic.test", "password1", "doctor", "Rana");
        m_omar = testing_support::addStaff(*cloud::CloudApp::find(), "omar@clinic.test", "password1", "doctor", "Omar");
        platform::PreferenceStore::instance().remove(LayoutService::layoutsKey(std::nullopt));
        platform::PreferenceStore::instance().remove(LayoutService::lastBoardKey(std::nullopt));
    }
    void cleanup()
    {
        // Lets go of the fixture's database handle before the app it came from is deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void readsTheLocalSlots_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("expected");
        // The list is cut to four entries, and the null keeps its place, so D stays in the fourth
        // slot instead of moving up.
        QTest::newRow("six entries: the first four")
            << R"([{"name":"A"},{"name":"B"},null,{"name":"D"},{"name":"E"},{"name":"F"}])"
            << QStringList { "A", "B", "-", "D" };
        QTest::newRow("a blank name: an empty slot") << R"([{"name":"  "},{"name":"B"}])"
                                                     << QStringList { "-", "B", "-", "-" };
        QTest::newRow("not an array: nothing") << R"({"name":"A"})" << QStringList { "-", "-", "-", "-" };
        QTest::newRow("broken text: nothing") << "[{" << QStringList { "-", "-", "-", "-" };
    }
    void readsTheLocalSlots()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        setLocal(std::nullopt, stored); // nobody signed in: the preference store alone
        LayoutService service;
        testing_support::waitFor(service.load());
        QCOMPARE(names(service), expected);
    }

    // What the user's document holds decides; a machine's own slots seed it only while it holds no array.
    void theCloudWinsWhenItHoldsAnArray_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("cloudHasArray");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("cloudWritten");
        // An empty array still counts as an answer from the cloud: the local "A" is dropped
        // instead of being uploaded.
        QTest::newRow("empty array empties the slots") << R"([{"name":"A"}])" << true << QStringList { "-", "-", "-", "-" }
                                                        << false;
        QTest::newRow("no array: local seeds the cloud") << R"([{"name":"A"}])" << false
                                                          << QStringList { "A", "-", "-", "-" } << true;
        QTest::newRow("no array, nothing local: no write") << "" << false << QStringList { "-", "-", "-", "-" } << false;
    }
    void theCloudWinsWhenItHoldsAnArray()
    {
        QFETCH(QString, local);
        QFETCH(bool, cloudHasArray);
        QFETCH(QStringList, expected);
        QFETCH(bool, cloudWritten);
        signIn("rana@clinic.test");
        setLocal(m_rana, local);
        if (cloudHasArray)
            testing_support::waitFor(docOf(m_rana).set({ { "layouts", cloud::ValueList {} }, { "theme", "dark" } }));
        LayoutService service;
        testing_support::waitFor(service.load());
        QCOMPARE(names(service), expected);
        const std::optional<cloud::Value> stored = cloudLayouts(m_rana);
        if (cloudHasArray) {
            // The local copy is rewritten to match, as four explicit nulls, so the old "A" is no
            // longer there to seed anything later.
            QCOMPARE(platform::PreferenceStore::instance().getString(LayoutService::layoutsKey(m_rana)),
                QStringLiteral("[null,null,null,null]"));
        } else {
            // Without a cloud array, the field exists after loading only if there was a local slot
            // to upload.
            QCOMPARE(stored.has_value(), cloudWritten);
        }
    }

    // Two doctors on one computer: each finds their own slots, and one's never reach the other's document.
    void twoDoctorsOnOneComputer()
    {
        // The same service object is kept across the sign-ins below, so these checks cover its
        // switching between users and not just a fresh start.
        LayoutService service;
        signIn("rana@clinic.test");
        testing_support::waitFor(service.load());
        testing_support::waitFor(service.save(1, named("Rana wide")));
        service.saveLastBoard(named("x").blocks);
        // Saving a single slot uploads the whole array of four, empty slots included.
        QCOMPARE(cloudLayouts(m_rana)->toList().size(), 4);

        testing_support::waitFor(directory().signOut());
        signIn("omar@clinic.test");
        testing_support::waitFor(service.load()); // another user: starts over for him
        // The extra parentheses keep the commas inside the braces from being read as macro
        // argument separators.
        QCOMPARE(names(service), (QStringList { "-", "-", "-", "-" }));
        QVERIFY(service.lastBoard().isEmpty());
        QVERIFY(!cloudLayouts(m_omar)); // Rana's slots did not seed his document
        // A save after yet another sign-in lands in the slots of the one signed in.
        testing_support::waitFor(directory().signOut());
        signIn("rana@clinic.test");
        // No load() comes between the sign-in and this save. "Rana wide" still being in slot 1
        // afterwards shows that the service took up her slots first and did not write over them
        // with Omar's empty ones.
        testing_support::waitFor(service.save(2, named("Rana page")));
        QCOMPARE(names(service), (QStringList { "-", "Rana wide", "Rana page", "-" }));
        QVERIFY(!cloudLayouts(m_omar));
        // The last board is kept per user too: it was empty for Omar and is back for Rana.
        QCOMPARE(service.lastBoard().size(), 1);

        // Another computer (a fresh preference key) finds Rana's slots in her document.
        platform::PreferenceStore::instance().remove(LayoutService::layoutsKey(m_rana));
        LayoutService elsewhere;
        testing_support::waitFor(elsewhere.load());
        QCOMPARE(names(elsewhere), (QStringList { "-", "Rana wide", "Rana page", "-" }));
    }

    void savesAndClears()
    {
        LayoutService service; // nobody signed in: the preference store only
        testing_support::waitFor(service.load());
        QSignalSpy notified(&service, &LayoutService::changed);
        // Valid slots are 0 to 3. An index just outside either end changes nothing and sends no
        // signal, so the count below stays 0.
        testing_support::waitFor(service.save(4, named("X")));
        testing_support::waitFor(service.save(-1, named("X")));
        QCOMPARE(notified.count(), 0);
        testing_support::waitFor(service.save(0, named("A")));
        testing_support::waitFor(service.clear(0));
        // One signal for the save and one for the clear.
        QCOMPARE(notified.count(), 2);
        QCOMPARE(platform::PreferenceStore::instance().getString(LayoutService::layoutsKey(std::nullopt)),
            QStringLiteral("[null,null,null,null]"));
        // A second load in the same run reads nothing.
        setLocal(std::nullopt, R"([{"name":"Z"}])");
        testing_support::waitFor(service.load());
        QCOMPARE(names(service), (QStringList { "-", "-", "-", "-" }));
    }

    void lastBoardIsWrittenOnlyWhenItChanges()
    {
        LayoutService service;
        testing_support::waitFor(service.load());
        platform::PreferenceStore& store = platform::PreferenceStore::instance();
        models::StartingBlock paper { models::VisitItemType::other, 4, 10, QStringLiteral("c1"), QStringLiteral("Eyes") };
        service.saveLastBoard({ paper });
        // Replaces the stored board behind the service's back. If the next save wrote anything,
        // the marker would be gone, so its survival proves that an equal board is skipped.
        store.setString(LayoutService::lastBoardKey(std::nullopt), QStringLiteral("marker"));
        service.saveLastBoard({ paper });
        QCOMPARE(store.getString(LayoutService::lastBoardKey(std::nullopt)), QStringLiteral("marker"));
        // Changing only the block's name is enough to count as a different board, and the marker
        // is then overwritten.
        paper.name = QStringLiteral("Ears");
        service.saveLastBoard({ paper });
        QVERIFY(store.getString(LayoutService::lastBoardKey(std::nullopt))->contains("Ears"));
    }
};

ORVANE_TEST(LayoutServiceTest)
#include "layout_service_test.moc"
