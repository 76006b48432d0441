/*
 * Draws icons as text: the icon's name is laid out in the icon font, whose ligatures turn it into
 * one glyph, while the tooth is a painter path of its own. The icon functions wrap name, colour
 * and mirroring in an engine, and that engine paints through IconProvider::paint whenever Qt asks
 * for a picture. Finished pixmaps are shared through QPixmapCache. IconProvider::paint asks
 * isKnown first, so a name without a glyph leaves its place empty instead of showing letters.
 */
#include "widgets/icon_provider.h"

#include "branding/app_colors.h"
#include "theme/app_fonts.h"

#include <QFont>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QSet>
#include <QTextLayout>

namespace widgets {
namespace {

// The fonts are registered before the family name is asked for, so no caller has to do it earlier.
// Qt refuses a pixel size of zero or less, hence the lower limit of 1.
QFont iconFont(int pixelSize)
{
    theme::AppFonts::registerAll();
    QFont font(theme::AppFonts::iconFamily());
    font.setPixelSize(std::max(1, pixelSize));
    // Never borrow letters from another font: an icon either comes from this font or is not drawn.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferAntialias));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Holds what is needed to draw the icon again at whatever size and scale is asked for; no picture
// is kept in the engine itself.
class MaterialIconEngine final : public QIconEngine {
public:
    MaterialIconEngine(QString name, QColor color, bool mirrored)
        : m_name(std::move(name))
        , m_color(std::move(color))
        , m_mirrored(mirrored)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        IconProvider::paint(painter, rect, m_name, colorFor(mode), m_mirrored);
    }

    // This call brings no scale, so the application's device pixel ratio is used, or 1 while there
    // is no application object.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, qApp ? qApp->devicePixelRatio() : 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const QColor color = colorFor(mode);
        // The key has to name everything that changes the picture, or two different icons would
        // share one cache entry. The disabled mode is in it through the colour, written with its
        // alpha; the state is left out because painting ignores it.
        const QString key = QStringLiteral("mi:%1:%2:%3x%4@%5:%6")
                                .arg(m_name, color.name(QColor::HexArgb))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(scale)
                                .arg(m_mirrored ? 1 : 0);
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        // The size is taken as logical: 24x24 at scale 1.5 gives 36x36 real pixels marked with
        // ratio 1.5, so the painter below still works in 24x24 units.
        pixmap = QPixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined until it is filled.
        pixmap.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is shared with the cache.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    // Icons are square, so the smaller side decides: 24x16 asked for gives 16x16.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return QSize(side, side);
    }

    QIconEngine* clone() const override { return new MaterialIconEngine(m_name, m_color, m_mirrored); }
    QString key() const override { return QStringLiteral("MaterialIconEngine"); }
    QString iconName() override { return m_name; }

private:
    // A disabled icon keeps 38 % of its own alpha, so a colour that is half transparent goes from
    // 0.5 to 0.19. The other modes use the colour unchanged.
    QColor colorFor(QIcon::Mode mode) const
    {
        const QColor base = m_color.isValid() ? m_color : AppColors::onSurface;
        return mode == QIcon::Disabled ? AppColors::withOpacity(base, base.alphaF() * 0.38) : base;
    }

    QString m_name;
    QColor m_color;
    bool m_mirrored;
};

QIcon makeIcon(const QString& name, const QColor& color, int size, bool mirrored)
{
    // The QIcon takes ownership of the engine. A colour that was not given is settled here, so the
    // icon keeps it from then on.
    QIcon icon(new MaterialIconEngine(name, color.isValid() ? color : AppColors::onSurface, mirrored));
    // Asking once for the usual size lets widgets that query available sizes see a sensible one.
    icon.actualSize(QSize(size, size));
    return icon;
}

} // namespace

QIcon IconProvider::icon(const QString& name, const QColor& color, int size)
{
    return makeIcon(name, color, size, false);
}

QIcon IconProvider::mirroredIcon(const QString& name, const QColor& color, int size)
{
    return makeIcon(name, color, size, true);
}

QIcon IconProvider::icon(const QString& name, const QColor& color, int size, Qt::LayoutDirection direction)
{
    return makeIcon(name, color, size, direction == Qt::RightToLeft && pointsAlongText(name));
}

