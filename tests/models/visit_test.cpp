/*
 * Checks how visits, their items and handwriting points turn into stored maps and back. Items can
 * arrive embedded in a visit or be read by themselves, and each route has its own writing form,
 * toEmbeddedMap or toMap. Reading drops bad entries inside lists but throws RecordTypeError for
 * many fields of the wrong kind, and writing differs between a first write and a rewrite, mainly
 * in createdAt.
 */
#include "models/visit.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

class VisitTest : public QObject {
    Q_OBJECT
private slots:
    void embeddedItems()
    {
        // No items key and an empty list are different answers: the first leaves the optional
        // unset, the second gives a list of size 0.
        QVERIFY(!Visit::fromFirestore("v", {}).items);
        QCOMPARE(Visit::fromFirestore("v", {{"items", ValueList{}}}).items->size(), 0);
        // The "text" entry is not a map and is skipped, so one item remains. It has no id, as an
        // embedded map read through fromMap supplies none.
        const Visit v = Visit::fromFirestore(
            "v", {{"items", ValueList{"text", ValueMap{{"type", "medicine"}, {"title", "Rx"}}}},
                  {"vitalSigns", ValueMap{{"pulse", 70}}}, {"hasStructuredItems", true}});
        QCOMPARE(v.items->size(), 1);
        QCOMPARE(v.items->first().type, VisitItemType::medicine);
        QCOMPARE(v.items->first().id, QString());
        QCOMPARE(v.vitalSigns->pulse, std::optional<int>(70));
        const Visit copy = v.withId("v2");
        QCOMPARE(copy.id, QStringLiteral("v2"));
        // A copy under a new id leaves the embedded items behind but keeps the hasStructuredItems
        // flag.
        QVERIFY(!copy.items);
        QVERIFY(copy.hasStructuredItems);
    }

    void wrongKindsFail_data()
    {
        // The item column picks the parser: true sends the pair to VisitItem, false to Visit.
        QTest::addColumn<bool>("item");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Value>("value");
        QTest::newRow("visit items as text") << false << "items" << Value("x");
        QTest::newRow("vital signs as list") << false << "vitalSigns" << Value(ValueList{});
        QTest::newRow("date as day text") << false << "date" << Value("2024-05-03");
        QTest::newRow("flag as text") << false << "isOldRecord" << Value("true");
        QTest::newRow("item type as number") << true << "type" << Value(1);
        // Order must be an integer; 1.0 is refused although it is whole. Font size is looser and
        // takes the integer 14 as 14.0 in itemFields.
        QTest::newRow("item order as double") << true << "order" << Value(1.0);
        QTest::newRow("item points as map") << true << "drawingPoints" << Value(ValueMap{});
        QTest::newRow("item font size as text") << true << "fontSize" << Value("12");
        QTest::newRow("item paper id as number") << true << "paperId" << Value(3);
    }
    void wrongKindsFail()
    {
        QFETCH(bool, item);
        QFETCH(QString, key);
        QFETCH(Value, value);
        if (item)
            QVERIFY_THROWS_EXCEPTION(RecordTypeError, VisitItem::fromMap({{key, value}}));
        else
            QVERIFY_THROWS_EXCEPTION(RecordTypeError, Visit::fromFirestore("v", {{key, value}}));
    }

    void itemFields()
    {
        const VisitItem empty = VisitItem::fromMap({});
        QCOMPARE(empty.order, 0);
        QCOMPARE(empty.type, VisitItemType::other);
        // A missing createdAt becomes the current time; the margin of 5 seconds allows for a slow
        // run.
        QVERIFY(qAbs(empty.createdAt.secsTo(QDateTime::currentDateTime())) < 5);

        // Type words match by exact case, so "XRAY" becomes other, and the unknown kind "ct"
        // leaves imagingKind unset. The paper id is trimmed. Form values keep just non-empty text:
        // the number 5 and the empty string both go, leaving "yes".
        const VisitItem item = VisitItem::fromFirestore(
            "i1", {{"type", "XRAY"}, {"imagingKind", "ct"}, {"toothNumbers", ValueList{11, "21", "x"}},
                   {"paperId", " paper-a "}, {"fontSize", 14}, {"order", 3},
                   {"formValues", ValueMap{{"s0f0", 5}, {"s0f1", ""}, {"s0f2", "yes"}}},
                   {"drawingPoints", ValueList{"bad", ValueMap{{"x", 1}, {"t", "move"}}}}});
        QCOMPARE(item.id, QStringLiteral("i1"));
        QCOMPARE(item.type, VisitItemType::other);
        QVERIFY(!item.imagingKind);
        QCOMPARE(item.toothNumbers, (QList<int>{11, 21}));
        QCOMPARE(*item.paperId, QStringLiteral("paper-a"));
        QCOMPARE(*item.fontSize, 14.0);
        QCOMPARE(item.formValues, (QMap<QString, QString>{{"s0f2", "yes"}}));
        QCOMPARE(item.drawingPoints.size(), 1);
        QVERIFY(item.drawingPoints.first().move);
        QCOMPARE(VisitItem::fromMap({{"imagingKind", "cbct"}}).imagingKind, std::optional(ImagingKind::cbct));
        // Form values of the wrong kind give an empty map, whereas drawingPoints of the wrong kind
        // throws.
        QVERIFY(!VisitItem::fromMap({{"formValues", "s0f0"}}).formValues.size());
    }

