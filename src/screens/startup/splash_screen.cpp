/*
 * Paints a timed opening animation and then calls a finished callback once. A 16 ms timer requests
 * repaints; each paint reads the elapsed time, asks frameAt for the values of that moment and
 * draws from them, so late or skipped ticks affect smoothness but not timing. The tick that finds
 * the full duration reached stops the timer before it runs the callback. Layers are painted from
 * back to front, so the order of the drawing blocks matters.
 */
#include "screens/startup/splash_screen.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "l10n/locale_provider.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>
#include <QtMath>
#include <algorithm>

namespace screens {
namespace {

// Fraction of a stage that has passed, held at 0 before its start and at 1 after its end. With
// start 800 and duration 800, ms 1200 gives 0.5. The duration must not be zero.
double progress(qint64 ms, qint64 start, qint64 duration)
{
    return std::clamp(double(ms - start) / double(duration), 0.0, 1.0);
}

double eased(QEasingCurve::Type type, double t)
{
    return QEasingCurve(type).valueForProgress(t);
}

// Takes an absolute amount off the HSL lightness: 0.3 turns a lightness of 0.5 into 0.2, and a
// colour darker than the amount ends at black.
QColor darken(const QColor& color, double amount)
{
    QColor hsl = color.toHsl();
    const double lightness = std::clamp(hsl.lightnessF() - amount, 0.0, 1.0);
    hsl.setHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, hsl.alphaF());
    return hsl.toRgb();
}

// Mixes red, green and blue only, so the result is opaque whatever the alpha of the inputs. A t of
// 0 gives a, and 1 gives b.
QColor lerp(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

QColor alpha(QColor c, double a)
{
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

// Start times of the controllers.
constexpr qint64 kLogoStart = 300;
constexpr qint64 kTitleStart = 800;
constexpr qint64 kTaglineStart = 1200;
constexpr qint64 kFadeStart = 3000;

} // namespace

SplashScreen::Frame SplashScreen::frameAt(qint64 ms)
{
    Frame f;
    f.bgFade = eased(QEasingCurve::OutQuad, progress(ms, 0, 1800));
    const double logo = progress(ms, kLogoStart, 1000);
    // OutElastic overshoots 1 before it settles, so the logo briefly grows past its final size.
    f.logoScale = eased(QEasingCurve::OutElastic, logo);
    // Dividing by 0.4 completes the fade in the first 40 percent of the scaling stage, at 700 ms,
    // while the scaling runs on to 1300 ms.
    f.logoOpacity = eased(QEasingCurve::InQuad, std::min(1.0, logo / 0.4));
    const double title = progress(ms, kTitleStart, 800);
    // Measured in heights of the title line: it starts 0.6 of a line too low and reaches its place
    // at 1600 ms.
    f.titleSlide = 0.6 * (1.0 - eased(QEasingCurve::OutCubic, title));
    f.titleOpacity = eased(QEasingCurve::InQuad, std::min(1.0, title / 0.6));
    f.taglineOpacity = eased(QEasingCurve::InQuad, progress(ms, kTaglineStart, 800));
    // Before the logo starts, the defaults in Frame stand, which also keeps the remainders below
    // from being negative. The pulse repeats every 2 seconds: at ms 1300 it is 0.5, giving scale
    // 1.0 and the peak opacity of 0.5.
    if (ms >= kLogoStart) {
        const double pulse = double((ms - kLogoStart) % 2000) / 2000.0;
        f.pulseScale = 0.85 + 0.3 * eased(QEasingCurve::InOutQuad, pulse);
        f.pulseOpacity = pulse < 0.5 ? pulse : 1.0 - pulse; // 0 → 0.5 → 0
        f.particle = double((ms - kLogoStart) % 4000) / 4000.0;
    }
    // The fade runs from 3000 to 3600 ms and so ends exactly at kDurationMs, when the callback is
    // due. Changing one of these times means changing the others.
    f.fadeOut = 1.0 - eased(QEasingCurve::InCubic, progress(ms, kFadeStart, 600));
    f.dots = double(ms % 1200) / 1200.0;
    return f;
}

SplashScreen::SplashScreen(const l10n::LocaleProvider& locale, std::function<void()> onFinished, QWidget* parent)
    : QWidget(parent), m_locale(locale), m_onFinished(std::move(onFinished)), m_ticker(new QTimer(this))
{
    setObjectName(QStringLiteral("splashScreen"));
    m_logo.load(QStringLiteral(":/") + Brand::logoAsset());
    m_clock.start();
    m_ticker->setInterval(16);
    connect(m_ticker, &QTimer::timeout, this, [this] {
        update();
        if (!m_finished && m_clock.elapsed() >= kDurationMs) {
            // Flag and timer are settled before the callback, so an event loop nested inside it
            // cannot finish the splash twice. Nothing in this handler touches the splash after the
            // callback.
            m_finished = true;
            m_ticker->stop();
            if (m_onFinished)
                m_onFinished();
        }
    });
    m_ticker->start();
    connect(&m_locale, &l10n::LocaleProvider::changed, this, qOverload<>(&QWidget::update));
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    const Frame f = frameAt(m_clock.elapsed());
    const l10n::AppStrings& s = m_locale.strings();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // QPainter::setOpacity replaces the previous value and does not multiply it, so the later
    // calls each include fadeOut again.
    p.setOpacity(f.fadeOut);
    const QColor primary = AppColors::primary;
    const QColor on = AppColors::onPrimary;

    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, lerp(darken(primary, 0.3), primary, f.bgFade));
    gradient.setColorAt(1, lerp(darken(primary, 0.5), darken(primary, 0.15), f.bgFade));
    p.fillRect(rect(), gradient);

    // Particles from a fixed seed, so every run draws the same field.
    QRandomGenerator random(42);
    for (int i = 0; i < 12; ++i) {
        // The generator is seeded anew in each paint and gives four numbers per particle, so
        // adding or dropping a draw changes the field for the particles that follow.
        const double x = random.generateDouble(), y = random.generateDouble();
        const double speed = 0.3 + 0.7 * random.generateDouble();
        const double size = 2 + 4 * random.generateDouble();
        const double t = std::fmod(f.particle * speed, 1.0);
        const double opacity = std::clamp(std::sin(M_PI * t) * 0.3 * f.bgFade, 0.0, 1.0);
        const double left = (x + 0.05 * std::sin(2 * M_PI * t + i)) * width();
        // Wraps the upward drift into the range from 0 up to 1. std::fmod keeps the sign, hence
        // the added 1 and the second call: y 0.1 with t 0.5 gives -0.05, which becomes 0.95, near
        // the bottom.
        const double top = std::fmod(std::fmod(y - 0.3 * t, 1.0) + 1.0, 1.0) * height();
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(on, opacity));
        p.drawEllipse(QRectF(left, top, size, size));
    }
    // Corner rings.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(alpha(on, 0.08 * f.bgFade), 1.5));
    p.drawEllipse(QRectF(-100, -100, 200, 200));
    p.drawEllipse(QRectF(width() - 130, height() - 130, 260, 260));

