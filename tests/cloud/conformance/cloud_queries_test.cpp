/*
 * Runs queries against a cloud database client and compares the answers, mostly as lists of
 * document ids in the order they arrive. Each test starts from its own fresh database, writes
 * documents in a batch and awaits the commit before it queries, so no test depends on what another
 * left behind. Several tests share one seed collection with values of many kinds, and one list of
 * the order these must take. The rest write small collections shaped for a single rule, such as an
 * exclusive bound, a cursor, a partial read or a collection group. One test measures processor
 * time instead, to show that a large answer does not hold up the event loop.
 */
#include "platform/cloud/cloud_app.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"
#include "support/window_turns.h"

#include "platform/cloud/internal/value_codec.h"

#include <QTest>

using namespace cloud;
using cloudtest::await;
using cloudtest::documentIds;
using cloudtest::errorCode;

namespace {

// One value of every kind in the field "v" (the document "none" has no "v").
QList<std::pair<QString, ValueMap>> seedDocuments()
{
    // The ids are chosen for their ties and gaps. "d1" and "i1" hold equal numbers of different
    // types, so only the id separates them. "n1" stores an explicit null, while "none" lacks the
    // field, and the two must behave differently: null is matched and sorted, a missing field is
    // not. Adding a document here means changing the expected lists and the count of 18 in the
    // tests below.
    return {
        {"n1", {{"v", Value()}}},
        {"b0", {{"v", false}}},
        {"b1", {{"v", true}}},
        {"i1", {{"v", 1}}},
        {"d1", {{"v", 1.0}}},
        {"d15", {{"v", 1.5}}},
        {"i2", {{"v", 2}}},
        {"neg", {{"v", -3.5}}},
        {"t1", {{"v", Timestamp{1000}}}},
        {"s1", {{"v", "apple"}}},
        {"s2", {{"v", "apricot"}}},
        {"s3", {{"v", "banana"}}},
        {"s4", {{"v", "ap"}}},
        {"s5", {{"v", QStringLiteral("ap\uFFFD")}}},
        {"by", {{"v", QByteArray("\x01")}}},
        {"ar", {{"v", ValueList{1, 2}}}},
        {"mp", {{"v", ValueMap{{"a", 1}}}}},
        {"none", {{"w", 1}}},
    };
}

// The order of "v" across kinds, ties by document id.
const QStringList ascending{"n1", "b0", "b1", "neg", "d1", "i1", "d15", "i2", "t1",
                            "s4", "s1", "s2", "s5", "s3", "by", "ar", "mp"};

// Writes the whole seed in one batch and waits for the commit, so a query made on the returned
// collection already finds all the documents.
CollectionRef seeded(Database& db)
{
    CollectionRef items = db.collection("items");
    WriteBatch batch = db.batch();
    for (const auto& [id, data] : seedDocuments())
        batch.set(items.doc(id), data);
    await(batch.commit());
    return items;
}

// A visit of some weight: what a year's answer is made of.
ValueMap visitLike(int i)
{
    // Month and day are padded to two digits so that comparing the strings compares the dates. The
    // remainders keep the day within 1 to 28, valid in each month: i = 13 gives "2026-02-14". The
    // pair repeats after 84 visits, so a large set holds many equal dates.
    const QString day
        = QStringLiteral("2026-%1-%2").arg(1 + i % 12, 2, 10, QChar('0')).arg(1 + i % 28, 2, 10, QChar('0'));
    // Six nested maps per visit, with amounts from 0 to 7500, make decoding a document cost
    // noticeably more than reading a few flat fields.
    ValueList lines;
    for (int k = 0; k < 6; ++k)
        lines.append(
            ValueMap { { "what", QStringLiteral("line %1 of visit %2").arg(k).arg(i) }, { "amount", k * 1500 } });
    return { { "date", day }, { "patientId", QStringLiteral("p%1").arg(i % 400) }, { "doctor", "Dr. Rawa" },
        { "note", QStringLiteral("complaint, findings and plan of visit %1").arg(i).repeated(3) }, { "lines", lines },
        { "paid", i * 250 }, { "status", "done" },
        { "vitals", ValueMap { { "bp", "120/80" }, { "pulse", 72 }, { "t", 36.6 } } } };
}

// Takes the list by value, so the shared constant list stays as it is while the copy is turned
// round.
QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. A failed QCOMPARE or QVERIFY returns from the function it stands in, so
// the later checks of that slot are skipped.
class CloudQueriesTest : public QObject {
    Q_OBJECT
private slots:
    void filters_data()
    {
        // The operator travels through the table as an int, and filters() casts it back to Op. The
        // expected lists are ordered too: a range comes in order of the value, an equality or "in"
        // by document id.
        QTest::addColumn<int>("op");
        QTest::addColumn<Value>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("== int matches int and double") << int(Op::Eq) << Value(1) << QStringList{"d1", "i1"};
        QTest::newRow("== double matches int and double") << int(Op::Eq) << Value(1.0) << QStringList{"d1", "i1"};
        QTest::newRow("== null") << int(Op::Eq) << Value() << QStringList{"n1"};
        QTest::newRow("== string") << int(Op::Eq) << Value("ap") << QStringList{"s4"};
        QTest::newRow("== map") << int(Op::Eq) << Value(ValueMap{{"a", 1}}) << QStringList{"mp"};
        // Null and the booleans sort before numbers, yet they are not "less than 2": a range stays
        // within the kind of its bound. The value 2 itself is left out, so "i2" is missing.
        QTest::newRow("< number keeps numbers only") << int(Op::Lt) << Value(2) << QStringList{"neg", "d1", "i1", "d15"};
        QTest::newRow("<= number") << int(Op::Le) << Value(1) << QStringList{"neg", "d1", "i1"};
        QTest::newRow("> number") << int(Op::Gt) << Value(1) << QStringList{"d15", "i2"};
        QTest::newRow(">= bool") << int(Op::Ge) << Value(false) << QStringList{"b0", "b1"};
        // Strings, timestamps and the other kinds sort after true but are not returned, and no
        // boolean is greater than true.
        QTest::newRow("> true") << int(Op::Gt) << Value(true) << QStringList{};
        // "apple" and "ap" sort before "apr" and drop out. The text of "s5" stays in, because its
        // third character U+FFFD is above "r".
        QTest::newRow(">= string keeps strings only") << int(Op::Ge) << Value("apr") << QStringList{"s2", "s5", "s3"};
        QTest::newRow("< timestamp") << int(Op::Lt) << Value(Timestamp{2000}) << QStringList{"t1"};
        QTest::newRow("> null is empty") << int(Op::Gt) << Value() << QStringList{};
        // The answer follows the document ids, not the order of the list or of the values: "n1"
        // holds null, which would come first by value. "zz" matches nothing and adds no row, and
        // the number 1 finds both the int and the double.
        QTest::newRow("in") << int(Op::In) << Value(ValueList{1, "banana", Value(), "zz"})
                            << QStringList{"d1", "i1", "n1", "s3"};
        QTest::newRow("array-contains") << int(Op::ArrayContains) << Value(2) << QStringList{"ar"};
        QTest::newRow("array-contains double") << int(Op::ArrayContains) << Value(1.0) << QStringList{"ar"};
    }
    void filters()
    {
        QFETCH(int, op);
        QFETCH(Value, value);
        QFETCH(QStringList, expected);
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        // No ordering is given, so this also checks the order a filter implies by itself. The
        // count is asked for separately and has to agree with the rows.
        const Query q = items.where("v", Op(op), value);
        QCOMPARE(documentIds(await(q.get())), expected);
        QCOMPARE(await(q.count()), qint64(expected.size()));
    }

