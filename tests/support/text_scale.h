#pragma once

#include "theme/app_theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>

namespace testing_support {

// A test that applies the theme at some text scale: the plain theme (text scale 1), palette and font of the test
// run come back when it ends.
class TextScaleScope {
public:
    TextScaleScope()
        : m_palette(QApplication::palette())
        , m_font(QApplication::font())
    {
    }
    ~TextScaleScope()
    {
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
        qApp->setStyleSheet(QString());
        QApplication::setPalette(m_palette);
        QApplication::setFont(m_font);
    }
    TextScaleScope(const TextScaleScope&) = delete;
    TextScaleScope& operator=(const TextScaleScope&) = delete;

    static void apply(double scale) { theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en"), scale)); }

private:
    QPalette m_palette;
    QFont m_font;
};

} // namespace testing_support