    const QPointF centre(width() / 2.0, height() / 2.0 - 60);
    // Pulsing ring and the logo circle.
    p.save();
    p.translate(centre);
    p.scale(f.pulseScale, f.pulseScale);
    p.setPen(QPen(alpha(on, f.pulseOpacity), 2.5));
    p.drawEllipse(QRectF(-80, -80, 160, 160));
    p.restore();
    p.save();
    p.translate(centre);
    // A negative factor would draw the logo mirrored, so the scale stops at zero.
    p.scale(std::max(0.0, f.logoScale), std::max(0.0, f.logoScale));
    p.setOpacity(f.fadeOut * f.logoOpacity);
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(on, 0.15));
    p.drawEllipse(QRectF(-60, -60, 120, 120));
    if (!m_logo.isNull()) {
        QPainterPath clip;
        clip.addEllipse(QRectF(-60, -60, 120, 120));
        p.setClipPath(clip);
        p.drawPixmap(QRectF(-60, -60, 120, 120), m_logo, m_logo.rect());
    }
    p.restore();

    // Product name, tagline, dots.
    QFont nameFont = font();
    nameFont.setPixelSize(42);
    nameFont.setBold(true);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    const QFontMetrics nameMetrics(nameFont);
    const double nameTop = centre.y() + 60 + 32 + f.titleSlide * nameMetrics.height();
    p.setFont(nameFont);
    p.setOpacity(f.fadeOut * f.titleOpacity);
    p.setPen(on);
    p.drawText(QRectF(0, nameTop, width(), nameMetrics.height()), Qt::AlignCenter, Brand::name(s));

    QFont tagFont = font();
    tagFont.setPixelSize(15);
    tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    // Leaves out titleSlide, so the tagline and the dots below it stay still while the name slides
    // up.
    const double tagTop = centre.y() + 60 + 32 + nameMetrics.height() + 12;
    p.setFont(tagFont);
    p.setOpacity(f.fadeOut * f.taglineOpacity);
    p.setPen(alpha(on, 0.7));
    p.drawText(QRectF(0, tagTop, width(), QFontMetrics(tagFont).height()), Qt::AlignCenter, Brand::tagline(s));

    const double dotsTop = tagTop + QFontMetrics(tagFont).height() + 48;
    p.setPen(Qt::NoPen);
    p.setBrush(alpha(on, 0.6));
    for (int i = 0; i < 3; ++i) {
        // Each dot trails the one before by a fifth of the cycle, and the added 1 keeps the
        // remainder positive. With dots at 0.1, the third dot gets 0.1 - 0.4 + 1 = 0.7, a scale of
        // about 0.9.
        const double c = std::clamp(std::fmod(f.dots - 0.2 * i + 1.0, 1.0), 0.0, 1.0);
        const double scale = 0.5 + 0.5 * std::sin(M_PI * c);
        const QPointF dot(width() / 2.0 + (i - 1) * 16, dotsTop + 4);
        p.drawEllipse(dot, 4 * scale, 4 * scale);
    }

    // Powered-by line at the bottom.
    QFont smallFont = font();
    smallFont.setPixelSize(11);
    smallFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const QFontMetrics smallMetrics(smallFont);
    const double bottom = height() - 32;
    p.setBrush(alpha(on, 0.2));
    p.drawRect(QRectF(width() / 2.0 - 20, bottom - smallMetrics.height() - 13, 40, 1));
    p.setFont(smallFont);
    p.setPen(alpha(on, 0.4));
    p.drawText(QRectF(0, bottom - smallMetrics.height(), width(), smallMetrics.height()), Qt::AlignCenter,
               s.poweredByHalvex());
}

} // namespace screens
