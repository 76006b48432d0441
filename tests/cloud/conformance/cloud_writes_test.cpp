/*
 * Applies the different kinds of write to a document in a fresh database and compares what is
 * stored afterwards. In the table test the whole document is compared, so a field lost or added by
 * accident fails as surely as a wrong value. The other tests cover server time, merging into
 * nothing, deleting, and two guarded writes: one is skipped where the document exists, the other
 * where a named field already has its final value.
 */
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/create_if_missing.h"
#include "platform/cloud/guarded_batch.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

// Lets QTest carry a ValueMap in a data column. The macro has to stand outside any namespace and
// use the full type name.
Q_DECLARE_METATYPE(cloud::ValueMap)

namespace {

// The starting point of each row in writes. Expected values are worked out from it by hand, so
// changing count or amount here means redoing the sums in writes_data.
const ValueMap stored{
    {"name", "Alpha"},
    {"count", 2},
    {"amount", 2.5},
    {"tags", ValueList{"a", "b"}},
    {"address", ValueMap{{"city", "Erbil"}, {"street", "One"}}},
};

} // namespace

// Merges, dotted updates and field markers, applied to one stored document.
class CloudWritesTest : public QObject {
    Q_OBJECT
private slots:
    void writes_data()
    {
        // The number picks the case in writes. Most rows begin again from a copy of stored, so
        // that one row's changes do not leak into the next.
        QTest::addColumn<int>("write");
        QTest::addColumn<ValueMap>("expected");

        ValueMap e = stored;
        QTest::newRow("set replaces the document") << 0 << ValueMap{{"other", 1}};

        e = stored;
        // The merge goes into the map: city is overwritten, zip is added, and street stays though
        // the write does not mention it.
        e["address"] = ValueMap{{"city", "Duhok"}, {"street", "One"}, {"zip", "1"}};
        e["count"] = 3;
        QTest::newRow("merge is deep for maps") << 1 << e;

        e = stored;
        // An empty map has no keys to merge, yet it is not ignored: it replaces what was there.
        e["address"] = ValueMap();
        QTest::newRow("merge of an empty map empties it") << 2 << e;

        e = stored;
        // A named field is written whole, so street goes. The write also sends count 99, but count
        // is not named and stays 2.
        e["address"] = ValueMap{{"city", "Duhok"}};
        QTest::newRow("merge fields writes only the named fields") << 3 << e;

        e = stored;
        // A dotted path reaches one key and leaves its neighbours. For new.deep.er the maps on the
        // way are created.
        e["address"] = ValueMap{{"city", "Duhok"}, {"street", "One"}};
        e["new"] = ValueMap{{"deep", ValueMap{{"er", true}}}};
        QTest::newRow("dotted update") << 4 << e;

        e = stored;
        // Without a dot the update writes the field whole, so city and street go, unlike in the
        // merge above.
        e["address"] = ValueMap{{"zip", "9"}};
        QTest::newRow("update with a map value replaces the map") << 5 << e;

        e = stored;
        // name held the string "Alpha", which cannot contain first, so a map takes its place.
        e["name"] = ValueMap{{"first", "A"}};
        QTest::newRow("dotted update through a non-map replaces it") << 6 << e;

        e = stored;
        e.remove("amount");
        e["address"] = ValueMap{{"street", "One"}};
        QTest::newRow("field deletion by update and by merge") << 7 << e;

        e = stored;
        // 2 + 5 stays an int and 2.5 + 0.5 stays a double, although the sum is whole. A missing
        // field takes the increment itself, with its kind.
        e["count"] = 7;
        e["amount"] = 3.0;
        e["fresh"] = 4;
        e["freshDouble"] = 0.5;
        QTest::newRow("increments keep int and double apart") << 8 << e;

        e = stored;
        // An int plus a double gives a double: 2 + 0.5 = 2.5. name is a string, so the increment
        // of 1 replaces it.
        e["count"] = 2.5;
        e["name"] = 1;
        QTest::newRow("increment mixes kinds and replaces non-numbers") << 9 << e;

        e = stored;
        // The union skips "a", which is there, and gives a, b, c, 1. The removal takes out "b",
        // but 1.0 does not match the int 1, which stays.
        e["tags"] = ValueList{"a", "c", 1};
        QTest::newRow("array union and remove") << 10 << e;

        // The path must not leave an empty map called nothing behind.
        e = stored;
        QTest::newRow("update of a missing nested field deletes nothing") << 11 << e;
    }
    void writes()
    {
        QFETCH(int, write);
        QFETCH(ValueMap, expected);
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("docs/one");
        await(ref.set(stored));
        switch (write) {
        case 0: await(ref.set({{"other", 1}})); break;
        case 1:
            await(ref.set({{"address", ValueMap{{"city", "Duhok"}, {"zip", "1"}}}, {"count", 3}}, SetOptions::merge()));
            break;
        case 2: await(ref.set({{"address", ValueMap()}}, SetOptions::merge())); break;
        case 3:
            await(ref.set({{"address", ValueMap{{"city", "Duhok"}}}, {"count", 99}},
                          SetOptions::mergeFields({"address"})));
            break;
        case 4: await(ref.update(ValueMap{{"address.city", "Duhok"}, {"new.deep.er", true}})); break;
        case 5: await(ref.update(ValueMap{{"address", ValueMap{{"zip", "9"}}}})); break;
        case 6: await(ref.update(ValueMap{{"name.first", "A"}})); break;
        case 7:
            await(ref.update(ValueMap{{"amount", FieldValue::deleteField()}}));
            await(ref.set({{"address", ValueMap{{"city", FieldValue::deleteField()}}}}, SetOptions::merge()));
            break;
        case 8:
            await(ref.update(ValueMap{{"count", FieldValue::increment(5)},
                                      {"amount", FieldValue::increment(0.5)},
                                      {"fresh", FieldValue::increment(4)},
                                      {"freshDouble", FieldValue::increment(0.5)}}));
            break;
        case 9:
            await(ref.update(ValueMap{{"count", FieldValue::increment(0.5)}, {"name", FieldValue::increment(1)}}));
            break;
        case 10:
            await(ref.update(ValueMap{{"tags", FieldValue::arrayUnion({"a", "c", 1})}}));
            await(ref.update(ValueMap{{"tags", FieldValue::arrayRemove({"b", 1.0})}}));
            break;
        case 11: await(ref.update(ValueMap{{"nothing.here", FieldValue::deleteField()}})); break;
        }
        QCOMPARE(await(ref.get()).data(), expected);
    }

