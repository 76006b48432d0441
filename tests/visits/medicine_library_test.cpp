/*
 * Checks that data::MedicineLibrary offers either the built-in medicine list or one read from a
 * JSON asset. Each data row writes its JSON to a new file, loads it through a new library and
 * compares options() with the lines expected. A row without expected lines stands for a refused
 * asset, so it is compared with the built-in list.
 */
#include "data/medicine_library.h"
#include "platform/storage/app_folders.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QTest>

using data::MedicineLibrary;

class MedicineLibraryTest : public QObject {
    Q_OBJECT
    int m_case = 0;

    // The counter gives each call its own file name, so a row cannot read an earlier row's asset.
    // The file is closed on return, before the library loads it.
    QString asset(const QByteArray& json)
    {
        const QString path = QDir(platform::AppFolders::applicationSupport()).filePath(QStringLiteral("medicines-%1.json").arg(++m_case));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(json);
        return path;
    }

private slots:
    void builtInListHasEveryMedicineWithItsForms()
    {
        const QStringList& lines = data::kMedicineOptions();
        QCOMPARE(data::builtInMedicines().size(), 153);
        QCOMPARE(lines.size(), 510);
        // A medicine gives its bare name, then one line per form: Paracetamol fills 0 to 6, so
        // Ibuprofen starts at 7.
        QCOMPARE(lines.at(0), QStringLiteral("Paracetamol"));
        QCOMPARE(lines.at(6), QStringLiteral("Paracetamol \u2014 supp"));
        QCOMPARE(lines.at(7), QStringLiteral("Ibuprofen"));
        for (const data::MedicineEntry& entry : data::builtInMedicines())
            QVERIFY2(entry.forms.size() >= 1 && entry.forms.size() <= 6, qPrintable(entry.name));
        MedicineLibrary missing(QStringLiteral("/nonexistent/medicines.json"));
        testing_support::waitFor(missing.load());
        QCOMPARE(missing.options(), lines);
    }

    void assetsReplaceTheListOrAreRejectedWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("lines"); // empty: the built-in list stays
        // Names are trimmed and compared without case, so ASPIRIN adds nothing; the number 75
        // becomes text, and TAB repeats tab.
        QTest::newRow("valid, repeats dropped")
            << QByteArray(R"([{"name":" Aspirin ","forms":["75 mg",75]},{"name":"ASPIRIN"},{"name":"Zinc","forms":["tab","TAB"]}])")
            << QStringList{"Aspirin", "Aspirin \u2014 75 mg", "Aspirin \u2014 75", "Zinc", "Zinc \u2014 tab"};
        QTest::newRow("empty array") << QByteArray("[]") << QStringList();
        QTest::newRow("blank names") << QByteArray(R"([{"name":"  ","forms":["x"]}])") << QStringList();
        QTest::newRow("one element without a name") << QByteArray(R"([{"name":"A"},{"forms":["x"]}])") << QStringList();
        QTest::newRow("forms not a list") << QByteArray(R"([{"name":"A","forms":"x"}])") << QStringList();
        QTest::newRow("not JSON") << QByteArray("[{") << QStringList();
    }
    void assetsReplaceTheListOrAreRejectedWhole()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, lines);
        MedicineLibrary library(asset(json));
        testing_support::waitFor(library.load());
        QCOMPARE(library.options(), lines.isEmpty() ? data::kMedicineOptions() : lines);
    }
};

ORVANE_TEST(MedicineLibraryTest)
#include "medicine_library_test.moc"
