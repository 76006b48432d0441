/*
 * Judges the icons of IconProvider by their alpha, without stored reference pictures. Icons are
 * rendered to images of 48 by 48 pixels; one helper counts the solid pixels to tell a drawn glyph
 * from a blank one, and another gives the share of pixels that differ, so that flipped and plain
 * drawings can be compared with some tolerance. The tests cover known and unknown names, flipping
 * for right-to-left text, and colour and dimming.
 */
#include "support/test_registry.h"
#include "widgets/icon_provider.h"

#include <QImage>
#include <QTest>

using widgets::IconProvider;

namespace {

// The device pixel ratio of 1.0 keeps the image size independent of the screen's scaling. ARGB32
// stores colour that is not multiplied by alpha, so pixels can be compared directly with a QColor.
QImage render(const QIcon& icon, int size = 48)
{
    return icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Faint antialiased edges, at alpha 128 or less, are left out of the count, and a fully
// transparent image gives 0.
int inkedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

// Share of pixels whose coverage differs clearly between two images of the same size.
double difference(const QImage& a, const QImage& b)
{
    int differing = 0;
    // The loops take their bounds from a, so b must be at least as large. Only alpha is compared:
    // two icons of the same shape in different colours count as equal.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 96 ? 1 : 0;
    // The cast forces floating division: 115 differing pixels of 2304 give about 0.0499, where
    // integer division would give 0. The image a must not be empty.
    return double(differing) / (a.width() * a.height());
}

} // namespace

class IconProviderTest : public QObject {
    Q_OBJECT
private slots:
    void namesBecomeGlyphs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("known");
        QTest::newRow("medical_services") << "medical_services" << true;
        QTest::newRow("arrow_back") << "arrow_back" << true;
        QTest::newRow("home") << "home" << true;
        QTest::newRow("sentiment_satisfied") << "sentiment_satisfied" << true;
        // Not in the font: drawn as the dental logo draws it.
        QTest::newRow("tooth") << IconProvider::kToothIcon << true;
        QTest::newRow("unknown") << "no_such_icon_here" << false;
        QTest::newRow("empty") << "" << false;
    }
    void namesBecomeGlyphs()
    {
        QFETCH(QString, name);
        QFETCH(bool, known);
        QCOMPARE(IconProvider::isKnown(name), known);
        // A known name must give more than 48 * 48 / 12 = 192 solid pixels of 2304, an unknown or
        // empty one exactly 0.
        const int ink = inkedPixels(render(IconProvider::icon(name, Qt::black)));
        // A glyph fills a good part of its square; letters of an unknown name are never drawn.
        if (known)
            QVERIFY2(ink > 48 * 48 / 12, qPrintable(QString::number(ink)));
        else
            QCOMPARE(ink, 0);
    }

    void pointingIconsFlipRightToLeft()
    {
        const QImage plain = render(IconProvider::icon(QStringLiteral("arrow_back"), Qt::black));
        const QImage mirrored = render(IconProvider::mirroredIcon(QStringLiteral("arrow_back"), Qt::black));
        // This lower bound rules out a glyph so symmetrical that the next check would pass without
        // a flip.
        QVERIFY(difference(plain, mirrored) > 0.05);
        QVERIFY(difference(plain.mirrored(true, false), mirrored) < 0.02);

        // With a direction given, icon() decides about the flip itself, so its result must match
        // mirroredIcon for right to left and the plain drawing for left to right.
        const QImage rtlBack = render(IconProvider::icon(QStringLiteral("arrow_back"), Qt::black, 24, Qt::RightToLeft));
        QVERIFY(difference(rtlBack, mirrored) < 0.02);
        const QImage ltrBack = render(IconProvider::icon(QStringLiteral("arrow_back"), Qt::black, 24, Qt::LeftToRight));
        QVERIFY(difference(ltrBack, plain) < 0.02);
        // An icon that does not point stays as drawn.
        const QImage rtlHome = render(IconProvider::icon(QStringLiteral("home"), Qt::black, 24, Qt::RightToLeft));
        QVERIFY(difference(rtlHome, render(IconProvider::icon(QStringLiteral("home"), Qt::black))) < 0.02);
        QVERIFY(IconProvider::pointsAlongText(QStringLiteral("chevron_right")));
        QVERIFY(!IconProvider::pointsAlongText(QStringLiteral("medical_services")));
    }

    void drawnInTheGivenColourAndDimmedWhenDisabled()
    {
        const QIcon icon = IconProvider::icon(QStringLiteral("home"), QColor(0x9C1C1C));
        const QImage normal = render(icon);
        const QImage disabled
            = icon.pixmap(QSize(48, 48), 1.0, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
        int maxNormal = 0;
        int maxDisabled = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                const QRgb p = normal.pixel(x, y);
                // Edge pixels that are partly covered have a lower alpha and could not equal the
                // opaque colour, so they are skipped.
                if (qAlpha(p) == 255)
                    QCOMPARE(p, QColor(0x9C1C1C).rgba());
                maxNormal = std::max(maxNormal, qAlpha(p));
                maxDisabled = std::max(maxDisabled, qAlpha(disabled.pixel(x, y)));
            }
        }
        // Reaching 255 proves that the colour comparison above ran at least once; a blank icon
        // would otherwise pass it. The disabled drawing must stay below half coverage at its
        // strongest pixel.
        QCOMPARE(maxNormal, 255);
        QVERIFY(maxDisabled < 128);
    }
};

ORVANE_TEST(IconProviderTest)
#include "icon_provider_test.moc"