    void serverTimeIsResolvedAtCommit()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("docs/one");
        // The two readings enclose the commit, so this holds only while the database's clock and
        // the test's agree.
        const Timestamp before = Timestamp::now();
        await(ref.set({{"createdAt", FieldValue::serverTimestamp()},
                       {"nested", ValueMap{{"at", FieldValue::serverTimestamp()}}}}));
        const Timestamp after = Timestamp::now();
        const DocumentSnapshot snap = await(ref.get());
        QVERIFY(snap.get("createdAt")->isTimestamp());
        QVERIFY(snap.get("createdAt")->toTimestamp() >= before);
        QVERIFY(snap.get("createdAt")->toTimestamp() <= after);
        // Both markers in one write get the same time, also the one inside a map.
        QVERIFY(snap.get("nested.at")->toTimestamp() == snap.get("createdAt")->toTimestamp());
    }

    void mergeCreatesAMissingDocument()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("public_schedule/2026-01-05");
        // On a missing document the increment starts the count at 1 and the merge creates the
        // rest. The second merge makes it 2 and leaves date alone.
        await(ref.set({{"queueCount", FieldValue::increment(1)}, {"date", "2026-01-05"}}, SetOptions::merge()));
        await(ref.set({{"queueCount", FieldValue::increment(1)}}, SetOptions::merge()));
        QCOMPARE(await(ref.get()).data(), (ValueMap{{"queueCount", 2}, {"date", "2026-01-05"}}));
    }

    // Created only where nothing is stored when the write is applied: a document already there keeps every
    // field and its version.
    void createIfMissingLeavesAStoredDocument()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("payments/fee");
        await(createIfMissing(ref, {{"amount", 100}, {"at", FieldValue::serverTimestamp()}}));
        QCOMPARE(await(ref.get()).get("amount")->toInteger(), qint64(100));
        QVERIFY(await(ref.get()).get("at")->isTimestamp());
        // The amount is changed to 60 so that a second creation with 100 would show if it were
        // applied.
        await(ref.update({{"amount", 60}}));
        const DocumentSnapshot corrected = await(ref.get());
        await(createIfMissing(ref, {{"amount", 100}}));
        const DocumentSnapshot after = await(ref.get());
        QCOMPARE(after.data(), corrected.data());
        // Equal data alone would not reveal a rewrite with the same content; the version does.
        QCOMPARE(after.version(), corrected.version());
        // The document exists, so nothing would be written anyway, yet the data is still checked
        // and the deletion marker refused.
        QCOMPARE(errorCode([&] { await(createIfMissing(ref, {{"gone", FieldValue::deleteField()}})); }),
                 QStringLiteral("invalid-argument"));
    }

    // A change sent again after its first sending landed (its answer lost) writes nothing twice.
    void guardedBatchIsSkippedWhereAlreadyApplied()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef entry = db.doc("queue/e1");
        DocumentRef counts = db.doc("public_schedule/day");
        await(entry.set({{"status", "in_progress"}}));
        std::optional<DocumentSnapshot> first;
        for (int sending = 0; sending < 2; ++sending) {
            // The guard names a document and the field values that mark the change as done. On the
            // second pass status is already completed, so both writes are skipped; otherwise n
            // would end at -2.
            GuardedBatch batch(entry, {{"status", "completed"}});
            batch.update(entry, {{"status", "completed"}, {"at", FieldValue::serverTimestamp()}});
            batch.set(counts, {{"n", FieldValue::increment(-1)}}, SetOptions::merge());
            await(batch.commit());
            if (!first)
                first = await(entry.get());
        }
        QCOMPARE(await(counts.get()).get("n")->toInteger(), qint64(-1));
        const DocumentSnapshot after = await(entry.get());
        // at takes the server's time, so a second write would be likely to change the data as well
        // as the version.
        QCOMPARE(after.data(), first->data());
        QCOMPARE(after.version(), first->version());
    }

    void deleteRemovesAndIsIdempotent()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("docs/one");
        await(ref.set(stored));
        await(ref.remove());
        QVERIFY(!await(ref.get()).exists());
        // Not wrapped in errorCode: removing what is already gone has to succeed quietly.
        await(ref.remove());
        QCOMPARE(await(db.collection("docs").count()), 0);
    }
};

ORVANE_TEST(CloudWritesTest)
#include "cloud_writes_test.moc"
