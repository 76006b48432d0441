/*
 * Pins down the helpers that the record types use to read and write document maps: typed readers
 * with fallbacks, strict and lenient lists, enum names, times, sparse keys and JSON text. Absent
 * and null values give the fallback, while a value of the wrong kind makes a strict reader throw
 * RecordTypeError with the key's name. Lenient readers skip or ignore such values instead. Small
 * local types stand in for real records and snapshots, so no database is needed.
 */
#include "models/record_mapping.h"
#include "support/test_registry.h"

#include <QTest>
#include <functional>

using namespace models;

namespace {
enum class Shade { Light, DeepBlue };
// The wire name "deep_blue" differs from the enumerator by more than case, so a lookup that
// bypassed this table would be noticed.
constexpr EnumWire<Shade> kShades[] = {{Shade::Light, "light"}, {Shade::DeepBlue, "deep_blue"}};
using Reader = std::function<void(const ValueMap&)>;

// fromDocument is handed this plain struct, so it depends on the shape of a snapshot and not on
// one concrete class.
struct FakeSnapshot {
    QString m_id;
    bool m_exists;
    ValueMap m_data;
    QString id() const { return m_id; }
    bool exists() const { return m_exists; }
    const ValueMap& data() const { return m_data; }
};

// The static fromFirestore is the hook through which fromDocument builds a record from the id and
// data.
struct Named {
    QString id;
    QString name;
    static Named fromFirestore(const QString& id, const ValueMap& data) { return {id, readText(data, "name")}; }
};
} // namespace
// Needed so that a Reader can be stored in a test table column. The macro must stand at global
// scope, hence its place after the namespace closes.
Q_DECLARE_METATYPE(Reader)

class RecordMappingTest : public QObject {
    Q_OBJECT
private slots:
    void absentAndNullReadAsFallbacks()
    {
        // An explicit null and a missing key are different states of the map, but the readers
        // treat both as "no value".
        ValueMap m{{"nullText", Value()}};
        QCOMPARE(readText(m, "missing"), QString());
        QCOMPARE(readText(m, "nullText", "IQD"), QStringLiteral("IQD"));
        QVERIFY(!readOptionalText(m, "nullText"));
        QCOMPARE(readInt(m, "missing"), 0);
        QCOMPARE(readDouble(m, "missing"), 0.0);
        QVERIFY(!readOptionalDouble(m, "missing"));
        QCOMPARE(readBool(m, "missing", true), true);
        QVERIFY(readList(m, "missing").isEmpty());
        QVERIFY(!readOptionalMap(m, "missing"));
        QCOMPARE(readEnum(m, "missing", kShades, Shade::DeepBlue), Shade::DeepBlue);
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime t = readTime(m, "missing");
        // The fallback is the current time, so it is bracketed by two clock reads, with one
        // millisecond of slack at the lower end.
        QVERIFY(t >= before.addMSecs(-1) && t <= QDateTime::currentDateTime());
        // A creation time still pending on the server reads like an absent one.
        QVERIFY(!readOptionalTime(ValueMap{{"createdAt", serverTime()}}, "createdAt"));
    }

    // Each row pairs a map holding one bad value under "k" with the reader that must refuse it, so
    // one test body serves readers of different return types.
    void wrongKindFailsStrictFields_data()
    {
        QTest::addColumn<ValueMap>("map");
        QTest::addColumn<Reader>("read");
        QTest::newRow("number as text") << ValueMap{{"k", 5}} << Reader([](auto& m) { readText(m, "k"); });
        // 5.0 is refused for a whole number, but the reverse is allowed: lenientForms reads the
        // integer 5 as an amount.
        QTest::newRow("double as whole number") << ValueMap{{"k", 5.0}} << Reader([](auto& m) { readInt(m, "k"); });
        QTest::newRow("text as amount") << ValueMap{{"k", "5"}} << Reader([](auto& m) { readDouble(m, "k"); });
        QTest::newRow("text as flag") << ValueMap{{"k", "true"}} << Reader([](auto& m) { readBool(m, "k"); });
        QTest::newRow("text as time") << ValueMap{{"k", "2025-01-01"}} << Reader([](auto& m) { readTime(m, "k"); });
        QTest::newRow("text as list") << ValueMap{{"k", "a"}} << Reader([](auto& m) { readList(m, "k"); });
        QTest::newRow("list as map") << ValueMap{{"k", ValueList{}}} << Reader([](auto& m) { readMap(m, "k"); });
        QTest::newRow("number in text list")
            << ValueMap{{"k", ValueList{"a", 1}}} << Reader([](auto& m) { readTextList(m, "k"); });
        // The first element is a valid map, so the failure must come from "x". This shows that
        // elements after the first are checked too.
        QTest::newRow("text in strict map list") << ValueMap{{"k", ValueList{ValueMap{}, "x"}}}
                                                 << Reader([](auto& m) { readMapList(m, "k", Elements::Strict); });
        QTest::newRow("number as enum")
            << ValueMap{{"k", 1}} << Reader([](auto& m) { readEnum(m, "k", kShades, Shade::Light); });
    }
    void wrongKindFailsStrictFields()
    {
        QFETCH(ValueMap, map);
        QFETCH(Reader, read);
        // A try block is used because the exception object is needed: the error must name the key
        // at fault. For lists that is the key of the list, not an index.
        try {
            read(map);
            QFAIL("no type error");
        } catch (const RecordTypeError& e) {
            QCOMPARE(e.key(), QStringLiteral("k"));
        }
    }

