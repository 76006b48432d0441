/*
 * Checks how dictionary entries and attachments are read from stored maps and written back.
 * Entries go through DictionaryEntry::fromMap and toMap, attachments through fromFirestore and
 * toMap, and the checks separate input that yields nothing, input that falls back to a default and
 * input that throws RecordTypeError. Tests share no state, so their order does not matter.
 */
#include "models/attachment.h"
#include "models/dictionary_entry.h"
#include "models/record_mapping.h"
#include "support/test_registry.h"

#include <QTest>

using namespace models;
using cloud::Value;
using cloud::ValueList;
using cloud::ValueMap;

class DictionaryAttachmentTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before entries() and then calls entries() once per row, matching columns by
    // name.
    void entries_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("text"); // "" = no entry
        QTest::addColumn<int>("uses");
        QTest::newRow("not a map") << Value(ValueList{}) << "" << 0;
        QTest::newRow("blank text") << Value(ValueMap{{"text", "   "}}) << "" << 0;
        QTest::newRow("trimmed, uses default") << Value(ValueMap{{"text", " take twice daily "}})
                                               << "take twice daily" << 1;
        // The fraction is cut, not rounded: 3.9 gives 3. A count stored as text is not parsed, so
        // "3" in the next row gives the default 1.
        QTest::newRow("fractional uses") << Value(ValueMap{{"text", "abc"}, {"uses", 3.9}}) << "abc" << 3;
        QTest::newRow("uses as text") << Value(ValueMap{{"text", "abc"}, {"uses", "3"}}) << "abc" << 1;
    }
    void entries()
    {
        QFETCH(Value, value);
        QFETCH(QString, text);
        QFETCH(int, uses);
        const auto e = DictionaryEntry::fromMap(value);
        QCOMPARE(e ? e->text : QString(), text);
        if (e)
            QCOMPARE(e->uses, uses);
    }

    void entryTimes()
    {
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, DictionaryEntry::fromMap(ValueMap{{"text", 5}}));
        QVERIFY_THROWS_EXCEPTION(RecordTypeError,
                                 DictionaryEntry::fromMap(ValueMap{{"text", "abc"}, {"lastUsed", 5}}));
        // Text that does not parse falls back to the current time, while the number 5 above
        // throws. The five seconds allow for a slow run.
        const auto stale = DictionaryEntry::fromMap(ValueMap{{"text", "abc"}, {"lastUsed", "yesterday"}});
        QVERIFY(qAbs(stale->lastUsed.secsTo(QDateTime::currentDateTime())) < 5);

        // The 250 milliseconds are there so that a format dropping them would fail the round trip.
        const QDateTime t(QDate(2024, 5, 3), QTime(14, 5, 7, 250));
        const DictionaryEntry e{"Paracetamol", 4, t};
        const ValueMap m = e.toMap();
        QCOMPARE(m.value("lastUsed"), Value("2024-05-03T14:05:07.250"));
        QCOMPARE(DictionaryEntry::fromMap(m)->lastUsed, t);
        const DictionaryEntry upper{"PARACETAMOL", 1, t};
        QCOMPARE(e.key(), upper.key());
        const DictionaryEntry renamed = e.renamed("Paracetamol 500");
        QCOMPARE(renamed.uses, 4);
        QCOMPARE(renamed.lastUsed, t);
    }

    void learnableLines()
    {
        // Length counts after trimming: two letters are too few, three are enough.
        QVERIFY(!isLearnableLine("  ab  "));
        QVERIFY(!isLearnableLine("a"));
        QVERIFY(isLearnableLine(" abc "));
    }

    void attachments()
    {
        const Attachment missing = Attachment::fromFirestore("a1", {});
        QCOMPARE(missing.note, QString());
        QVERIFY(qAbs(missing.addedAt.secsTo(QDateTime::currentDateTime())) < 5);
        QVERIFY_THROWS_EXCEPTION(RecordTypeError, Attachment::fromFirestore("a1", {{"url", 5}}));

        const Attachment a{"a1", "https://img/1.jpg", "p1", "", QDateTime::fromMSecsSinceEpoch(42), "Dr. Sara"};
        const ValueMap m = a.toMap();
        // Timestamps count microseconds, so 42 ms becomes 42000.
        QCOMPARE(m.value("addedAt"), Value(cloud::Timestamp{42000}));
        QVERIFY(!m.contains("id"));
        QCOMPARE(Attachment::fromFirestore("a1", m).addedBy, QStringLiteral("Dr. Sara"));
    }
};

ORVANE_TEST(DictionaryAttachmentTest)
#include "dictionary_attachment_test.moc"
