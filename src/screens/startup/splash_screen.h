#pragma once

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QTimer;

namespace l10n {
class LocaleProvider;
}

namespace screens {

// The opening animation of the main window: 3.6 seconds in every case, then the finished callback.
// Every animation is a pure function of the time since the splash opened, so one frame timer drives all.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 3600;

    SplashScreen(const l10n::LocaleProvider& locale, std::function<void()> onFinished, QWidget* parent = nullptr);

    // The animation values at a moment (milliseconds since the splash opened).
    struct Frame {
        double bgFade = 0;
        double logoScale = 0;
        double logoOpacity = 0;
        double titleSlide = 0.6;
        double titleOpacity = 0;
        double taglineOpacity = 0;
        double pulseScale = 0.85;
        double pulseOpacity = 0;
        double particle = 0;
        double fadeOut = 1;
        double dots = 0;
    };
    static Frame frameAt(qint64 ms);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const l10n::LocaleProvider& m_locale;
    std::function<void()> m_onFinished;
    QElapsedTimer m_clock;
    QTimer* m_ticker;
    QPixmap m_logo;
    bool m_finished = false;
};

} // namespace screens