// Names are matched whole: a variant of a listed icon is mirrored only if it has its own entry
// here.
bool IconProvider::pointsAlongText(const QString& name)
{
    // The icons whose meaning is a direction along the line of text ("back", "next", "send").
    static const QSet<QString> pointing {
        QStringLiteral("arrow_back"),
        QStringLiteral("arrow_forward"),
        QStringLiteral("arrow_back_ios"),
        QStringLiteral("arrow_forward_ios"),
        QStringLiteral("arrow_back_ios_new"),
        QStringLiteral("arrow_right_alt"),
        QStringLiteral("arrow_left"),
        QStringLiteral("arrow_right"),
        QStringLiteral("chevron_left"),
        QStringLiteral("chevron_right"),
        QStringLiteral("navigate_before"),
        QStringLiteral("navigate_next"),
        QStringLiteral("keyboard_arrow_left"),
        QStringLiteral("keyboard_arrow_right"),
        QStringLiteral("first_page"),
        QStringLiteral("last_page"),
        QStringLiteral("keyboard_backspace"),
        QStringLiteral("keyboard_tab"),
        QStringLiteral("send"),
        QStringLiteral("reply"),
        QStringLiteral("forward"),
        QStringLiteral("undo"),
        QStringLiteral("redo"),
        QStringLiteral("login"),
        QStringLiteral("logout"),
        QStringLiteral("exit_to_app"),
        QStringLiteral("open_in_new"),
        QStringLiteral("trending_flat"),
        QStringLiteral("format_indent_increase"),
        QStringLiteral("format_indent_decrease"),
        QStringLiteral("list"),
        QStringLiteral("notes"),
        QStringLiteral("subject"),
        QStringLiteral("short_text"),
        QStringLiteral("sort"),
        QStringLiteral("menu_open"),
        QStringLiteral("toc"),
        QStringLiteral("read_more"),
    };
    return pointing.contains(name);
}

bool IconProvider::isKnown(const QString& name)
{
    if (name == QLatin1String(kToothIcon))
        return true;
    // Answers are kept for the life of the process, unknown names too, because laying out text for
    // each paint would be slow.
    static QHash<QString, bool> known;
    const auto found = known.constFind(name);
    if (found != known.constEnd())
        return *found;
    bool single = false;
    if (!name.isEmpty()) {
        // The size does not matter for the answer; only the number of glyphs is counted. A
        // four-letter name that comes out as one glyph is known, one that comes out as four is
        // not.
        QTextLayout layout(name, iconFont(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        qsizetype glyphs = 0;
        // A layout may split its line into several runs, so the glyphs of all of them are added
        // up.
        for (const QGlyphRun& run : runs)
            glyphs += run.glyphIndexes().size();
        // A ligature leaves one glyph where the name has several letters.
        single = glyphs == 1 && name.size() > 1;
    }
    known.insert(name, single);
    return single;
}

// The path is built once, on the first call; after that each call only sets the painter's
// transform and colour.
void IconProvider::paintTooth(QPainter* painter, const QRectF& rect, const QColor& color)
{
    // The crown and two roots of assets/src/dental_logo.svg, on its 512-unit grid (the tooth spans 104..408
    // across and 128..416 down), scaled into rect with a little room like the font's glyphs.
    static const QPainterPath tooth = [] {
        QPainterPath path(QPointF(176, 128));
        path.cubicTo(128, 128, 104, 168, 112, 216);
        path.cubicTo(120, 264, 144, 288, 152, 336);
        path.cubicTo(160, 392, 172, 416, 196, 416);
        path.cubicTo(224, 416, 224, 352, 256, 352);
        path.cubicTo(288, 352, 288, 416, 316, 416);
        path.cubicTo(340, 416, 352, 392, 360, 336);
        path.cubicTo(368, 288, 392, 264, 400, 216);
        path.cubicTo(408, 168, 384, 128, 336, 128);
        path.cubicTo(304, 128, 288, 148, 256, 148);
        path.cubicTo(224, 148, 208, 128, 176, 128);
        path.closeSubpath();
        return path;
    }();
    if (!painter || rect.isEmpty())
        return;
    // 296 units is the tooth's larger side; the glyphs of the font fill about 84 % of their square.
    const qreal scale = std::min(rect.width(), rect.height()) * 0.84 / 296.0;
    // For a 24-pixel square the scale is 24 * 0.84 / 296, about 0.068, which makes the tooth about
    // 20 pixels tall or wide at most.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Read these from the last to the first: the tooth's middle, (104 + 408) / 2 = 256 and (128 +
    // 416) / 2 = 272, goes to the origin, is scaled there and then moved to the middle of rect.
    painter->translate(rect.center());
    painter->scale(scale, scale);
    painter->translate(-256, -272);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawPath(tooth);
    painter->restore();
}

void IconProvider::paint(QPainter* painter, const QRect& rect, const QString& name, const QColor& color, bool mirrored)
{
    if (!painter || rect.isEmpty() || !isKnown(name))
        return;
    const int side = std::min(rect.width(), rect.height());
    // The largest square centred in rect: one 40 wide and 24 high gives side 24, starting 8 from
    // the left.
    const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    // isKnown accepts the tooth without asking the font, so it has to be drawn before the text
    // path below.
    if (name == QLatin1String(kToothIcon)) {
        paintTooth(painter, square, color.isValid() ? color : AppColors::onSurface);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(iconFont(side));
    painter->setPen(color.isValid() ? color : AppColors::onSurface);
    painter->setLayoutDirection(Qt::LeftToRight);
    if (mirrored) {
        // Flips about the square's own middle, so the glyph stays in place: with x 8 and width 24
        // the shift is 40, and the edges 8 and 32 change places.
        painter->translate(square.x() * 2 + square.width(), 0);
        painter->scale(-1, 1);
    }
    painter->drawText(square, Qt::AlignCenter, name);
    painter->restore();
}

} // namespace widgets
