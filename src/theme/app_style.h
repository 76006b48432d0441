#pragma once

#include <QProxyStyle>

namespace theme {

// Fusion with the theme's own touches: the small arrows of menus and headers are Material glyphs in the text
// colour, check boxes and radio buttons are touch-sized, and combo and spin boxes are drawn here as filled fields
// with their buttons at the trailing end (the style-sheet layer would place a combo box's text on the wrong side
// in right-to-left layouts, and draws spin-box buttons poorly). They follow the same "error" property as other
// fields. Multi-line text fields start at the screen's reading side (widgets/field_direction.h).
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    using QProxyStyle::polish;
    void polish(QWidget* widget) override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
        const QString& text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
        const QWidget* widget = nullptr) const override;
    int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget = nullptr) const override;
};

} // namespace theme