    void writingItems()
    {
        VisitItem item;
        item.type = VisitItemType::sonar;
        item.createdAt = QDateTime::fromMSecsSinceEpoch(5000);
        const ValueMap doc = item.toMap();
        // These seven keys are written even for a nearly empty item, with null where there is no
        // text. Other fields appear once they hold something, as the second half shows.
        QCOMPARE(doc.keys(), QStringList({"createdAt", "drawingImageUrl", "drawingText", "order", "textContent",
                                          "title", "type"}));
        QVERIFY(doc.value("textContent").isNull());
        // A first write leaves createdAt to a sentinel. A rewrite omits the key, so it can't
        // replace the creation time with a new one.
        QVERIFY(doc.value("createdAt").isSentinel());
        QVERIFY(!item.toMap(WriteKind::Rewrite).contains("createdAt"));
        const ValueMap embedded = item.toEmbeddedMap();
        // The embedded form carries the item's own time, as Firestore takes no server timestamp
        // inside an array. Timestamp counts microseconds: 5000 ms becomes 5000000.
        QCOMPARE(embedded.value("createdAt"), Value(cloud::Timestamp{5000000}));
        QCOMPARE(embedded.keys(), doc.keys());

        item.imagingKind = ImagingKind::panoramic;
        item.toothNumbers = {18};
        item.formValues = {{"s0t", "note"}};
        item.paperName = QString();
        const ValueMap more = item.toMap();
        QCOMPARE(more.value("imagingKind"), Value("panoramic"));
        QVERIFY(more.contains("toothNumbers") && more.contains("formValues") && !more.contains("paperName"));
        const VisitItem back = VisitItem::fromMap(item.toEmbeddedMap());
        QCOMPARE(back.createdAt, item.createdAt);
        QCOMPARE(back.formValues, item.formValues);
    }

    void strokePoints()
    {
        const HandwritingPoint plain{0.5, 0.25, true, 1};
        // Full pressure of 1 is the default and is left out, giving 3 keys; 0.5 adds a fourth.
        // Reading must then supply 1.0 for a missing p, or the round trip would lose it.
        QCOMPARE(plain.toMap().size(), 3);
        const ValueMap pressed = HandwritingPoint{0.5, 0.25, false, 0.5}.toMap();
        QCOMPARE(pressed.size(), 4);
        QCOMPARE(pressed.value("t"), Value("tap"));
        QCOMPARE(HandwritingPoint::fromMap({}).p, 1.0);
        // Only the word "move" marks a move; a value of another kind is read as a tap and does not
        // throw.
        QVERIFY(!HandwritingPoint::fromMap({{"t", true}}).move);
    }

    void writingVisits()
    {
        Visit v = Visit::fromFirestore("v", {{"date", cloud::Timestamp{7000}}});
        // Items are set here to show that toMap still leaves them out, so writing the visit does
        // not write its items.
        v.items = QList<VisitItem>{VisitItem{}};
        const ValueMap m = v.toMap();
        QVERIFY(!m.contains("items") && !m.contains("id"));
        QVERIFY(m.value("vitalSigns").isNull() && m.value("diagnosis").isNull());
        QCOMPARE(m.value("date"), Value(cloud::Timestamp{7000}));
        QVERIFY(m.value("createdAt").isSentinel());
        QVERIFY(!v.toMap(WriteKind::Rewrite).contains("createdAt"));
    }

    void offeredTypesByEdition()
    {
        using T = VisitItemType;
        // The two offers differ in one place, xray against sonar, and their order is part of the
        // check.
        QCOMPARE(visitItemTypesFor(true), (QList<T>{T::note, T::medicine, T::test, T::xray, T::other}));
        QCOMPARE(visitItemTypesFor(false), (QList<T>{T::note, T::medicine, T::test, T::sonar, T::other}));
        QCOMPARE(visitItemTypeFromString("Xray"), T::other);
        QCOMPARE(visitItemTypeFromString("xray"), T::xray);
    }
};

ORVANE_TEST(VisitTest)
#include "visit_test.moc"
