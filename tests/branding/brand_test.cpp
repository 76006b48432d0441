/*
 * Checks how the edition is read from text, which brand values follow from it, and how a palette
 * is turned into the full set of interface colours. The current edition and the colours are both
 * shared static state. cleanup() therefore puts the edition back after each test, and the colour
 * test finishes on the emerald palette, which holds the start values.
 */
#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "support/test_registry.h"
#include "utils/readable_ink.h"

#include <QTest>

class BrandTest : public QObject {
    Q_OBJECT
private slots:
    // brandFollowsEdition() switches to dental and also expects to start on medical, so the
    // edition must not carry over between tests.
    void cleanup() { Vertical::setCurrent(AppVertical::medical); }

    void parseVertical_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // The separate flag is needed because the text column cannot express "no value": false
        // passes nullopt, while true with "" passes an empty string.
        QTest::newRow("none") << false << QString() << int(AppVertical::medical);
        QTest::newRow("empty") << true << "" << int(AppVertical::medical);
        QTest::newRow("dental") << true << "dental" << int(AppVertical::dental);
        // Surrounding blanks and letter case are ignored, but the whole word must match: "dentist"
        // falls back to medical.
        QTest::newRow("capital, blanks") << true << "  Dental " << int(AppVertical::dental);
        QTest::newRow("upper") << true << "DENTAL" << int(AppVertical::dental);
        QTest::newRow("medical") << true << "medical" << int(AppVertical::medical);
        QTest::newRow("other word") << true << "dentist" << int(AppVertical::medical);
    }
    void parseVertical()
    {
        QFETCH(bool, present);
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(int(Vertical::parse(present ? std::optional<QString>(text) : std::nullopt)), expected);
    }

    void brandFollowsEdition()
    {
        QCOMPARE(Vertical::current(), AppVertical::medical);
        QCOMPARE(Brand::defaultPaletteId(), QStringLiteral("emerald"));
        QCOMPARE(Brand::logoAsset(), QStringLiteral("assets/logo.png"));
        const l10n::AppStringsEn en;
        QCOMPARE(Brand::name(en), en.appName());
        QCOMPARE(Brand::tagline(en), en.splashTagline());
        Vertical::setCurrent(AppVertical::dental);
        QCOMPARE(Brand::name(en), en.appNameDental());
        QCOMPARE(Brand::tagline(en), en.splashTaglineDental());
        // If both editions had the same name, the comparisons above would pass without proving
        // anything.
        QVERIFY(Brand::name(en) != en.appName());
        QCOMPARE(Brand::defaultPaletteId(), QStringLiteral("dental"));
        QCOMPARE(Brand::logoAsset(), QStringLiteral("assets/dental/logo.png"));
    }

    void applyDerivesColours()
    {
        // The colours are given by position, so their order matters. A QColor made from a plain
        // RGB number is opaque.
        const PaletteColors ocean{QColor(0x0D3B66), QColor(0x9BB8CD), QColor(0xE4EAF0), QColor(0xF2F5F8),
                                  QColor(0xF5F8FA), QColor(0xB5C4D2), QColor(0xE4EAF0), QColor(0x0D3B66),
                                  QColor(0x12314D), QColor(0x14507F)};
        const PaletteColors emerald{QColor(0x063130), QColor(0xB6AB91), QColor(0xE8E1CE), QColor(0xF5F1E8),
                                    QColor(0xF7F4EC), QColor(0xC8BFA8), QColor(0xE8E1CE), QColor(0x063130),
                                    QColor(0x063130), QColor(0x0A4A48)};
        AppColors::apply(ocean);
        QCOMPARE(AppColors::sidebarBackground, AppColors::primary);
        QCOMPARE(AppColors::waiting, AppColors::secondary);
        // The accent, made light enough to read as text on the sidebar's row ground.
        QVERIFY(utils::contrastRatio(AppColors::sidebarActiveItem, AppColors::sidebarHover) >= utils::kTextContrast);
        // An unchanged hue shows that the accent was only made lighter, not replaced by another
        // colour.
        QCOMPARE(AppColors::sidebarActiveItem.hslHue(), QColor(0x9BB8CD).hslHue());
        QCOMPARE(AppColors::onSecondary, QColor(0x0D3B66));
        QCOMPARE(AppColors::sidebarHover, QColor(0x14507F));
        // The number reads as alpha, red, green, blue: 0x1A is 26 of 255, about 10 %, over the
        // primary 0D3B66.
        QCOMPARE(AppColors::shadow.rgba(), 0x1A0D3B66u);
        // The other rows: the light text dimmed over the sidebar, of its hue, lightened to read at rest and (lighter
        // still) on the hover colour, yet dimmer than the full light text.
        const QColor dimmed = AppColors::compositeOver(AppColors::withOpacity(QColor(0xE4EAF0), 0.6), QColor(0x0D3B66));
        // Confirms that plain dimming, about (142, 164, 185) here, is too faint to read. Without
        // this the checks below could pass with no lightening done.
        QVERIFY(utils::contrastRatio(dimmed, AppColors::sidebarBackground) < 4.5);
        QVERIFY(utils::contrastRatio(AppColors::sidebarInactiveItem, AppColors::sidebarBackground) >= utils::kTextContrast);
        QVERIFY(utils::contrastRatio(AppColors::sidebarHoveredItem, AppColors::sidebarHover) >= utils::kTextContrast);
        QCOMPARE(AppColors::sidebarInactiveItem.hslHue(), dimmed.hslHue());
        QVERIFY(AppColors::sidebarInactiveItem.lightness() > dimmed.lightness());
        QVERIFY(AppColors::sidebarHoveredItem.lightness() > AppColors::sidebarInactiveItem.lightness());
        QVERIFY(AppColors::sidebarHoveredItem.lightness() < QColor(0xE4EAF0).lightness());
        // 13 % of the primary over the surface, opaque.
        QCOMPARE(AppColors::workspaceCard.alpha(), 255);
        QVERIFY(AppColors::workspaceCard != AppColors::surface);
        // 13 % of 255 is rounded to 33, leaving 222 for the surface. For red that is (13 * 33 +
        // 228 * 222) / 255 = 200 in whole numbers, and the match must be exact.
        QVERIFY(qAbs(AppColors::workspaceCard.red() - (0x0D * 33 + 0xE4 * 222) / 255) == 0);
        // The start values are the emerald palette's (the shadow and the other rows' inks included).
        AppColors::apply(emerald);
        QCOMPARE(AppColors::shadow.rgba(), 0x1A063130u);
        // Exact values, so a change in the derivation is noticed here even when the contrast
        // limits still hold.
        QCOMPARE(AppColors::sidebarInactiveItem.rgba(), 0xFF909C91u);
        QCOMPARE(AppColors::sidebarHoveredItem.rgba(), 0xFFA8B9AFu);
        QCOMPARE(AppColors::primary.rgba(), 0xFF063130u);
    }
};

ORVANE_TEST(BrandTest)
#include "brand_test.moc"
