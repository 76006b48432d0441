#include "models/record_mapping.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// The journal and the stored copies are written by models::toJsonText; what it writes must read back the same
// and escape exactly as the standard JSON writer does.
class JournalJsonTextTest : public QObject {
    Q_OBJECT

private slots:
    void stringsAreEscapedAsTheStandardWriterDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Line of a note");
        QTest::newRow("quotes and backslash") << QStringLiteral(R"(say "hi" \ C:\dir)");
        QTest::newRow("named controls") << QStringLiteral("a\bb\fc\nd\re\tf");
        QTest::newRow("other controls") << QString::fromUtf16(u"\u0001\u001f\u0000x", 4);
        QTest::newRow("slash and delete") << QString::fromUtf16(u"/\u007f");
        QTest::newRow("arabic and kurdish") << QStringLiteral("سارا ڕەش ئەحمەد");
        QTest::newRow("outside the basic plane") << QString::fromUtf16(u"\U0001F600 \U00020000");
        QTest::newRow("lone high surrogate") << QString::fromUtf16(u"a\xD83D" "b", 3);
        QTest::newRow("lone low surrogate at the end") << QString::fromUtf16(u"a\xDE00", 2);
        QTest::newRow("reversed pair") << QString::fromUtf16(u"\xDE00\xD83D", 2);
    }
    void stringsAreEscapedAsTheStandardWriterDoes()
    {
        QFETCH(QString, text);
        const QByteArray standard = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        QCOMPARE(models::toJsonText(cloud::Value(text), {}, 0), QString::fromUtf8(standard.mid(1, standard.size() - 2)));
        const std::optional<cloud::Value> back = models::fromJsonText(models::toJsonText(cloud::Value(text), {}, 0));
        QVERIFY(back && back->isString());
        if (!text.contains(QChar(0xD83D)) && !text.contains(QChar(0xDE00)))
            QCOMPARE(back->toString(), text);
    }

    // Named keys first in the caller's order (a repeated name keeps its first place), the rest after them
    // in the map's order, at every depth.
    void keysFollowTheGivenOrder()
    {
        const cloud::ValueMap inner{{"z", 1}, {"b", 2}, {"key", 3}};
        const cloud::ValueMap outer{{"items", cloud::ValueList{inner}}, {"a", true}, {"key", "k"}, {"c", cloud::Value()}};
        QCOMPARE(models::toJsonText(outer, {"key", "items", "key", "b"}, 0),
                 QStringLiteral(R"({"key":"k","items":[{"key":3,"b":2,"z":1}],"a":true,"c":null})"));
        QCOMPARE(models::toJsonText(inner, {}, 2), QStringLiteral("{\n  \"b\": 2,\n  \"key\": 3,\n  \"z\": 1\n}"));
    }
};

ORVANE_TEST(JournalJsonTextTest)
#include "journal_json_text_test.moc"
