/*
 * Runs the table compiler as a separate program over small tab-separated tables in a temporary
 * folder and judges it by exit code, standard error and the C++ source it generates. The test
 * methods only put together table text; compile() writes the files, starts the process and hands
 * back a Run for them to check. The fault cases add their rows to a shared sound frame, so the one
 * thing wrong is the thing the compiler must name.
 */
#include "support/test_registry.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The rows the tests put into one file of each run. A weekday cell holds seven names split by "|".
// The frame must not go into a second file as well, because its keys would then count as
// duplicates.
const QString kFrame = QStringLiteral("direction\tltr\trtl\trtl\trtl\n"
                                      "localeCode\ten\tar\tckb\tku\n"
                                      "weekdayNamesShort\tM|T|W|T|F|S|S\tM|T|W|T|F|S|S\tM|T|W|T|F|S|S\tM|T|W|T|F|S|S\n");
const QString kHeader = QStringLiteral("key\ten\tar\tckb\tku\n");

// Outcome of one compiler run. The data field is the generated source, and is empty when there was
// no output file to read.
struct Run {
    int exitCode;
    QString errors;
    QString data;
};

// Runs the table compiler over the given files (name -> content) in a fresh folder.
Run compile(const QList<std::pair<QString, QString>>& tables)
{
    // The folder is deleted when compile() returns, so Run carries the texts themselves and no
    // paths.
    QTemporaryDir dir;
    QStringList args{dir.filePath(QStringLiteral("out"))};
    for (const auto& [name, content] : tables) {
        // The file object ends with each pass of the loop, which flushes and closes the table
        // before the compiler starts.
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(content.toUtf8());
        args << file.fileName();
    }
    QProcess process;
    process.start(QStringLiteral(ORVANE_CATALOGUE_COMPILER), args);
    // Blocks for up to 30 seconds. The exit code and the generated file mean something only once
    // the process has ended.
    process.waitForFinished(30000);
    QFile data(dir.filePath(QStringLiteral("out/l10n/app_strings_data.cpp")));
    data.open(QIODevice::ReadOnly);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()), QString::fromUtf8(data.readAll())};
}

} // namespace

// A fault in the text tables stops the build with the file, line and reason.
class CatalogueCompilerTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs faultsStopTheBuild() once per row here. "rows" follows the frame in a.tsv,
    // "second" becomes b.tsv unless empty, and "reason" is a fragment that standard error must
    // contain.
    void faultsStopTheBuild_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("reason");
        QTest::newRow("duplicate key across files") << "save\tSave\tحفظ\tپ\tپ\n" << "save\tKeep\tك\tپ\tپ\n"
                                                    << "b.tsv:2: save: duplicate key, first at a.tsv:";
        QTest::newRow("missing column") << "save\tSave\tحفظ\tپ\n" << "" << "has 4 columns, not 5";
        // Columns are counted from 1 with the key included, so column 3 is the ar text.
        QTest::newRow("empty text") << "save\tSave\t\tپ\tپ\n" << "" << "column 3 is empty";
        QTest::newRow("alias to a missing key") << "saveLabel\t=sav\t\t\t\n" << "" << "alias of a missing key \"sav\"";
        QTest::newRow("alias cycle") << "a1\t=b1\t\t\t\nb1\t=a1\t\t\t\n" << "" << "alias cycle";
        QTest::newRow("alias with texts") << "save\tSave\tح\tپ\tپ\nkeep\t=save\tح\t\t\n" << ""
                                          << "an alias row leaves the ar, ckb and ku columns empty";
        QTest::newRow("placeholder lost") << "hint\tUse {name}\tاستخدم\tx {name}\tx {name}\n" << ""
                                          << "column 3 names other {placeholders}";
        // A text without "|" is a single piece, so the doubled {pageLabel} is reported in piece 1.
        QTest::newRow("argument twice") << "backTo\tBack to {pageLabel}\tx {pageLabel} {pageLabel}\tx {pageLabel}\tx {pageLabel}\n"
                                        << "" << "column 3 piece 1 does not hold its arguments exactly once";
        // The en text splits into four pieces at its three bars, while the ar text "a" is only
        // one.
        QTest::newRow("hint pieces") << "queueFollowUpHint\ta|b {daysSinceLastPaidVisit}|c| {freeRevisitDays}\ta\ta\ta\n"
                                     << "" << "column 3 must be four pieces";
        // The doubled backslash puts a backslash and the letter t into the cell. A real tab would
        // split the cell and give a column count fault instead.
        QTest::newRow("bad escape") << "save\tSa\\tve\tح\tپ\tپ\n" << "" << "has a backslash other than";
        QTest::newRow("key spelling") << "Save\tSave\tح\tپ\tپ\n" << "" << "a key is one lower camel case word";
        QTest::newRow("name the class uses") << "text\tT\tT\tT\tT\n" << "" << "taken by the catalogue class";
        // Adds no rows: the fault is made in the frame itself by the test method.
        QTest::newRow("weekday count") << "" << "" << "must be seven names";
    }
    void faultsStopTheBuild()
    {
        QFETCH(QString, rows);
        QFETCH(QString, second);
        QFETCH(QString, reason);
        // The tag is a plain char pointer; comparing it with a QByteArray compares the characters
        // and not the addresses.
        const bool weekdays = QTest::currentDataTag() == QByteArray("weekday count");
        // The pattern ends in a newline, so it matches only the last cell of the weekday row. The
        // ku column drops to one name and the other three keep seven.
        const QString frame = weekdays ? QString(kFrame).replace(QStringLiteral("\tM|T|W|T|F|S|S\n"), QStringLiteral("\tM\n"))
                                       : kFrame;
        QList<std::pair<QString, QString>> tables{{QStringLiteral("a.tsv"), kHeader + frame + rows}};
        if (!second.isEmpty())
            tables.append({QStringLiteral("b.tsv"), kHeader + second});
        const Run run = compile(tables);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
    }

    void wrongHeader()
    {
        const Run run = compile({{QStringLiteral("a.tsv"), QStringLiteral("key\ten\tar\tku\tckb\n") + kFrame}});
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.errors.contains(QStringLiteral("the first row must be the header")), qPrintable(run.errors));
    }

    void soundTablesCompile()
    {
        // The alias "keep" sits in a.tsv and its target "save" in b.tsv, which is read later, so
        // aliases must be resolved across files. The escapes in the save text reach the generated
        // literal exactly as written in the table.
        const Run run = compile({{QStringLiteral("b.tsv"), kHeader + QStringLiteral("# a comment\nsave\tSave\\nnow \\\\\tح\tپ\tپ\n")},
                                 {QStringLiteral("a.tsv"), kHeader + kFrame + QStringLiteral("keep\t=save\t\t\t\ndelete\tDelete\tح\tپ\tپ\n")}});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.data.contains(QStringLiteral("u\"Save\\nnow \\\\\"sv, // save")), qPrintable(run.data));
        // Files are read in name order: a.tsv's rows come first whatever order they were given in.
        QVERIFY(run.data.indexOf(QStringLiteral("// direction")) < run.data.indexOf(QStringLiteral("// save")));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here, after the full
// class definition.
ORVANE_TEST(CatalogueCompilerTest)
#include "catalogue_compiler_test.moc"