    void orderingAcrossKinds()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        // Ordering by a field leaves out documents that lack it, so 17 of the 18 seeded documents
        // appear; "none" is the one left out.
        QCOMPARE(documentIds(await(items.orderBy("v").get())), ascending);
        // A descending order turns the ties round as well: "i1" comes before "d1", the exact
        // mirror of the ascending list.
        QCOMPARE(documentIds(await(items.orderBy("v", true).get())), reversed(ascending));
        QCOMPARE(documentIds(await(items.orderBy("v").limit(4).get())), ascending.mid(0, 4));
        QCOMPARE(documentIds(await(items.orderBy("v", true).limit(3).get())), reversed(ascending).mid(0, 3));
        // Without an ordering on "v" the document "none" counts again, which makes 18. A limit
        // caps the count just as it caps the rows.
        QCOMPARE(await(items.count()), qint64(18));
        QCOMPARE(await(items.limit(5).count()), qint64(5));
        // Without an order, documents come by id.
        QStringList all;
        for (const auto& [id, data] : seedDocuments())
            all << id;
        // The ids are plain ASCII, so the sort of QStringList gives the same order as the
        // database's order by id.
        all.sort();
        QCOMPARE(documentIds(await(items.get())), all);
    }

    void prefixBound()
    {
        // The patient search's prefix range: >= p and < p + U+F8FF.
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        // "ap" itself meets the lower bound and comes first, then "apple" and "apricot", which
        // continue with characters far below U+F8FF.
        const Query prefix = items.where("v", Op::Ge, "ap").where("v", Op::Lt, QStringLiteral("ap\uF8FF"));
        // Texts whose next character lies above U+F8FF (here U+FFFD) fall outside the bound.
        QCOMPARE(documentIds(await(prefix.get())), (QStringList{"s4", "s1", "s2"}));
        // The extra parentheses round the list are needed: the preprocessor does not treat braces
        // as grouping, so the comma between the ids would otherwise split the macro's arguments.
        QCOMPARE(documentIds(await(prefix.limit(2).get())), (QStringList{"s4", "s1"}));
        QCOMPARE(documentIds(await(items.where("v", Op::Ge, "apr").where("v", Op::Lt, QStringLiteral("apr\uF8FF")).get())),
                 (QStringList{"s2"}));
    }