    void lenientForms()
    {
        const ValueMap m{{"amount", 5}, {"flagText", "true"}, {"flagNum", 1}, {"flagTrue", true},
                         {"mixed", ValueList{"a", 2, ValueMap{{"x", 1}}, "b"}}};
        const double amount = readDouble(m, "amount");
        QCOMPARE(amount, 5.0);
        // readTrueFlag accepts only a real boolean true. The text "true" and the number 1 count as
        // false without an error, where readBool would throw on the text.
        QVERIFY(!readTrueFlag(m, "flagText"));
        QVERIFY(!readTrueFlag(m, "flagNum"));
        QVERIFY(readTrueFlag(m, "flagTrue"));
        // From "a", 2, a map and "b", the text reader keeps the two strings in order and the map
        // reader keeps the one map.
        QCOMPARE(readTextList(m, "mixed", Elements::DropOthers), QStringList({"a", "b"}));
        QCOMPARE(readMapList(m, "mixed", Elements::DropOthers).size(), 1);
    }

    void wholeNumberListsParseTextForms()
    {
        const ValueMap m{{"teeth", ValueList{11, "21", "x", 31.0, " 41 ", true}}};
        // Integers and text that parses as one after trimming are kept: 11, "21" and " 41 ". "x",
        // the double 31.0 and true are dropped without an error.
        QCOMPARE(readWholeNumberList(m, "teeth"), QList<int>({11, 21, 41}));
    }

    void enumsMatchWireNamesExactly()
    {
        QCOMPARE(readEnum(ValueMap{{"k", "deep_blue"}}, "k", kShades, Shade::Light), Shade::DeepBlue);
        // Matching is case-sensitive by default, so "Deep_Blue" is an unknown word and yields the
        // fallback Light. The next check turns case off and finds DeepBlue.
        QCOMPARE(readEnum(ValueMap{{"k", "Deep_Blue"}}, "k", kShades, Shade::Light), Shade::Light);
        QCOMPARE(readEnum(ValueMap{{"k", "Deep_Blue"}}, "k", kShades, Shade::Light, Qt::CaseInsensitive),
                 Shade::DeepBlue);
        // Without a fallback, an unknown word gives an empty optional, not an exception.
        QVERIFY(!readOptionalEnum(ValueMap{{"k", "purple"}}, "k", kShades));
        QCOMPARE(enumToWire(Shade::DeepBlue, kShades), QStringLiteral("deep_blue"));
    }

    void timesKeepTheirInstant()
    {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(1735732800123);
        const ValueMap m{{"at", timeValue(t)}};
        QCOMPARE(readTime(m, "at"), t);
        // Milliseconds become microseconds by a factor of 1000: 1735732800123 turns into
        // 1735732800123000, so the last 123 ms are not rounded away.
        QCOMPARE(m.value("at").toTimestamp().micros, 1735732800123000);
    }

    void creationKeyOnlyOnCreate()
    {
        ValueMap created;
        putCreationTime(created, "createdAt", WriteKind::Create);
        // The map holds a marker that the server replaces with its own time on writing, so the
        // client clock plays no part.
        QVERIFY(created.value("createdAt").isSentinel());
        QCOMPARE(created.value("createdAt").sentinel()->kind, cloud::Sentinel::Kind::ServerTimestamp);
        ValueMap rewritten;
        putCreationTime(rewritten, "createdAt", WriteKind::Rewrite);
        QVERIFY(!rewritten.contains("createdAt"));
    }

    void sparseKeysOnlyWhenSet()
    {
        ValueMap m;
        // An empty optional, string, list or map and a false flag all leave the key out entirely,
        // unlike the record maps that write nulls for unset fields.
        putSparse(m, "a", std::optional<QString>());
        putSparse(m, "b", QString());
        putSparse(m, "c", QStringList());
        putSparse(m, "d", ValueMap());
        putSparseFlag(m, "e", false);
        putSparse(m, "f", std::optional<double>());
        QVERIFY(m.isEmpty());
        putSparse(m, "b", QStringLiteral("x"));
        putSparseFlag(m, "e", true);
        QCOMPARE(m.keys(), QStringList({"b", "e"}));
    }

    void documentsMustExist()
    {
        const Named n = fromDocument<Named>(FakeSnapshot{"d1", true, {{"name", "x"}}});
        QCOMPARE(n.id, QStringLiteral("d1"));
        QCOMPARE(n.name, QStringLiteral("x"));
        // A missing document throws, so it cannot be mistaken for a stored record with an empty
        // name.
        QVERIFY_THROWS_EXCEPTION(MissingDocumentError, fromDocument<Named>(FakeSnapshot{"d2", false, {}}));
    }

    void jsonKeepsKeyOrderAndRoundTrips()
    {
        const ValueMap m{{"name", "Intake"}, {"id", "form-intake"}, {"extra", 1.5},
                         {"list", ValueList{ValueMap{{"title", "T"}, {"kind", "text"}}}}};
        // The key list sets the output order at every depth: "name" comes before "list" although
        // sorting would swap them. "extra" is not in the list.
        const QString json = toJsonText(m, {"id", "name", "list", "kind", "title"});
        QVERIFY(json.startsWith("{\n  \"id\": \"form-intake\",\n  \"name\": \"Intake\",\n  \"list\": [\n    {\n"
                                "      \"kind\": \"text\""));
        const auto back = fromJsonText(json);
        QVERIFY(back);
        // The comparison covers "extra" too, so a key left out of the order list must still be
        // written.
        QCOMPARE(*back, Value(m));
        QVERIFY(!fromJsonText("{\"a\": "));
        QVERIFY(!fromJsonText(""));
        // A bare scalar is valid input, and 5 comes back as an integer, which matters because
        // readInt refuses doubles.
        QCOMPARE(*fromJsonText("5"), Value(5));
    }
};

ORVANE_TEST(RecordMappingTest)
#include "record_mapping_test.moc"
