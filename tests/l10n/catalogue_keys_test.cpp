/*
 * Reads the committed key list into sections and compares it with the keys compiled into
 * CatalogueTable, in both directions. The list is parsed first and checked for repeats and size,
 * then the table is checked for repeats, for names the list lacks, and last for listed names it
 * lacks. Each check ends the test when it fails, so the later ones can rely on both sets holding
 * unique names.
 */
#include "l10n/catalogue_table.h"
#include "support/test_registry.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QTest>

using namespace l10n;

// The text tables hold exactly the catalogue's keys: every key of the committed list once, nothing else
// besides the second names. While rows are missing the failure names the table file that lacks them.
class CatalogueKeysTest : public QObject {
    Q_OBJECT
private slots:
    void tableHoldsEveryKey()
    {
        QFile file(QStringLiteral(ORVANE_CATALOGUE_KEY_LIST));
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        QMap<QString, QStringList> keysByFile;
        QStringList secondNames;
        QString section;
        QSet<QString> listed;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // A line such as "[second names]" loses its brackets and becomes the section for the
            // lines below it. Other sections are named after the table file that should hold their
            // keys.
            if (line.startsWith(u'[')) {
                section = line.mid(1, line.size() - 2);
                continue;
            }
            // One set covers all sections, so a name listed under two table files, or as both a
            // key and a second name, fails here.
            QVERIFY2(!listed.contains(line), qPrintable(QStringLiteral("listed twice: ") + line));
            listed.insert(line);
            (section == u"second names" ? secondNames : keysByFile[section]).append(line);
        }
        // The application's own texts are the first three tables; texts that came later (the password
        // reset's, the patient screens', ...) each have a table of their own, numbered from 13 on.
        const QStringList firstTables{QStringLiteral("01_frame_common_startup.tsv"),
                                      QStringLiteral("05_treatments_patients_editor_workspace.tsv"),
                                      QStringLiteral("09_lab_billing_dental_reports_settings.tsv")};
        // Only keys listed under the first three tables are added up. A later table can gain keys
        // without changing the 873, but moving a key out of these three does change it.
        int catalogueKeys = 0;
        for (auto it = keysByFile.cbegin(); it != keysByFile.cend(); ++it)
            catalogueKeys += firstTables.contains(it.key()) ? it.value().size() : 0;
        // This counts the committed list and not the compiled table, so it also catches a key
        // dropped from both at once.
        QCOMPARE(catalogueKeys, 873);
        QCOMPARE(CatalogueTable::functions().size(), 35);

        QSet<QString> inTable;
        for (int k = 0; k < CatalogueTable::keyCount(); ++k) {
            const QString name = QString::fromLatin1(CatalogueTable::keyName(k));
            QVERIFY2(!inTable.contains(name), qPrintable(QStringLiteral("twice in the table: ") + name));
            inTable.insert(name);
        }
        // Second names were put into the listed set too, so they do not count as extra.
        QStringList extra;
        for (const QString& name : std::as_const(inTable))
            if (!listed.contains(name))
                extra << name;
        QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("not catalogue keys: ") + extra.join(u' ')));

        // Gaps are gathered over all files before the test fails, so one run shows the whole
        // picture. QMap iterates in key order, which sorts the lines by file name. With 10 of 40
        // keys missing, a line gives both numbers, the first 8 keys and an ellipsis.
        QStringList report;
        for (auto it = keysByFile.cbegin(); it != keysByFile.cend(); ++it) {
            QStringList missing;
            for (const QString& key : it.value())
                if (!inTable.contains(key))
                    missing << key;
            if (!missing.isEmpty())
                report << QStringLiteral("%1: %2 of %3 keys missing (%4%5)")
                              .arg(it.key())
                              .arg(missing.size())
                              .arg(it.value().size())
                              .arg(missing.mid(0, 8).join(QStringLiteral(", ")))
                              .arg(missing.size() > 8 ? QStringLiteral(", …") : QString());
        }
        // Second names belong to no table file, so each missing one gets a line of its own.
        for (const QString& name : std::as_const(secondNames))
            if (!inTable.contains(name))
                report << QStringLiteral("second name missing: ") + name;
        QVERIFY2(report.isEmpty(), qPrintable(report.join(u'\n')));
    }
};

ORVANE_TEST(CatalogueKeysTest)
#include "catalogue_keys_test.moc"
