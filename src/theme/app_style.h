#pragma once

#include <QProxyStyle>

namespace theme {

// Fusion with the theme's own touches: the small arrows of spin boxes, menus and headers are Material glyphs in
// the text colour, and combo boxes are drawn here as filled fields (the style-sheet layer would place their text
// on the wrong side in right-to-left layouts). The combo box follows the same "error" property as other fields.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl subControl,
        const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
        const QWidget* widget = nullptr) const override;
};

} // namespace theme
