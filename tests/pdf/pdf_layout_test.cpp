/*
 * Lays out small documents in memory and checks where their pieces land, without writing a PDF
 * file. The tests build a specification with the two helpers, pass it to layoutPdf() and look up
 * the resulting items by their text, then compare the rectangles with the page size, the margin or
 * each other. Settings that the helper does not take, such as page direction or single-page mode,
 * are changed on the specification before it is laid out. The tests share no state and can run in
 * any order.
 */
#include "services/pdf/pdf_fonts.h"
#include "services/pdf/pdf_layout.h"
#include "support/test_registry.h"

#include <QTest>
#include <QTextLayout>

using namespace pdf;

namespace {

PdfDocumentSpec layoutTestSpec(PdfPageFormat format, QList<PdfBlockPtr> body, bool withFooter = true)
{
    const PdfFontTheme fonts = loadPdfFontTheme();
    PdfDocumentSpec spec;
    spec.format = format;
    // The position checks below count on this margin: on A4 the content ends at 595.28 - 32 =
    // 563.28 across and 841.89 - 32 = 809.89 down.
    spec.margin = 32;
    spec.body = pdfColumn(std::move(body));
    // The footer begins with a rule, so the word FOOTER is not its upper edge; the tests allow a
    // further 16 above the word for it.
    if (withFooter)
        spec.footer = pdfColumn({pdfRule(1, Qt::black, 16), pdfText(QStringLiteral("FOOTER"))});
    spec.families = fonts.families;
    spec.boldFamilies = fonts.boldFamilies;
    return spec;
}

// Each row has a text of its own, so a test can count rows by the "row " prefix: row 3 reads "row
// 3" and "3000 IQD".
PdfTableSpec layoutTestTable(int rows)
{
    PdfTableSpec table;
    for (const char* h : {"Name", "Amount"})
        table.header.append({pdfText(QString::fromLatin1(h), {10, true}), QColor(0xE0, 0xE0, 0xE0), false});
    for (int r = 0; r < rows; ++r)
        table.rows.append({{pdfText(QStringLiteral("row %1").arg(r), {10}), {}, false},
                           {pdfText(QStringLiteral("%1 IQD").arg(r * 1000), {10}), {}, false}});
    return table;
}

} // namespace

class PdfLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void flowingPagesCarryTheFooterAndKeepTheBodyAboveIt()
    {
        QList<PdfBlockPtr> body;
        for (int i = 0; i < 120; ++i)
            body.append(pdfText(QStringLiteral("paragraph %1 with a few words that fill part of a line").arg(i)));
        const PdfLayout laid = layoutPdf(layoutTestSpec(PdfPageFormat::a4(), body));
        QVERIFY(laid.pageCount >= 3);
        // Taken from the first page and used for all of them, so the test also relies on the
        // footer standing at the same height on every page.
        const double footerTop = laid.find(QStringLiteral("FOOTER")).first().rect.top();
        for (int page = 0; page < laid.pageCount; ++page) {
            QCOMPARE(laid.textsOn(page).count(QStringLiteral("FOOTER")), 1);
            for (const PdfItem& item : laid.itemsOn(page)) {
                if (item.text == QLatin1String("FOOTER") || item.kind != PdfItem::Kind::Text)
                    continue;
                // Only text is compared, since the footer's own rule lies inside this gap.
                QVERIFY2(item.rect.bottom() <= footerTop - 16, qPrintable(item.text));
                QVERIFY(item.rect.top() >= 32 - 0.01);
            }
        }
        // Every paragraph is printed once, in order.
        QStringList order;
        // The second word is the paragraph's number: "paragraph 7 with a few" gives "7". A wrapped
        // remainder does not begin with "paragraph", so it is not counted twice.
        for (const PdfItem& item : laid.texts())
            if (item.text.startsWith(QLatin1String("paragraph")))
                order.append(item.text.section(QLatin1Char(' '), 1, 1));
        // The size is checked first: it catches lost or repeated paragraphs and keeps the indexing
        // below within the list.
        QCOMPARE(order.size(), 120);
        for (int i = 0; i < 120; ++i)
            QCOMPARE(order[i], QString::number(i));
    }

    void tableHeaderRepeatsOnEveryPageItRunsOn()
    {
        const PdfLayout laid =
            layoutPdf(layoutTestSpec(PdfPageFormat::a4(), {pdfText(QStringLiteral("Title")), pdfTable(layoutTestTable(150))}));
        QVERIFY(laid.pageCount >= 2);
        for (int page = 0; page < laid.pageCount; ++page) {
            // Exactly one: none would mean the header was not repeated, two that it was drawn
            // again within a page.
            QCOMPARE(laid.textsOn(page).count(QStringLiteral("Name")), 1);
            const PdfItem header = [&] {
                for (const PdfItem& item : laid.itemsOn(page))
                    if (item.text == QLatin1String("Name"))
                        return item;
                // Not reached once the count above has passed; it only gives the lambda a value on
                // every path.
                return PdfItem{};
            }();
            // The header stands above every row of its page.
            for (const PdfItem& item : laid.itemsOn(page))
                if (item.text.startsWith(QLatin1String("row ")))
                    QVERIFY(item.rect.top() > header.rect.bottom());
        }
        // Together with the repeated header this shows that page breaks neither drop a row nor
        // print one twice.
        QCOMPARE(laid.findContaining(QStringLiteral("row ")).size(), 150);
    }

    void rollIsOnePageAsTallAsItsContent()
    {
        QList<PdfBlockPtr> body;
        for (int i = 0; i < 80; ++i)
            body.append(pdfText(QStringLiteral("line %1").arg(i)));
        const PdfLayout laid = layoutPdf(layoutTestSpec(PdfPageFormat::roll(226), body));
        QCOMPARE(laid.pageCount, 1);
        // The content is longer than an A4 page is high, so a single page proves that the roll
        // grew instead of breaking.
        QVERIFY(laid.pageHeight > 841.89);
        const PdfItem last = laid.find(QStringLiteral("line 79")).first();
        const PdfItem footer = laid.find(QStringLiteral("FOOTER")).first();
        QVERIFY(footer.rect.top() > last.rect.bottom() + 12 + 16 - 0.5);
        // The roll ends one margin below the footer, rounded up: a footer ending at 1000.3 gives
        // 1033, and a difference of up to 1 is accepted.
        QVERIFY(qAbs(laid.pageHeight - std::ceil(footer.rect.bottom() + 32)) <= 1.0);
    }

    void lineAdvanceIsLineHeightTimesFontSize_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("lineHeight");
        QTest::newRow("note default") << 14.0 << 1.35;
        QTest::newRow("double") << 10.0 << 2.0;
        QTest::newRow("tight") << 12.0 << 1.0;
    }
    void lineAdvanceIsLineHeightTimesFontSize()
    {
        QFETCH(double, size);
        QFETCH(double, lineHeight);
        PdfTextStyle style{size, false, Qt::black, lineHeight};
        // Each line break in the text starts a new item, and without a footer texts() holds just
        // these three lines.
        const PdfLayout laid = layoutPdf(
            layoutTestSpec(PdfPageFormat::a4(), {pdfText(QStringLiteral("one\ntwo\nthree"), style)}, false));
        const QList<PdfItem> lines = laid.texts();
        QCOMPARE(lines.size(), 3);
        // Measured from top to top, so the result does not depend on the height of the glyphs:
        // size 14 with line height 1.35 must advance 18.9.
        QVERIFY(qAbs(lines[1].rect.top() - lines[0].rect.top() - lineHeight * size) < 0.01);
        QVERIFY(qAbs(lines[2].rect.top() - lines[1].rect.top() - lineHeight * size) < 0.01);
    }

    void rowsRunInThePageDirection()
    {
        // The same row is laid out in both directions; only spec.rtl differs between the two
        // passes.
        for (bool rtl : {false, true}) {
            PdfDocumentSpec spec = layoutTestSpec(
                PdfPageFormat::a4(),
                {pdfRow({{pdfText(QStringLiteral("first"), {}, {PdfAlign::Start, PdfDirection::Auto, false}), false},
                         {pdfText(QStringLiteral("second"), {}, {PdfAlign::Start, PdfDirection::Auto, false}), false}},
                        8)},
                false);
            spec.rtl = rtl;
            const PdfLayout laid = layoutPdf(spec);
            const double first = laid.find(QStringLiteral("first")).first().rect.left();
            const double second = laid.find(QStringLiteral("second")).first().rect.left();
            // Left to right, the first cell has the smaller left edge. Right to left it stands on
            // the right, so the comparison must turn false.
            QCOMPARE(first < second, !rtl);
        }
    }

    // A text that takes the page's side stands at the start of a right-to-left page; a Latin-only one (an amount
    // with its currency) still reads left to right there, where a right-to-left layout would print "IQD 0".
    void pageSideTextKeepsItsReadingOrder_data()
    {
        // readsRtl is the direction expected of the line itself, on a page that is right to left
        // in every row. Latin letters alone turn it left to right; a text with Kurdish letters, or
        // with no letters at all like the date, follows the page.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readsRtl");
        QTest::newRow("amount") << QStringLiteral("1,250,000 IQD") << false;
        QTest::newRow("Latin name") << QStringLiteral("Hawre Kamal (Dr.)") << false;
        QTest::newRow("Kurdish") << QStringLiteral("کۆی گشتی") << true;
        QTest::newRow("mixed") << QStringLiteral("کۆی گشتی 25,000 IQD") << true;
        QTest::newRow("date without letters") << QStringLiteral("16/12/2026") << true;
    }

    void pageSideTextKeepsItsReadingOrder()
    {
        QFETCH(QString, text);
        QFETCH(bool, readsRtl);
        PdfDocumentSpec spec =
            layoutTestSpec(PdfPageFormat::a4(), {pdfText(text, {}, {PdfAlign::Start, PdfDirection::Page, true})}, false);
        spec.rtl = true;
        const PdfLayout laid = layoutPdf(spec);
        QVERIFY(!laid.find(text).isEmpty());
        const PdfItem line = laid.find(text).first();
        QCOMPARE(line.rtl, readsRtl);
        QVERIFY(qAbs(line.rect.right() - (595.28 - 32)) < 1.0); // at the page's start either way
        // Of the rows only the amount gets here: the name begins with a letter, and the date reads
        // right to left.
        if (!readsRtl && text.front().isDigit()) {
            // The number stands left of its currency.
            const QTextLine shaped = line.paragraph->lineAt(0);
            // Compares the position of the first digit with that of "IQD", which begins at index
            // 10 in "1,250,000 IQD". In a right-to-left line the digits would stand to the right.
            QVERIFY(shaped.cursorToX(0) < shaped.cursorToX(int(text.indexOf(QStringLiteral("IQD")))));
        }
    }

    void singlePageGivesTheRestToTheFlexibleSpace()
    {
        PdfDocumentSpec spec = layoutTestSpec(
            PdfPageFormat::a4(), {pdfText(QStringLiteral("top")), pdfFlexSpacer(), pdfText(QStringLiteral("bottom"))},
            false);
        // Set before the layout, because the flexible space has a fixed remainder to fill only
        // when the content belongs to one page.
        spec.mode = PdfPageMode::Single;
        const PdfLayout laid = layoutPdf(spec);
        QCOMPARE(laid.pageCount, 1);
        // The spacer takes all the height the two texts leave, which pushes the last line down to
        // the margin at 809.89.
        QVERIFY(qAbs(laid.find(QStringLiteral("bottom")).first().rect.bottom() - (841.89 - 32)) < 1.0);
    }

    void arabicAndKurdishLettersAreShapedRightToLeft()
    {
        const QString kurdish = QStringLiteral("ڕۆژی باش ڵ ێ ڤ");
        // Neither the text nor the page is given a direction here, so the line's direction has to
        // come from its letters.
        const PdfLayout laid = layoutPdf(layoutTestSpec(PdfPageFormat::a4(), {pdfText(kurdish)}, false));
        const PdfItem line = laid.find(kurdish).first();
        QVERIFY(line.rtl);
        // Start alignment of right-to-left text is the right edge.
        QVERIFY(qAbs(line.rect.right() - (595.28 - 32)) < 1.0);
        // Guards against a line that has the right edge and direction but next to no drawn width.
        QVERIFY(line.rect.width() > 20);
    }
};

ORVANE_TEST(PdfLayoutTest)

#include "pdf_layout_test.moc"
