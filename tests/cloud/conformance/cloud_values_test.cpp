/*
 * Stores values of many kinds and reads them back, and checks that ill-formed ids, paths, fields
 * and values are refused. Tests work on a fresh database, so rows do not see each other's
 * documents. A refusal is tested by running the bad call inside errorCode, comparing the code and
 * then reading the database again to see that nothing was changed. The nesting test takes both
 * outcomes, one level apart, through five ways of writing.
 */
#include "platform/cloud/cloud_app.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>
#include <cmath>
#include <limits>

using namespace cloud;
using cloudtest::await;
using cloudtest::errorCode;

// What is written comes back with the same kind and content.
class CloudValuesTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<Value>("value");
        QTest::newRow("null") << Value();
        QTest::newRow("true") << Value(true);
        QTest::newRow("false") << Value(false);
        QTest::newRow("int 5") << Value(5);
        // Equal in number to the row above but of another kind, so a store that kept only the
        // number would fail the kindName comparison.
        QTest::newRow("double 5.0") << Value(5.0);
        QTest::newRow("int max") << Value(std::numeric_limits<qint64>::max());
        QTest::newRow("int min") << Value(std::numeric_limits<qint64>::min());
        // The smallest positive double; any rounding on the way would turn it into zero or another
        // value.
        QTest::newRow("double tiny") << Value(5e-324);
        QTest::newRow("double -0") << Value(-0.0);
        QTest::newRow("double infinity") << Value(std::numeric_limits<double>::infinity());
        QTest::newRow("timestamp micros") << Value(Timestamp{1'700'000'000'123'456});
        // This is 1.500001 seconds before the epoch. Split into whole seconds it is -2 s plus
        // 499,999 µs, or -1 s minus 500,001 µs; mixing the two ways would bring back another time.
        QTest::newRow("timestamp before epoch") << Value(Timestamp{-1'500'001});
        QTest::newRow("empty string") << Value(QString());
        QTest::newRow("arabic and emoji") << Value(QStringLiteral("مرحبا 😀 \uF8FF"));
        // The length is given because fromUtf16 would otherwise stop at the NUL and leave just
        // "a". The bytes row below gives its length for the same reason, as its first byte is
        // zero.
        QTest::newRow("string with NUL") << Value(QString::fromUtf16(u"a\u0000b", 3));
        QTest::newRow("bytes") << Value(QByteArray("\x00\xff\x10", 3));
        QTest::newRow("empty array") << Value(ValueList());
        QTest::newRow("mixed array") << Value(ValueList{1, 1.0, Value(), "x", ValueList{true}});
        QTest::newRow("empty map") << Value(ValueMap());
        QTest::newRow("nested map") << Value(ValueMap{{"a", ValueMap{{"b", ValueList{ValueMap{{"c", 2}}}}}}});
    }
    void roundTrip()
    {
        QFETCH(Value, value);
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc(QStringLiteral("things/one"));
        await(ref.set({{"v", value}, {"kind", value.kindName()}}));
        const DocumentSnapshot snap = await(ref.get());
        QVERIFY(snap.exists());
        // The kind is compared before the content, so a value that changed kind is reported as
        // such.
        QCOMPARE(snap.data().value("v").kindName(), value.kindName());
        QVERIFY(snap.data().value("v") == value);
        // -0.0 == 0.0 is true for doubles, so the comparison above cannot see a lost sign. Both
        // zeros would pass it, and signbit tells them apart.
        if (value.isDouble() && value.toDouble() == 0)
            QVERIFY(std::signbit(snap.data().value("v").toDouble()) == std::signbit(value.toDouble()));
    }

    // A stored null is a field: get returns a filled optional holding null, and the field counts
    // in data. An absent field gives an empty optional, so callers have to test has_value before
    // looking inside.
    void nullAndAbsentStayApart()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc(QStringLiteral("things/one"));
        await(ref.set({{"present", Value()}}));
        const DocumentSnapshot snap = await(ref.get());
        QVERIFY(snap.get("present").has_value());
        QVERIFY(snap.get("present")->isNull());
        QVERIFY(!snap.get("absent").has_value());
        QCOMPARE(snap.data().size(), 1);
    }

    // Reading a document that is not there is no error. The snapshot has no data but still knows
    // its id, taken from the path.
    void missingDocument()
    {
        Database db = cloudtest::freshDatabase();
        const DocumentSnapshot snap = await(db.doc(QStringLiteral("things/none")).get());
        QVERIFY(!snap.exists());
        QVERIFY(snap.data().isEmpty());
        QCOMPARE(snap.id(), QStringLiteral("none"));
    }

    void references()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef visit = db.collection("patients").doc("p1").collection("visits").doc("v1");
        QCOMPARE(visit.path(), QStringLiteral("patients/p1/visits/v1"));
        // The first parent is the visits collection, the second the patient document that holds
        // it.
        QCOMPARE(visit.parent().parent()->id(), QStringLiteral("p1"));
        // Without an argument doc makes up an id and needs no await. Two calls must differ, or two
        // new patients would share one document.
        const DocumentRef a = db.collection("patients").doc();
        const DocumentRef b = db.collection("patients").doc();
        QCOMPARE(a.id().size(), 20);
        QVERIFY(a.id() != b.id());
        // isLetterOrNumber accepts letters of any script; the bound of 128 narrows the id to A-Z,
        // a-z and 0-9.
        for (const QChar c : a.id())
            QVERIFY(c.isLetterOrNumber() && c.unicode() < 128);
        const DocumentRef added = await(db.collection("patients").add({{"n", 1}}));
        QCOMPARE(added.id().size(), 20);
        QVERIFY(await(added.get()).exists());
    }

    void badPaths_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("id with slash") << "docId" << "a/b";
        QTest::newRow("empty id") << "docId" << "";
        QTest::newRow("dot id") << "docId" << ".";
        QTest::newRow("dot-dot id") << "docId" << "..";
        QTest::newRow("reserved id") << "docId" << "__x__";
        QTest::newRow("empty segment") << "docPath" << "a//b";
        QTest::newRow("leading slash") << "docPath" << "/a/b";
        // Paths alternate between collection and document, so a single part names a collection and
        // two parts name a document. This row and the next use each where the other is needed.
        QTest::newRow("collection path as document") << "docPath" << "a";
        QTest::newRow("document path as collection") << "collectionPath" << "a/b";
        QTest::newRow("sub-collection id with slash") << "subCollection" << "x/y";
        QTest::newRow("empty group") << "group" << "";
        QTest::newRow("empty field") << "field" << "";
        QTest::newRow("field with empty part") << "field" << "a..b";
    }
    void badPaths()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Database db = cloudtest::freshDatabase();
        // Nothing is awaited here: the error has to come while the reference or query is being
        // built, before any read or write is sent.
        const QString code = errorCode([&] {
            if (kind == "docId")
                db.collection("patients").doc(text);
            else if (kind == "docPath")
                db.doc(text);
            else if (kind == "collectionPath")
                db.collection(text);
            else if (kind == "subCollection")
                db.doc("patients/p1").collection(text);
            else if (kind == "group")
                db.collectionGroup(text);
            else
                db.collection("patients").where(text, Op::Eq, 1);
        });
        QCOMPARE(code, QStringLiteral("invalid-argument"));
        QCOMPARE(await(db.collection("patients").count()), 0);
    }

    void badValues_data()
    {
        // The number picks the case in badValues, so rows and cases must be kept in step.
        QTest::addColumn<int>("write");
        QTest::newRow("marker inside array") << 0;
        QTest::newRow("field deletion in a whole-document set") << 1;
        QTest::newRow("empty map key") << 2;
        QTest::newRow("update with no field") << 3;
        QTest::newRow("overlapping update paths") << 4;
        QTest::newRow("merge field missing from data") << 5;
        QTest::newRow("marker as query value") << 6;
        QTest::newRow("document over 1 MiB") << 7;
    }
    void badValues()
    {
        QFETCH(int, write);
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("things/one");
        // A known document is stored first, so the last comparison can show that a refused write
        // left it whole.
        await(ref.set({{"keep", 1}}));
        const QString code = errorCode([&] {
            switch (write) {
            case 0: await(ref.set({{"a", ValueList{FieldValue::serverTimestamp()}}})); break;
            case 1: await(ref.set({{"a", FieldValue::deleteField()}})); break;
            case 2: await(ref.set({{"a", ValueMap{{"", 1}}}})); break;
            case 3: await(ref.update(ValueMap())); break;
            // The path a.b lies inside the value written to a, so the two entries compete for the
            // same place.
            case 4: await(ref.update(ValueMap{{"a", 1}, {"a.b", 2}})); break;
            case 5: await(ref.set({{"a", 1}}, SetOptions::mergeFields({"b"}))); break;
            // No await either: where itself has to refuse a marker, since a marker describes a
            // change and is not a value to compare with.
            case 6: db.collection("things").where("a", Op::Eq, FieldValue::increment(1)); break;
            // Each string is 600 * 1024 = 614,400 one-byte characters, below 1 MiB (1,048,576)
            // alone. Together they make 1,228,800, so it is the size of the whole document that is
            // refused.
            case 7: await(ref.set({{"big", QString(600 * 1024, QLatin1Char('\x7f'))}, {"big2", QString(600 * 1024, 'y')}})); break;
            }
        });
        QCOMPARE(code, QStringLiteral("invalid-argument"));
        QCOMPARE(await(ref.get()).data(), (ValueMap{{"keep", 1}}));
    }

    // One limit for every way a value is written: what is taken reads back, the rest is refused whole.
    void nestingLimit_data()
    {
        QTest::addColumn<int>("levels"); // maps and arrays, the document counted
        QTest::addColumn<int>("write");
        QTest::addColumn<bool>("taken");
        // The two numbers stand on either side of the limit: 100 levels are taken, 101 refused.
        for (const auto& [levels, taken] : { std::pair { 100, true }, std::pair { 101, false } }) {
            const QByteArray n = QByteArray::number(levels);
            QTest::newRow("set of maps " + n) << levels << 0 << taken;
            QTest::newRow("set ending in an array " + n) << levels << 1 << taken;
            QTest::newRow("update at a dotted path " + n) << levels << 2 << taken;
            QTest::newRow("batch merge " + n) << levels << 3 << taken;
            QTest::newRow("array union " + n) << levels << 4 << taken;
        }
    }
    void nestingLimit()
    {
        QFETCH(int, levels);
        QFETCH(int, write);
        QFETCH(bool, taken);
        // `maps` maps, the outermost the document: {"n": {"n": ... leaf}}.
        const auto nested = [](int maps, Value leaf) {
            // Wraps from the inside out: nested(2, 1) gives {"n": 1}, then {"n": {"n": 1}}. The
            // count must be at least 1, or the bare leaf would be turned into a map.
            for (int i = 0; i < maps; ++i)
                leaf = Value(ValueMap { { "n", leaf } });
            return leaf.toMap();
        };
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("things/deep");
        await(ref.set({ { "keep", 1 } }));
        const QString code = errorCode([&] {
            switch (write) {
            case 0:
                await(ref.set(nested(levels, Value(1))));
                break;
            case 1:
                // The array is a level too: for 100 levels, 99 maps and the array.
                await(ref.set(nested(levels - 1, Value(ValueList { 1 }))));
                break;
            // The document, a and b are the three maps, and c holds the rest. For 100 levels
            // nested therefore makes 97.
            case 2: {
                // Three maps named by the path, the rest in the value.
                await(ref.update(ValueMap { { "a.b.c", Value(nested(levels - 3, Value(1))) } }));
                break;
            }
            case 3: {
                WriteBatch batch = db.batch();
                batch.set(ref, nested(levels, Value(1)), SetOptions::merge());
                await(batch.commit());
                break;
            }
            // The marker counts as the array it will become: for 100 levels, 98 maps, that array
            // and the map inside it.
            case 4: {
                // The array it makes and the map in it.
                const ValueMap data = nested(levels - 2, FieldValue::arrayUnion({ ValueMap { { "leaf", 1 } } }));
                await(ref.set(data, SetOptions::merge()));
                break;
            }
            }
        });
        if (!taken) {
            QCOMPARE(code, QStringLiteral("invalid-argument"));
            QCOMPARE(await(ref.get()).data(), (ValueMap { { "keep", 1 } }));
            return;
        }
        // An empty code means that nothing failed.
        QCOMPARE(code, QString());
        const DocumentSnapshot back = await(ref.get());
        QVERIFY(back.exists());
        // Reads the deep document through a collection query as well, so it must come back that
        // way too and not just by its path.
        QCOMPARE(await(db.collection("things").get()).size(), 1);
    }

    // Update does not create: on a missing document it fails with not-found and leaves nothing
    // behind.
    void updateOfMissingDocumentIsNotFound()
    {
        Database db = cloudtest::freshDatabase();
        DocumentRef ref = db.doc("things/none");
        QCOMPARE(errorCode([&] { await(ref.update(ValueMap{{"a", 1}})); }), QStringLiteral("not-found"));
        QVERIFY(!await(ref.get()).exists());
    }
};

ORVANE_TEST(CloudValuesTest)
#include "cloud_values_test.moc"