    // Rows equal to an exclusive bound come first in a walk that starts at the bound; a limit beside them
    // must still be filled from the rows after them, in both directions.
    void exclusiveBoundBesideALimit()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef items = db.collection("bounded");
        WriteBatch batch = db.batch();
        // "b00" to "b07" all hold 5, and "b08" to "b11" hold their own numbers 8 to 11. Eight rows
        // equal to the bound are more than the limits used below, so a walk that counted them
        // against the limit would return too few rows.
        for (int i = 0; i < 12; ++i)
            batch.set(items.doc(QStringLiteral("b%1").arg(i, 2, 10, QLatin1Char('0'))), {{"n", i < 8 ? 5 : i}});
        await(batch.commit());
        QCOMPARE(documentIds(await(items.where("n", Op::Gt, 5).orderBy("n").limit(3).get())),
                 (QStringList{"b08", "b09", "b10"}));
        // Going down from 9, the row "b09" equals the bound and must be passed over. Then come 8
        // in "b08" and the highest id among the fives, "b07".
        QCOMPARE(documentIds(await(items.where("n", Op::Lt, 9).orderBy("n", true).limit(2).get())),
                 (QStringList{"b08", "b07"}));
        QCOMPARE(documentIds(await(items.where("n", Op::Ge, 5).where("n", Op::Lt, 9).orderBy("n").limit(10).get())),
                 (QStringList{"b00", "b01", "b02", "b03", "b04", "b05", "b06", "b07", "b08"}));
    }

    // Both ends of a range on one field: the rows and the count (which the index may answer alone) agree.
    void twoEndedRanges_data()
    {
        // Each end has its own operator and value, so the rows can mix inclusive with exclusive
        // ends, an int with a double, and bounds of different kinds.
        QTest::addColumn<int>("lowOp");
        QTest::addColumn<Value>("low");
        QTest::addColumn<int>("highOp");
        QTest::addColumn<Value>("high");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("numbers, inclusive") << int(Op::Ge) << Value(1) << int(Op::Le) << Value(2)
                                            << QStringList{"d1", "i1", "d15", "i2"};
        QTest::newRow("numbers, exclusive") << int(Op::Gt) << Value(1) << int(Op::Lt) << Value(2) << QStringList{"d15"};
        // The low end is a double and the high end an int of the same number. Together they act as
        // an equality and find both "d1" and "i1".
        QTest::newRow("one value, both inclusive") << int(Op::Ge) << Value(1.0) << int(Op::Le) << Value(1)
                                                   << QStringList{"d1", "i1"};
        // With one end exclusive, a range on a single value holds nothing. This row and the
        // crossed ends below expect an empty answer, not an error.
        QTest::newRow("one value, one end exclusive") << int(Op::Ge) << Value(1) << int(Op::Lt) << Value(1)
                                                      << QStringList{};
        QTest::newRow("ends crossed") << int(Op::Ge) << Value(2) << int(Op::Le) << Value(1) << QStringList{};
        // No value is both a number of at least 1 and a string below "zz", so the answer is empty,
        // although "d1" to "s3" lie between the two bounds in the order across kinds.
        QTest::newRow("ends of two kinds") << int(Op::Ge) << Value(1) << int(Op::Lt) << Value("zz") << QStringList{};
        QTest::newRow("timestamps") << int(Op::Ge) << Value(Timestamp{1000}) << int(Op::Lt) << Value(Timestamp{1001})
                                    << QStringList{"t1"};
        // "ap" is excluded by the lower end, and "banana" by the upper one, since it is longer
        // than "b" and so sorts after it.
        QTest::newRow("strings") << int(Op::Gt) << Value("ap") << int(Op::Le) << Value("b")
                                 << QStringList{"s1", "s2", "s5"};
    }
    void twoEndedRanges()
    {
        QFETCH(int, lowOp);
        QFETCH(Value, low);
        QFETCH(int, highOp);
        QFETCH(Value, high);
        QFETCH(QStringList, expected);
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        const Query q = items.where("v", Op(lowOp), low).where("v", Op(highOp), high);
        QCOMPARE(documentIds(await(q.get())), expected);
        QCOMPARE(await(q.count()), qint64(expected.size()));
    }

    // Texts order by their UTF-8 bytes (code points), also where UTF-16 would put a character beyond U+FFFF
    // before U+E000..U+FFFF.
    void textsInCodePointOrder()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef words = db.collection("words");
        WriteBatch batch = db.batch();
        // U+1F600 is stored in UTF-16 as a surrogate pair starting with D83D, which is below E000.
        // In UTF-8 it starts with the byte F0, above the EF that starts U+E000 and U+FFFD, so
        // "emoji" has to come after "private" and "last".
        batch.set(words.doc("emoji"), {{"w", QStringLiteral("a\U0001F600")}});
        batch.set(words.doc("private"), {{"w", QStringLiteral("a\uE000")}});
        batch.set(words.doc("plain"), {{"w", "a"}});
        batch.set(words.doc("arabic"), {{"w", QStringLiteral("a\u0628")}});
        batch.set(words.doc("last"), {{"w", QStringLiteral("a\uFFFD")}});
        batch.set(words.doc("next"), {{"w", "b"}});
        await(batch.commit());
        const QStringList order{"plain", "arabic", "private", "last", "emoji", "next"};
        QCOMPARE(documentIds(await(words.orderBy("w").get())), order);
        // The bounds must follow the same order as the sorting. Compared by UTF-16 units, "emoji"
        // would be missing from this range and would wrongly appear in the next one, below U+E001.
        QCOMPARE(documentIds(await(words.where("w", Op::Gt, QStringLiteral("a\uFFFD")).orderBy("w").get())),
                 (QStringList{"emoji", "next"}));
        QCOMPARE(documentIds(await(words.where("w", Op::Lt, QStringLiteral("a\uE001")).orderBy("w", true).get())),
                 (QStringList{"private", "arabic", "plain"}));
    }

    // An equality with a range of the ordering field (a period of one stage) reads only the matching
    // documents: the range's ends, the direction, a cursor and later writes must all show.
    void equalityWithRangeOfTheOrder()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef rows = db.collection("queue");
        WriteBatch batch = db.batch();
        // Three documents share each of ten days, and the third of them is "done". So "e03" to
        // "e05" fall on 2026-01-02, with only "e03" and "e04" in the queue.
        for (int i = 0; i < 30; ++i) {
            const QString day = QStringLiteral("2026-01-%1").arg(1 + i / 3, 2, 10, QLatin1Char('0'));
            batch.set(rows.doc(QStringLiteral("e%1").arg(i, 2, 10, QLatin1Char('0'))),
                      {{"date", day}, {"stage", i % 3 == 2 ? "done" : "queue"}});
        }
        // Both documents match the stage but must stay out of each period: one has no date, and
        // the other holds a number, which a range of strings does not reach.
        batch.set(rows.doc("nodate"), {{"stage", "queue"}});
        batch.set(rows.doc("numeric"), {{"stage", "queue"}, {"date", 20260102}});
        await(batch.commit());
        const auto period = [&](const QString& from, const QString& to) {
            return rows.where("date", Op::Ge, from).where("date", Op::Le, to).where("stage", Op::Eq, "queue");
        };
        QCOMPARE(documentIds(await(period("2026-01-02", "2026-01-03").get())),
                 (QStringList{"e03", "e04", "e06", "e07"}));
        QCOMPARE(documentIds(await(period("2026-01-02", "2026-01-03").orderBy("date", true).get())),
                 (QStringList{"e07", "e06", "e04", "e03"}));
        // Ten days with two queued documents each make 20; the undated and the numeric document
        // would make it 22.
        QCOMPARE(await(period("2026-01-01", "2026-01-10").count()), qint64(20));
        QCOMPARE(documentIds(await(period("2026-01-05", "2026-01-04").get())), QStringList{});
        // The cursor is a document inside a day: "e07" shares its date and still follows it by id.
        // The next day then gives "e09" and "e10", while "e11" is done.
        const DocumentSnapshot e06 = await(rows.doc("e06").get());
        QCOMPARE(documentIds(await(period("2026-01-02", "2026-01-04").orderBy("date").startAfter(e06).get())),
                 (QStringList{"e07", "e09", "e10"}));
        // Three kinds of later write: "e05" enters the period by its stage, "e03" leaves it by its
        // date, and "e04" is deleted. The repeated query must show all three changes.
        await(rows.doc("e05").update({{"stage", "queue"}}));
        await(rows.doc("e03").update({{"date", "2026-01-09"}}));
        await(rows.doc("e04").remove());
        QCOMPARE(documentIds(await(period("2026-01-02", "2026-01-03").get())), (QStringList{"e05", "e06", "e07"}));
    }

    void cursors()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        const Query ordered = items.orderBy("v").limit(3);
        QuerySnapshot page = await(ordered.get());
        QStringList walked = documentIds(page);
        // A full page may have more behind it, and a shorter one ends the walk. The 17 documents
        // give five pages of three and one of two. The condition also ensures that the page is not
        // empty when its last document is taken as the cursor.
        while (page.size() == 3) {
            page = await(ordered.startAfter(page.docs().last()).get());
            walked << documentIds(page);
        }
        QCOMPARE(walked, ascending);

        // A cursor made of values carries no id, so it passes every row equal to 1, both "d1" and
        // "i1". The cursor from the document "d1" below passes only that row, and "i1" comes next.
        QCOMPARE(documentIds(await(ordered.startAfter(ValueList{1}).get())), (QStringList{"d15", "i2", "t1"}));
        const DocumentSnapshot d1 = await(items.doc("d1").get());
        QCOMPARE(documentIds(await(ordered.startAfter(d1).get())), (QStringList{"i1", "d15", "i2"}));
        QCOMPARE(documentIds(await(items.orderBy("v", true).limit(2).startAfter(d1).get())), (QStringList{"neg", "b1"}));
        // Without an ordering the same document acts as a position among the ids, where "d1" is
        // followed by "d15" and "i1".
        QCOMPARE(documentIds(await(items.limit(2).startAfter(d1).get())), (QStringList{"d15", "i1"}));
        // Three cursor values are more than the single ordering can use, and a snapshot of a
        // document that does not exist has no position to start from. Both are refused with the
        // same code.
        QCOMPARE(errorCode([&] { await(items.orderBy("v").startAfter(ValueList{1, 2, 3}).get()); }),
                 QStringLiteral("invalid-argument"));
        QCOMPARE(errorCode([&] { items.startAfter(await(items.doc("missing").get())); }),
                 QStringLiteral("invalid-argument"));
    }

    void severalOrderings()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef rows = db.collection("rows");
        WriteBatch batch = db.batch();
        batch.set(rows.doc("a"), {{"day", "2026-01-02"}, {"pos", 2}});
        batch.set(rows.doc("b"), {{"day", "2026-01-01"}, {"pos", 5}});
        batch.set(rows.doc("c"), {{"day", "2026-01-02"}, {"pos", 1}});
        batch.set(rows.doc("d"), {{"day", "2026-01-01"}, {"pos", 7}});
        // "e" has no "pos". It must be missing whenever "pos" orders or filters the rows, but it
        // still counts for its day.
        batch.set(rows.doc("e"), {{"day", "2026-01-02"}});
        await(batch.commit());
        // The first ordering decides and the second settles equal days: the earlier day gives "d"
        // (7) before "b" (5), the later one "a" (2) before "c" (1).
        QCOMPARE(documentIds(await(rows.orderBy("day").orderBy("pos", true).get())), (QStringList{"d", "b", "a", "c"}));
        QCOMPARE(documentIds(await(rows.orderBy("day").orderBy("pos", true).limit(3).get())), (QStringList{"d", "b", "a"}));
        QCOMPARE(documentIds(await(rows.where("day", Op::Eq, "2026-01-02").orderBy("pos").get())), (QStringList{"c", "a"}));
        QCOMPARE(documentIds(await(rows.where("day", Op::Eq, "2026-01-02").orderBy("pos").limit(1).get())),
                 (QStringList{"c"}));
        // Equality ordered by another field with a limit reads the pair's index: direction, range, cursor and
        // later writes must all show.
        const auto day2 = [&] { return rows.where("day", Op::Eq, "2026-01-02"); };
        QCOMPARE(documentIds(await(day2().orderBy("pos", true).limit(1).get())), (QStringList{"a"}));
        QCOMPARE(documentIds(await(day2().where("pos", Op::Gt, 1).orderBy("pos").limit(5).get())), (QStringList{"a"}));
        QCOMPARE(documentIds(await(day2().orderBy("pos").startAfter(ValueList{1}).limit(5).get())), (QStringList{"a"}));
        // "b" moves into the day and "c" gets a new position within it, so the order becomes 2, 5,
        // 9. Both writes are undone below, because the checks after them expect the first values.
        await(rows.doc("b").update({{"day", "2026-01-02"}}));
        await(rows.doc("c").update({{"pos", 9}}));
        QCOMPARE(documentIds(await(day2().orderBy("pos").limit(5).get())), (QStringList{"a", "b", "c"}));
        await(rows.doc("b").update({{"day", "2026-01-01"}}));
        await(rows.doc("c").update({{"pos", 1}}));
        // The three are "a", "c" and "e": this query does not involve "pos", so the document
        // without it is counted.
        QCOMPARE(await(rows.where("day", Op::Eq, "2026-01-02").count()), qint64(3));
        QCOMPARE(documentIds(await(rows.where("day", Op::Eq, "2026-01-02").where("pos", Op::Ge, 2).get())),
                 (QStringList{"a"}));
        QCOMPARE(documentIds(await(rows.where("pos", Op::In, ValueList{1, 7}).orderBy("pos", true).get())),
                 (QStringList{"d", "c"}));
        // A deleted document's index entries go with it: counts read the index alone.
        await(rows.doc("a").remove());
        // "c" and "e" remain. The ordered query after this returns only "c", since "e" has no
        // "pos".
        QCOMPARE(await(rows.where("day", Op::Eq, "2026-01-02").count()), qint64(2));
        QCOMPARE(documentIds(await(day2().orderBy("pos").limit(5).get())), (QStringList{"c"}));
    }

    // An equality with a limit and no other ordering reads the value's documents in id order and stops at
    // the limit; other filters may reject rows past the first page, and the walk goes the other way for
    // a descending id.
    void equalityWithLimitInIdOrder()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef rows = db.collection("rows");
        WriteBatch batch = db.batch();
        // All 60 rows carry the tag "x", every second one "odd", and only the last ten are "late".
        // The zero-padded ids sort in the order of the numbers.
        for (int i = 0; i < 60; ++i) {
            batch.set(rows.doc(QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'))),
                      {{"tags", ValueList{"x", i % 2 ? "odd" : "even"}}, {"n", i}, {"late", i >= 50}});
        }
        await(batch.commit());
        const Query tagged = rows.where("tags", Op::ArrayContains, "x");
        QCOMPARE(documentIds(await(tagged.limit(3).get())), (QStringList{"r00", "r01", "r02"}));
        // The first fifty tagged rows fail the second filter. The limit must count accepted rows,
        // otherwise the walk would stop before it reaches "r50".
        QCOMPARE(documentIds(await(tagged.where("late", Op::Eq, true).limit(2).get())), (QStringList{"r50", "r51"}));
        QCOMPARE(documentIds(await(tagged.orderBy(FieldPath::documentId(), true).limit(2).get())), (QStringList{"r59", "r58"}));
        QCOMPARE(documentIds(await(rows.where("tags", Op::ArrayContains, "odd").where("n", Op::Ge, 55).limit(5).get())),
                 (QStringList{"r55", "r57", "r59"}));
        const DocumentSnapshot r10 = await(rows.doc("r10").get());
        QCOMPARE(documentIds(await(tagged.startAfter(r10).limit(2).get())), (QStringList{"r11", "r12"}));
    }

    void documentIdAndNestedFields()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        // "__name__" filters by document id. The answer comes in id order, not in the order of the
        // list, and an id without a document gives no row.
        QCOMPARE(documentIds(await(items.where("__name__", Op::In, ValueList{"s3", "i1", "zz"}).get())),
                 (QStringList{"i1", "s3"}));
        QCOMPARE(documentIds(await(items.where(FieldPath::documentId(), Op::Eq, "t1").get())), (QStringList{"t1"}));
        // A document id cannot contain a slash. The error comes while the query is built, as
        // nothing here runs it.
        QCOMPARE(errorCode([&] { items.where("__name__", Op::Eq, "a/b"); }), QStringLiteral("invalid-argument"));

        CollectionRef people = db.collection("people");
        await(people.doc("x").set({{"address", ValueMap{{"city", "Erbil"}, {"n", 3}}}}));
        await(people.doc("y").set({{"address", ValueMap{{"city", "Duhok"}, {"n", 1}}}}));
        // A dot in a field name leads into a nested map, both for filters and for orderings.
        QCOMPARE(documentIds(await(people.where("address.city", Op::Eq, "Erbil").get())), (QStringList{"x"}));
        QCOMPARE(documentIds(await(people.orderBy("address.n").get())), (QStringList{"y", "x"}));
    }

    void readManyById()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        QStringList ids;
        // The 40 missing ids and 18 real ones make 58, well over the 30 values that an "in" filter
        // accepts, so getAll must cope with longer lists. Ids without a document are simply left
        // out of the answer.
        for (int i = 0; i < 40; ++i)
            ids << QStringLiteral("missing%1").arg(i);
        QStringList expected;
        for (const auto& [id, data] : seedDocuments())
            expected << id;
        ids << expected;
        QStringList found;
        for (const DocumentSnapshot& d : await(items.getAll(ids))) {
            found << d.id();
            if (d.id() == QLatin1String("mp"))
                QCOMPARE(d.data(), (ValueMap{{"v", ValueMap{{"a", 1}}}}));
        }
        // Both lists are sorted before they are compared, so this test does not fix the order in
        // which getAll returns documents.
        found.sort();
        expected.sort();
        QCOMPARE(found, expected);
        QVERIFY(await(items.getAll({})).isEmpty());
        QCOMPARE(errorCode([&] { await(items.getAll({"a/b"})); }), QStringLiteral("invalid-argument"));
    }

    // Reads of some fields: rows hold those and the fields filtered and ordered by, never more; whole reads
    // afterwards are still whole; such a query cannot be listened to.
    void readSomeFields()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef people = db.collection("people");
        await(people.doc("x").set({{"day", 1}, {"name", "X"}, {"note", "long"}, {"address", ValueMap{{"city", "Erbil"}}}}));
        await(people.doc("y").set({{"day", 2}, {"name", "Y"}, {"note", "long"}}));
        await(people.doc("z").set({{"day", 3}, {"kind", "b"}, {"name", "Z"}}));
        // "day" was not selected but comes along because the filter uses it, while "note" stays
        // out. "y" has no address, and its row just lacks the field.
        const QuerySnapshot ranged = await(people.where("day", Op::Le, 2).select({"name", "address"}).get());
        QCOMPARE(documentIds(ranged), (QStringList{"x", "y"}));
        QCOMPARE(ranged.docs().at(0).data(), (ValueMap{{"day", 1}, {"name", "X"}, {"address", ValueMap{{"city", "Erbil"}}}}));
        QCOMPARE(ranged.docs().at(1).data(), (ValueMap{{"day", 2}, {"name", "Y"}}));
        const QuerySnapshot paired
            = await(people.where("kind", Op::Eq, "b").where("day", Op::Ge, 1).select({"name"}).get());
        QCOMPARE(documentIds(paired), (QStringList{"z"}));
        QCOMPARE(paired.docs().first().data(), (ValueMap{{"day", 3}, {"kind", "b"}, {"name", "Z"}}));
        // Reading by id involves no filter, so the row holds the selected field alone. "w" does
        // not exist and gives no row.
        const QList<DocumentSnapshot> byId = await(people.getAll({"y", "w"}, {"note"}));
        QCOMPARE(byId.size(), 1);
        QCOMPARE(byId.first().data(), (ValueMap{{"note", "long"}}));

        // The full sizes are 4 fields for "x" and 3 for "y". They are read after the partial
        // reads, through a document, a query and getAll, to show that a partial copy is not handed
        // out as a whole document.
        QCOMPARE(await(people.doc("x").get()).data().size(), 4);
        QCOMPARE(await(people.where("day", Op::Le, 2).get()).docs().first().data().size(), 4);
        QCOMPARE(await(people.getAll({"y"})).first().data().size(), 3);
        QCOMPARE(errorCode([&] { people.select({"name"}).listen([](const QuerySnapshot&) {}); }),
                 QStringLiteral("invalid-argument"));
    }

    void inLimits()
    {
        Database db = cloudtest::freshDatabase();
        CollectionRef items = seeded(db);
        ValueList thirty;
        // Thirty values is the longest list accepted. The numbers 0 to 29 find 1.0, 1 and 2, but
        // not 1.5.
        for (int i = 0; i < 30; ++i)
            thirty << i;
        QCOMPARE(documentIds(await(items.where("v", Op::In, thirty).get())), (QStringList{"d1", "i1", "i2"}));
        ValueList thirtyOne = thirty;
        thirtyOne << 31;
        // From here on no query is run: the error must come from where() or limit() itself, for a
        // list that is too long, an empty one, a value that is not a list, and a limit of zero.
        QCOMPARE(errorCode([&] { items.where("v", Op::In, thirtyOne); }), QStringLiteral("invalid-argument"));
        QCOMPARE(errorCode([&] { items.where("v", Op::In, ValueList()); }), QStringLiteral("invalid-argument"));
        QCOMPARE(errorCode([&] { items.where("v", Op::In, 1); }), QStringLiteral("invalid-argument"));
        QCOMPARE(errorCode([&] { items.limit(0); }), QStringLiteral("invalid-argument"));
    }

    // A year's answer is read, decoded, filtered, ordered and kept while the window's thread goes on: no turn
    // of its event loop spends much more of its processor time than decoding the answer's documents takes
    // (doing all of that in one turn takes ten times as much).
    void aLargeAnswerLeavesTheWindowAnswering()
    {
        constexpr int visits = 3000;
        Database db = cloudtest::freshDatabase();
        CollectionRef year = db.collection("visits");
        QList<ValueMap> written;
        // The visits are written in batches of 450, seven in all; std::min cuts the last one to
        // 300.
        for (int start = 0; start < visits; start += 450) {
            WriteBatch batch = db.batch();
            for (int i = start; i < std::min(visits, start + 450); ++i) {
                written.append(visitLike(i));
                batch.set(year.doc(QStringLiteral("v%1").arg(i, 5, 10, QChar('0'))), written.last());
            }
            await(batch.commit());
        }
        const Query query = year.where("date", Op::Ge, "2026-01-01").orderBy("date");
        QCOMPARE(await(query.get()).size(), visits); // connections and plans made, fields indexed

        // Encoding is done before the clock is read, so that only decoding is measured.
        QList<QByteArray> stored;
        for (const ValueMap& data : std::as_const(written))
            stored.append(ValueCodec::encodeDocument(data));
        // The yardstick is taken on the same thread and machine as the test, so the limit grows
        // and shrinks with the processor's speed. The variable first holds the starting time and
        // then the difference.
        qint64 decoding = testing_support::threadCpuMicros();
        for (const QByteArray& bytes : std::as_const(stored))
            ValueCodec::decodeDocument(bytes.constData(), int(bytes.size()));
        decoding = testing_support::threadCpuMicros() - decoding;

        // The watch covers only the query and its wait. It stops before the checks below, whose
        // own long loop would otherwise count as a turn.
        testing_support::LongestTurn turns;
        const QuerySnapshot answer = await(query.get());
        const qint64 longestTurn = turns.stop();

        QCOMPARE(answer.size(), visits);
        // Equal neighbours are allowed, because 3000 visits share 84 dates.
        for (int i = 1; i < answer.size(); ++i)
            QVERIFY(answer.docs().at(i - 1).get("date")->toString() <= answer.docs().at(i).get("date")->toString());
        // A first answer adds each document at its place.
        QCOMPARE(answer.docChanges().size(), visits);
        // Four places are sampled: 0, 997, 1994 and 2991. An added document has no earlier place,
        // hence the old index of -1, and its new index matches its position in the answer.
        for (int i = 0; i < visits; i += 997) {
            const DocumentChange& change = answer.docChanges().at(i);
            QVERIFY(change.type == DocumentChange::Type::Added && change.oldIndex == -1 && change.newIndex == i);
            QCOMPARE(change.document.id(), answer.docs().at(i).id());
        }
        // Three times the decoding time leaves room for noise, yet stays well below the tenfold
        // cost of doing all the work in one turn.
        QVERIFY2(longestTurn < 3 * decoding,
            qPrintable(QStringLiteral("a turn of %1 us against %2 us of decoding").arg(longestTurn).arg(decoding)));
    }

    void collectionGroups()
    {
        Database db = cloudtest::freshDatabase();
        WriteBatch batch = db.batch();
        batch.set(db.doc("patients/p1/visits/a"), {{"day", 3}, {"doctor", "x"}});
        batch.set(db.doc("patients/p1/visits/b"), {{"day", 1}, {"doctor", "y"}});
        batch.set(db.doc("patients/p2/visits/c"), {{"day", 2}, {"doctor", "x"}});
        // A top-level collection of the same name belongs to the group as well. The two documents
        // after this one do not: their own collections are "items" and "notes", even though one of
        // them lies beneath a visit.
        batch.set(db.doc("visits/top"), {{"day", 5}, {"doctor", "x"}});
        batch.set(db.doc("patients/p1/visits/a/items/i"), {{"day", 4}});
        batch.set(db.doc("patients/p1/notes/n"), {{"day", 2}});
        await(batch.commit());
        const Query visits = db.collectionGroup("visits");
        QCOMPARE(documentIds(await(visits.orderBy("day").get())), (QStringList{"b", "c", "a", "top"}));
        QCOMPARE(documentIds(await(visits.where("day", Op::Ge, 2).where("day", Op::Lt, 5).get())), (QStringList{"c", "a"}));
        QCOMPARE(documentIds(await(visits.where("day", Op::Eq, 2).get())), (QStringList{"c"}));
        QCOMPARE(documentIds(await(visits.where("day", Op::Eq, 5).get())), (QStringList{"top"}));
        QCOMPARE(await(visits.count()), qint64(4));
        QCOMPARE(await(visits.where("day", Op::Ge, 2).count()), qint64(3));
        QCOMPARE(documentIds(await(visits.get())), (QStringList{"a", "b", "c", "top"}));
        // The plain collection under one patient keeps to its own documents, although its rows are
        // also part of the group.
        QCOMPARE(documentIds(await(db.collection("patients/p1/visits").orderBy("day").get())), (QStringList{"b", "a"}));
        // In a group an id alone may occur under several parents, so here "__name__" is compared
        // with the full path of the document.
        QCOMPARE(documentIds(await(visits.where("__name__", Op::Eq, "patients/p2/visits/c").get())), (QStringList{"c"}));
        // An equality beside the ordering, with a page: one doctor's visits in day order, both ways.
        const Query doctorX = visits.where("doctor", Op::Eq, "x");
        QCOMPARE(documentIds(await(doctorX.orderBy("day").limit(2).get())), (QStringList{"c", "a"}));
        // The doctor's visits fall on days 2, 3 and 5. The limit of two keeps "c" and "a" going
        // up, "top" and "a" going down.
        QCOMPARE(documentIds(await(doctorX.orderBy("day", true).limit(2).get())), (QStringList{"top", "a"}));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the code that moc generates has to be included
// after it; without that include the class's meta-object would be undefined at link time.
ORVANE_TEST(CloudQueriesTest)
#include "cloud_queries_test.moc"
