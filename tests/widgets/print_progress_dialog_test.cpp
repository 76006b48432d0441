#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "services/pdf/pdf_job.h"
#include "support/test_registry.h"
#include "widgets/print_progress_dialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>

// A long printout's dialog says in words which page it writes, beside the bar rather than on it, in the
// person's language.
class PrintProgressDialogTest : public QObject {
    Q_OBJECT
private slots:
    void saysWhichPageItWrites_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Arabic") << QStringLiteral("ar");
        QTest::newRow("Sorani") << QStringLiteral("ckb");
        QTest::newRow("Badini") << QStringLiteral("ku");
    }
    void saysWhichPageItWrites()
    {
        QFETCH(QString, language);
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(language);
        QWidget window;
        window.resize(900, 600);
        window.show();
        auto job = std::make_shared<pdf::PdfJob>();
        widgets::PrintProgressDialog dialog(QStringLiteral("Money summary"), s, job, &window);
        dialog.open();
        QVERIFY(!dialog.bar()->isTextVisible());
        QCOMPARE(dialog.note()->text(), s.loading());

        emit job->progressed(67, 964);
        QCOMPARE(dialog.note()->text(), s.writingPageOf(68, 964));
        QVERIFY(dialog.note()->text().contains(QStringLiteral("68")));
        QVERIFY(dialog.note()->text().contains(QStringLiteral("964")));
        QCOMPARE(dialog.bar()->value(), 67);
        // Readable whole: the line is as wide as its words, never cut by the dialog.
        QVERIFY(dialog.note()->width() >= dialog.note()->sizeHint().width());
        emit job->progressed(964, 964);
        QCOMPARE(dialog.note()->text(), s.writingPageOf(964, 964));
    }
};

ORVANE_TEST(PrintProgressDialogTest)
#include "print_progress_dialog_test.moc"
