// The written files as a reader sees them (poppler's command-line tools), and the sample documents a person
// can open: every builder in A4 and on an 80 mm roll, in English and in Arabic, written into
// <build>/pdf-samples with a picture of each first page.

#include "pdf_fixture.h"
#include "pdf_samples.h"

#include "l10n/app_strings.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
        // Arabic comes back in its shaped (presentation) forms; compatibility normalisation gives the letters.
        QVERIFY(text.normalized(QString::NormalizationForm_KC).contains(QStringLiteral("عيادة النور")));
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
        const QString text =
            outputTestRun(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).normalized(QString::NormalizationForm_KC);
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
