#include "platform/storage/app_folders.h"
#include "services/visits/dictionary_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>

using models::DictionaryEntry;
using services::DictionaryService;

namespace {

QStringList entryTexts(const QList<DictionaryEntry>& entries)
{
    QStringList texts;
    for (const DictionaryEntry& e : entries)
        texts << e.text + ":" + QString::number(e.uses);
    return texts;
}

} // namespace

class DictionaryServiceTest : public QObject {
    Q_OBJECT
    int m_case = 0;
    QString m_path;

    void writeFile(const QByteArray& bytes)
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile()
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        m_path = QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("dict-%1.json").arg(++m_case));
    }

    void learnsTrimmedLinesOnceEachIgnoringCase()
    {
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learn("note", "ab\n  Paracetamol 500  \nparacetamol 500\nabc"));
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), (QStringList{"Paracetamol 500:2", "abc:1"}));
        DictionaryService reread(m_path);
        testing_support::waitFor(reread.load());
        QCOMPARE(entryTexts(reread.entriesFor("note")), (QStringList{"Paracetamol 500:2", "abc:1"}));
    }

    void suggestionsRankStartsBeforeContains()
    {
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learn("note", "take with food\ntake with food\ntake with food\nfood allergy"));
        testing_support::waitFor(dictionary.learn("note", "Foods to avoid\nFoods to avoid"));
        QCOMPARE(entryTexts(dictionary.suggest("note", " FOOD ")), (QStringList{"Foods to avoid:2", "food allergy:1", "take with food:3"}));
        QVERIFY(dictionary.suggest("note", "  ").isEmpty());
        QCOMPARE(entryTexts(dictionary.topFor("note", 1)), QStringList{"take with food:3"});
    }

    void aFullPaperDropsTheLeastUsedLine()
    {
        // 2000 lines used twice: a new line (used once) is the one that goes.
        QByteArray file = R"({"version":1,"entries":{"note":[)";
        for (int i = 0; i < 2000; ++i)
            file += QStringLiteral(R"(%1{"text":"line %2","uses":2,"lastUsed":"2026-01-01T10:00:00"})").arg(i ? "," : "").arg(i).toUtf8();
        file += "]}}";
        writeFile(file);
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learnLine("note", "brand new"));
        QCOMPARE(dictionary.entriesFor("note").size(), 2000);
        QVERIFY(dictionary.suggest("note", "brand new").isEmpty());
    }

    void restoreRejectsNonDictionariesAndMergesUses()
    {
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learn("note", "first line"));
        const QString backup = dictionary.toBackup();
        QCOMPARE(testing_support::waitFor(dictionary.restore(R"({"version":1})", true)), std::nullopt);
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), QStringList{"first line:1"});
        const QDateTime lastUsed = dictionary.entriesFor("note").at(0).lastUsed;
        QCOMPARE(testing_support::waitFor(dictionary.restore(backup, false)), 1);
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), QStringList{"first line:2"});
        QCOMPARE(dictionary.entriesFor("note").at(0).lastUsed.toSecsSinceEpoch(), lastUsed.toSecsSinceEpoch());

        dictionary.remove("note", dictionary.entriesFor("note").at(0));
        QCOMPARE(dictionary.paperIds(), QStringList{"note"});
        QVERIFY(readFile().contains(R"("note":[])"));
    }

    // Two windows learn at once: each save re-reads the file, so neither loses the other's lines.
    void twoWindowsKeepEachOthersLines()
    {
        DictionaryService first(m_path);
        DictionaryService second(m_path);
        testing_support::waitFor(first.load());
        testing_support::waitFor(second.load());
        testing_support::waitFor(first.learn("note", "from the first window"));
        testing_support::waitFor(second.learn("note", "from the second window"));
        testing_support::waitFor(first.learn("note", "from the second window"));
        DictionaryService reread(m_path);
        testing_support::waitFor(reread.load());
        QCOMPARE(entryTexts(reread.entriesFor("note")),
                 (QStringList{"from the first window:1", "from the second window:2"}));
    }

    // A file that could not be read is kept; learning writes a new file beside it, never over it.
    void anUnreadableFileIsNeverWrittenOver()
    {
        writeFile(R"({"entries":{"note":[{"text":5}]}})");
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learn("note", "a new line"));
        const QStringList aside = QDir(QFileInfo(m_path).path()).entryList({QFileInfo(m_path).fileName() + ".unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(QFileInfo(m_path).path()).filePath(aside.at(0)));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray(R"({"entries":{"note":[{"text":5}]}})"));
        QVERIFY(readFile().contains("a new line"));
    }
};

ORVANE_TEST(DictionaryServiceTest)
#include "dictionary_service_test.moc"
