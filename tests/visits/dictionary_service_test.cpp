/*
 * Checks how the dictionary service learns, ranks, merges and stores lines when given a plain file
 * path. Several tests change one service, wait for the returned task or for written(), and then
 * open another service on the same path to see what reached the disk. Changes show in memory at
 * once while the writes follow in order, so the later tests overlap loads, writes and windows on
 * purpose. init supplies a new path for each run, so no test starts from another's lines.
 */
#include "platform/storage/app_folders.h"
#include "services/visits/dictionary_service.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <algorithm>
#include <memory>
#include <QFile>
#include <QTest>

using models::DictionaryEntry;
using services::DictionaryService;

namespace {

QStringList entryTexts(const QList<DictionaryEntry>& entries)
{
    QStringList texts;
    // The use count is part of the text and the order is kept, so one comparison covers wording,
    // uses and ranking.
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
        // "ab" is too short to learn while three letters suffice; the second Paracetamol differs
        // in case alone, so it adds a use and the first spelling stays.
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), (QStringList{"Paracetamol 500:2", "abc:1"}));
        DictionaryService reread(m_path);
        testing_support::waitFor(reread.load());
        QCOMPARE(entryTexts(reread.entriesFor("note")), (QStringList{"Paracetamol 500:2", "abc:1"}));
    }

    // A note written with the text tab's lists and separators teaches its words, not the marks around them.
    void learnsTheWordsOfListLinesNotTheirMarks()
    {
        DictionaryService dictionary(m_path);
        // Once its mark is gone, "- paracetamol 500" equals the first line and counts as its
        // second use; the lines made up of dashes leave nothing to learn.
        testing_support::waitFor(dictionary.learn(
            "note", "• Paracetamol 500\n  2. Rest and fluids\n————————————\n- paracetamol 500\n* Drink water\n-----"));
        testing_support::waitFor(dictionary.learnLine("note", "1) Cold compress"));
        testing_support::waitFor(dictionary.learnLine("note", " — — — "));
        QCOMPARE(entryTexts(dictionary.entriesFor("note")),
                 (QStringList{"Paracetamol 500:2", "Rest and fluids:1", "Drink water:1", "Cold compress:1"}));
    }

    void suggestionsRankStartsBeforeContains()
    {
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learn("note", "take with food\ntake with food\ntake with food\nfood allergy"));
        testing_support::waitFor(dictionary.learn("note", "Foods to avoid\nFoods to avoid"));
        // The query is trimmed and its case ignored. "take with food" has the most uses and still
        // comes last because it merely contains the word; the two that begin with it are ordered
        // by uses, 2 before 1.
        QCOMPARE(entryTexts(dictionary.suggest("note", " FOOD ")), (QStringList{"Foods to avoid:2", "food allergy:1", "take with food:3"}));
        QVERIFY(dictionary.suggest("note", "  ").isEmpty());
        QCOMPARE(entryTexts(dictionary.topFor("note", 1)), QStringList{"take with food:3"});
    }

    void aFullPaperDropsTheLeastUsedLine()
    {
        // 2000 lines used twice: a new line (used once) is the one that goes.
        QByteArray file = R"({"version":1,"entries":{"note":[)";
        // The comma goes in front of each item but the first, since JSON allows none at the end.
        for (int i = 0; i < 2000; ++i)
            file += QStringLiteral(R"(%1{"text":"line %2","uses":2,"lastUsed":"2026-01-01T10:00:00"})").arg(i ? "," : "").arg(i).toUtf8();
        file += "]}}";
        writeFile(file);
        DictionaryService dictionary(m_path);
        // No load() comes first: learning has to take in the file before a count of 2001 can
        // trigger the drop.
        testing_support::waitFor(dictionary.learnLine("note", "brand new"));
        QCOMPARE(dictionary.entriesFor("note").size(), 2000);
        QVERIFY(dictionary.suggest("note", "brand new").isEmpty());
    }

    // A full dictionary (ten papers of 2000 lines) loads whole, merging lines that differ only in letter case
    // into the first of them, and comes back unchanged through its file.
    void aLargeDictionaryRoundTrips()
    {
        QByteArray file = R"({"version":1,"entries":{)";
        for (int p = 0; p < 10; ++p) {
            file += QStringLiteral(R"(%1"paper-%2":[)").arg(p ? "," : "").arg(p).toUtf8();
            for (int i = 0; i < 2000; ++i)
                file += QStringLiteral(R"(%1{"text":"Line %2 of %3","uses":%4,"lastUsed":"2026-01-01T10:00:00"})")
                            .arg(i ? "," : "").arg(i).arg(p).arg(1 + i % 7).toUtf8();
            // Two spellings of line 5 again: merged into it, its uses added.
            file += QStringLiteral(R"(,{"text":"LINE 5 OF %1","uses":10,"lastUsed":"2026-02-01T10:00:00"})").arg(p).toUtf8();
            file += QStringLiteral(R"(,{"text":"line 5 of %1","uses":1,"lastUsed":"2025-01-01T10:00:00"}])").arg(p).toUtf8();
        }
        file += "}}";
        writeFile(file);
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.load());
        QCOMPARE(dictionary.paperIds().size(), 10);
        // Each paper holds 2002 records in the file; the two respellings are folded in, leaving
        // 2000, which just fits a paper.
        for (const QString& paper : dictionary.paperIds())
            QCOMPARE(dictionary.entriesFor(paper).size(), 2000);
        const QList<DictionaryEntry> lines = dictionary.entriesFor("paper-3");
        const auto five = std::find_if(lines.begin(), lines.end(), [](const DictionaryEntry& e) { return e.text == "Line 5 of 3"; });
        QVERIFY(five != lines.end());
        QCOMPARE(five->uses, qint64(1 + 5 % 7 + 10 + 1));
        // The latest of the three dates wins, not that of the record read last, which is from
        // 2025.
        QCOMPARE(five->lastUsed.date(), QDate(2026, 2, 1));

        const QString backup = dictionary.toBackup();
        DictionaryService copy(m_path + ".copy");
        // restore reports the lines taken in: 10 papers of 2000. The copy has a path of its own,
        // so it starts out empty.
        QCOMPARE(testing_support::waitFor(copy.restore(backup, true)), 20000);
        for (const QString& paper : dictionary.paperIds())
            QCOMPARE(entryTexts(copy.entriesFor(paper)), entryTexts(dictionary.entriesFor(paper)));
    }

    void restoreRejectsNonDictionariesAndMergesUses()
    {
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learn("note", "first line"));
        const QString backup = dictionary.toBackup();
        // JSON without entries is no dictionary: restore answers nullopt and leaves the lines
        // alone, as the next check confirms.
        QCOMPARE(testing_support::waitFor(dictionary.restore(R"({"version":1})", true)), std::nullopt);
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), QStringList{"first line:1"});
        const QDateTime lastUsed = dictionary.entriesFor("note").at(0).lastUsed;
        // With false the backup is added to what is there, 1 + 1 = 2 uses, and the answer counts
        // lines, not uses.
        QCOMPARE(testing_support::waitFor(dictionary.restore(backup, false)), 1);
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), QStringList{"first line:2"});
        // Merging is not a new use, so the time stays; it is compared to the whole second.
        QCOMPARE(dictionary.entriesFor("note").at(0).lastUsed.toSecsSinceEpoch(), lastUsed.toSecsSinceEpoch());

        dictionary.remove("note", dictionary.entriesFor("note").at(0));
        // A paper stays listed after its last line is removed, and is saved as an empty list.
        QCOMPARE(dictionary.paperIds(), QStringList{"note"});
        // The removal itself was not awaited, so written() is what makes the file ready to be
        // read.
        testing_support::waitFor(dictionary.written());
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
        // The first window has not loaded again, yet its save finds the other window's line in the
        // file and makes this its second use.
        testing_support::waitFor(first.learn("note", "from the second window"));
        DictionaryService reread(m_path);
        testing_support::waitFor(reread.load());
        QCOMPARE(entryTexts(reread.entriesFor("note")),
                 (QStringList{"from the first window:1", "from the second window:2"}));
    }

    // Changes made one after the other while the file is still being written all reach it, in their order
    // (a line renamed after it was learned, another removed), whether the window waits for them or ends at once.
    void changesMadeTogetherAreAllWritten_data()
    {
        QTest::addColumn<bool>("endsAtOnce");
        QTest::newRow("the window waits") << false;
        QTest::newRow("the window ends") << true;
    }
    void changesMadeTogetherAreAllWritten()
    {
        QFETCH(bool, endsAtOnce);
        auto dictionary = std::make_unique<DictionaryService>(m_path);
        testing_support::waitFor(dictionary->learn("note", "Rest and fluids\nIbuprofen 400"));
        // Started together, none awaited: each write is still under way when the next change comes.
        auto first = dictionary->learn("note", "Rest and fluids\nRecall in a week");
        auto second = dictionary->learnLine("medicine", "Amoxicillin 500");
        // Index 2 is right only because memory already has "Recall in a week" after the two
        // earlier lines; the rename keeps its one use. Index 1 below is then "Ibuprofen 400", and
        // the third learn brings the renamed line to 2 uses.
        dictionary->edit("note", dictionary->entriesFor("note").at(2), "Recall in two weeks");
        dictionary->remove("note", dictionary->entriesFor("note").at(1));
        auto third = dictionary->learn("note", "Recall in two weeks");
        const QStringList notes = entryTexts(dictionary->entriesFor("note"));
        const QStringList medicines = entryTexts(dictionary->entriesFor("medicine"));
        QCOMPARE(notes, (QStringList { "Rest and fluids:2", "Recall in two weeks:2" }));
        // reset() destroys the service while writes may be pending, so its end must not lose them;
        // the other branch waits for them instead.
        if (endsAtOnce)
            dictionary.reset();
        else
            testing_support::waitFor(dictionary->written());
        DictionaryService reread(m_path);
        testing_support::waitFor(reread.load());
        QCOMPARE(entryTexts(reread.entriesFor("note")), notes);
        QCOMPARE(entryTexts(reread.entriesFor("medicine")), medicines);
        // The pointer is null in the row where the window ended.
        if (dictionary)
            QCOMPARE(entryTexts(dictionary->entriesFor("note")), notes);
    }

    // A line learned while the file is still being read at load goes on top of the file's lines.
    void aLineLearnedWhileTheFileIsReadJoinsItsLines()
    {
        {
            DictionaryService writer(m_path);
            testing_support::waitFor(writer.learn("note", "Rest and fluids\nIbuprofen 400"));
        }
        DictionaryService dictionary(m_path);
        auto loading = dictionary.load();
        testing_support::waitFor(dictionary.learnLine("note", "Rest and fluids"));
        // One use from the file plus one learned during the load make 2.
        const QStringList expected { "Rest and fluids:2", "Ibuprofen 400:1" };
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), expected);
        // Finishing the earlier load must neither wipe out the learned use nor count the file's
        // lines twice.
        testing_support::waitFor(std::move(loading));
        QCOMPARE(entryTexts(dictionary.entriesFor("note")), expected);
        DictionaryService reread(m_path);
        testing_support::waitFor(reread.load());
        QCOMPARE(entryTexts(reread.entriesFor("note")), expected);
    }

    // A file that could not be read is kept; learning writes a new file beside it, never over it.
    void anUnreadableFileIsNeverWrittenOver()
    {
        // Valid JSON, but a line's text is a number where a string belongs, so the file counts as
        // unreadable.
        writeFile(R"({"entries":{"note":[{"text":5}]}})");
        DictionaryService dictionary(m_path);
        testing_support::waitFor(dictionary.learn("note", "a new line"));
        // The old file is looked for beside the original, under its full name plus ".unreadable-"
        // and an ending that the test leaves open.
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
