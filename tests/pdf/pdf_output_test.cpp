// The written files as a reader sees them (poppler's command-line tools), and the sample documents a person
// can open: every builder in A4 and on an 80 mm roll, in English and in Arabic, written into
// <build>/pdf-samples with a picture of each first page.

#include "pdf_fixture.h"
#include "pdf_samples.h"

#include "l10n/app_strings.h"
#include "services/pdf/pdf_fonts.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace pdf;
using namespace pdf_testing;

namespace {

QString outputTestRun(const QString& tool, const QStringList& args)
{
    QProcess process;
    process.start(tool, args);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// What a reader gets from a page, runs of white space folded into one space. The reader marks the
// right-to-left stretches it found with embedding marks of its own; they are no part of the text.
QString outputTestReadBack(const QString& path)
{
    static const QRegularExpression readerMarks(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}]"));
    return outputTestRun(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")})
        .remove(readerMarks)
        .simplified();
}

// The runs of letters, marks and digits of a text, cut where the direction changes, sorted: what must come
// back whole, whatever order a reader gives the pieces of a line that changes direction.
QStringList outputTestLetterRuns(const QString& text)
{
    QStringList runs;
    QString run;
    bool runRtl = false;
    for (const QChar c : text) {
        const bool rtl = c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
        const bool part = c.isLetterOrNumber() || c.isMark();
        if (!run.isEmpty() && (!part || (!c.isMark() && rtl != runRtl))) {
            runs.append(run);
            run.clear();
        }
        if (part) {
            if (run.isEmpty())
                runRtl = rtl;
            run.append(c);
        }
    }
    if (!run.isEmpty())
        runs.append(run);
    runs.sort();
    return runs;
}

std::unique_ptr<l10n::AppStrings> outputTestStrings(const QString& language)
{
    if (language == QLatin1String("ar"))
        return std::make_unique<l10n::AppStringsAr>();
    if (language == QLatin1String("ckb"))
        return std::make_unique<l10n::AppStringsCkb>();
    if (language == QLatin1String("ku"))
        return std::make_unique<l10n::AppStringsKu>();
    return std::make_unique<l10n::AppStringsEn>();
}

services::PdfService outputTestService()
{
    services::PdfBranding branding{QStringLiteral("عيادة النور"), QStringLiteral("07701234567"), std::nullopt, false, false};
    QFile logo(QStringLiteral(":/assets/logo.png"));
    if (logo.open(QIODevice::ReadOnly))
        branding.headerImage = logo.readAll();
    return services::PdfService([branding] { return giveBranding(branding); },
                                [](QString url) {
                                    return giveImage(url == QLatin1String("sample:drawing")
                                                         ? std::optional<QByteArray>(pdfSampleDrawing())
                                                         : std::nullopt);
                                });
}

} // namespace

class PdfOutputTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils are not installed (scripts/setup installs them)");
    }

    void statementReadsBackWithEmbeddedFonts()
    {
        l10n::AppStringsEn en;
        services::PdfService pdf = outputTestService();
        const PdfSample statement = pdfSamples(en, 120).at(6);
        QCOMPARE(statement.name, QStringLiteral("statement"));
        const QString path = write(QStringLiteral("statement.pdf"), testing_support::waitFor(statement.build(pdf, PdfPageFormat::a4())));

        const QString info = outputTestRun(QStringLiteral("pdfinfo"), {path});
        const int pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
        QVERIFY2(pages >= 3, qPrintable(info));
        QVERIFY2(info.contains(QStringLiteral("595 x 842 pts")) || info.contains(QStringLiteral("595.28 x 841.89 pts")),
                 qPrintable(info));

        const QString text = outputTestRun(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY(text.contains(en.accountStatement()));
        QVERIFY(text.contains(QStringLiteral("25,000 IQD")));
        QVERIFY(text.contains(QStringLiteral("عيادة النور")));
        // The header row of the payments table is on every page the table runs over.
        QVERIFY(text.count(en.collectedBy()) >= 3);

        const QString fonts = outputTestRun(QStringLiteral("pdffonts"), {path});
        QVERIFY2(fonts.contains(QStringLiteral("NotoSansArabic")), qPrintable(fonts));
        for (const QString& line : fonts.split(QLatin1Char('\n')).mid(2)) {
            if (line.trimmed().isEmpty())
                continue;
            // name type encoding emb sub uni object ID: every font is embedded.
            QVERIFY2(line.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))),
                     qPrintable(line));
        }
    }

    void kurdishLettersSurviveTheRoundTrip()
    {
        l10n::AppStringsCkb ckb;
        services::PdfService pdf = outputTestService();
        const PdfSample summary = pdfSamples(ckb).at(0);
        const QString path = write(QStringLiteral("summary_ckb.pdf"),
                                   testing_support::waitFor(summary.build(pdf, PdfPageFormat::roll80mm())));
        const QString info = outputTestRun(QStringLiteral("pdfinfo"), {path});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        const QString text = outputTestRun(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        for (const QString& letter : {QStringLiteral("ڕ"), QStringLiteral("ڵ"), QStringLiteral("ۆ"), QStringLiteral("ێ"),
                                      QStringLiteral("ڤ")})
            QVERIFY2(text.contains(letter), qPrintable(letter));
        QVERIFY(text.contains(QStringLiteral("Visit Summary")));
    }

    // A short Latin code in a right-to-left document keeps its own order: "Blood Type: A+", never
    // "+Blood Type: A" (the line is isolated from the page's direction).
    void codesKeepTheirOrderInRightToLeftDocuments_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("ar") << QStringLiteral("ar");
        QTest::newRow("ckb") << QStringLiteral("ckb");
    }

    void codesKeepTheirOrderInRightToLeftDocuments()
    {
        QFETCH(QString, language);
        const std::unique_ptr<l10n::AppStrings> strings(language == QLatin1String("ar")
                                                            ? static_cast<l10n::AppStrings*>(new l10n::AppStringsAr)
                                                            : new l10n::AppStringsCkb);
        services::PdfService pdf = outputTestService();
        const PdfSample summary = pdfSamples(*strings).at(0);
        const QString path = write(QStringLiteral("codes_%1.pdf").arg(language),
                                   testing_support::waitFor(summary.build(pdf, PdfPageFormat::a4())));
        const QString text = outputTestRun(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
        QVERIFY2(text.contains(QStringLiteral("Blood Type: A+")), qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("+Blood Type")));
        QVERIFY2(text.contains(QStringLiteral("DOB: 20/05/1988")), qPrintable(text));
    }

    // Copying or searching a page gives the characters that were written, in reading order, whatever
    // shapes the letters took: joined Arabic forms, Kurdish letters with no shaped form of their own (ێ ڵ
    // and a joined ە), two letters drawn as one (لا), a letter with its mark, digits and Latin codes.
    // A line that changes direction comes back with every word whole, but the reader (poppler) reorders it
    // with rules of its own: it counts digits, ':', '+' and the Arabic comma as left to right and puts the
    // space at a change of direction on one side, so "المبلغ 12,500 دينار" reads "المبلغ 12,500دينار". Those
    // lines are compared by their words.
    void textReadsBackAsWritten_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exact");
        const auto row = [](const char* name, bool rtl, const char* text, bool exact) {
            QTest::newRow(name) << rtl << QString::fromUtf8(text) << exact;
        };
        row("en name", false, "Rezan Abdulla Hama", true);
        row("en codes", false, "Invoice INV-2024-0042, Blood Type: O+, total 12,500 IQD", true);
        row("ar name", true, "محمد علي", true);
        row("ar lam-alef", true, "لا يوجد حساسية للبنسلين", true);
        row("ar marks", true, "المورّد مُحَمَّد", true);
        row("ckb receipt", true, "پسوڵەی ڕێزان عەبدوڵڵا حەمە", true);
        row("ckb letters", true, "ڕۆژی سێیەم ئێوارە گوڵاڵە ڤیتامین", true);
        row("ku arabic script", true, "نەخوەشێ ڕێزان عەبدوڵڵا دەرمانێ پێدڤی", true);
        row("ku latin script", false, "Nexweş: Rêzan Ebdulla, dermanê pêwîst, şîr û çay", true);
        row("en mixed line", false, "Ali علي 12,500 IQD", false);
        row("ar digits", true, "المبلغ المتبقي 12,500 دينار", false);
        row("ar mixed line", true, "Ali علي 12,500 IQD", false);
        row("ar code", true, "فصيلة الدم: O+", false);
        row("ckb total", true, "کۆی گشتی: 25,000 دینار، ماوە 5,000", false);
        row("ckb code", true, "گرووپی خوێن: O+", false);
        row("ckb punctuation", true, "ڕۆژی سێیەم، ئێوارە", false);
    }

    void textReadsBackAsWritten()
    {
        QFETCH(bool, rtl);
        QFETCH(QString, text);
        QFETCH(bool, exact);
        // A reader takes a page's direction from most of its letters, as a real document in one language has.
        const QString title = rtl ? QStringLiteral("پسوڵەی پارەدان") : QStringLiteral("Payment receipt");
        const PdfFontTheme fonts = loadPdfFontTheme();
        PdfDocumentSpec spec;
        spec.format = PdfPageFormat::a4();
        spec.rtl = rtl;
        spec.families = fonts.families;
        spec.boldFamilies = fonts.boldFamilies;
        spec.body = pdfColumn({pdfText(title, PdfTextStyle{18, true}), pdfText(text, PdfTextStyle{11, false})});
        const QString path = write(QStringLiteral("line.pdf"), renderPdf(spec).bytes);
        const QString written = (title + QLatin1Char(' ') + text).simplified();
        const QString read = outputTestReadBack(path);
        if (exact)
            QCOMPARE(read, written);
        else
            QCOMPARE(outputTestLetterRuns(read), outputTestLetterRuns(written));
    }

    // A character none of the document fonts has is drawn with a font of the system that has it: it is on
    // the page, embedded, and reads back like the rest.
    void charactersOfOtherFontsArePaintedAndReadBack()
    {
        const PdfFontTheme fonts = loadPdfFontTheme();
        const auto page = [&](const QString& name, const QString& text) {
            PdfDocumentSpec spec;
            spec.format = PdfPageFormat::roll80mm();
            spec.families = fonts.families;
            spec.boldFamilies = fonts.boldFamilies;
            spec.body = pdfText(text, PdfTextStyle{28, false});
            return write(name, renderPdf(spec).bytes);
        };
        const auto inked = [this](const QString& path) {
            const QString stem = m_dir.filePath(QFileInfo(path).baseName());
            outputTestRun(QStringLiteral("pdftoppm"), {QStringLiteral("-gray"), QStringLiteral("-r"), QStringLiteral("72"),
                                                       QStringLiteral("-singlefile"), path, stem});
            const QImage image(stem + QStringLiteral(".pgm"));
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
            return dark;
        };
        const QString ticked = page(QStringLiteral("ticked.pdf"), QStringLiteral("Done ✓"));
        QCOMPARE(outputTestReadBack(ticked), QStringLiteral("Done ✓"));
        const int tick = inked(ticked) - inked(page(QStringLiteral("plain.pdf"), QStringLiteral("Done")));
        QVERIFY2(tick > 20, qPrintable(QString::number(tick)));
        const QString embedded = outputTestRun(QStringLiteral("pdffonts"), {ticked});
        QVERIFY2(!embedded.contains(QRegularExpression(QStringLiteral("\\s+no\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*\\n"))),
                 qPrintable(embedded));
    }

    // Every document in every language: each line laid out on the page reads back whole.
    void everyDocumentReadsBack_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("sample");
        QTest::addColumn<bool>("roll");
        const QList<PdfSample> samples = pdfSamples(l10n::AppStringsEn());
        for (const char* language : {"en", "ar", "ckb", "ku"})
            for (int i = 0; i < samples.size(); ++i)
                for (bool roll : {false, true})
                    QTest::addRow("%s %s %s", language, qPrintable(samples[i].name), roll ? "80mm" : "a4")
                        << QString::fromLatin1(language) << i << roll;
    }

    void everyDocumentReadsBack()
    {
        QFETCH(QString, language);
        QFETCH(int, sample);
        QFETCH(bool, roll);
        const std::unique_ptr<l10n::AppStrings> strings = outputTestStrings(language);
        services::PdfService pdf = outputTestService();
        PdfLayout laid;
        pdf.setLayoutObserver([&laid](const PdfLayout& layout) { laid = layout; });
        const PdfSample document = pdfSamples(*strings).at(sample);
        const QString path = write(QStringLiteral("document.pdf"),
                                   testing_support::waitFor(document.build(pdf, roll ? PdfPageFormat::roll80mm() : PdfPageFormat::a4())));
        const QString text = outputTestReadBack(path);
        QVERIFY(!laid.texts().isEmpty());
        for (const PdfItem& item : laid.texts())
            for (const QString& word : outputTestLetterRuns(item.text))
                QVERIFY2(text.contains(word), qPrintable(item.text + QStringLiteral("\n---\n") + text));
    }

    // Not a check: writes the sample documents and first-page pictures for a person to look at.
    void writeSamples()
    {
        const QString folder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../pdf-samples"));
        QDir().mkpath(folder);
        const bool pictures = !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
        l10n::AppStringsEn en;
        l10n::AppStringsAr ar;
        services::PdfService pdf = outputTestService();
        for (const l10n::AppStrings* strings : {static_cast<const l10n::AppStrings*>(&en), static_cast<const l10n::AppStrings*>(&ar)}) {
            const QString language = strings == &en ? QStringLiteral("en") : QStringLiteral("ar");
            for (const PdfSample& sample : pdfSamples(*strings)) {
                for (const auto& [paper, format] : {std::pair{QStringLiteral("a4"), PdfPageFormat::a4()},
                                                    std::pair{QStringLiteral("80mm"), PdfPageFormat::roll80mm()}}) {
                    const QString stem = QDir(folder).filePath(sample.name + QLatin1Char('_') + language + QLatin1Char('_') + paper);
                    QFile file(stem + QStringLiteral(".pdf"));
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    file.write(testing_support::waitFor(sample.build(pdf, format)));
                    file.close();
                    if (pictures)
                        outputTestRun(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                                                   QStringLiteral("-singlefile"), QStringLiteral("-f"), QStringLiteral("1"),
                                                                   QStringLiteral("-l"), QStringLiteral("1"), stem + QStringLiteral(".pdf"), stem});
                }
            }
        }
    }
};

ORVANE_TEST(PdfOutputTest)

#include "pdf_output_test.moc"
