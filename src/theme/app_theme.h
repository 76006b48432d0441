#pragma once

#include "branding/app_colors.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QWidget;

namespace theme {

// The sizes of the type scale, in logical pixels at text scale 1.0. Screens pick one with the label
// property textStyle (see AppTheme); painters ask AppTheme::textPixelSize.
enum class TextStyle { Caption, Body, Subtitle, Input, Button, Title, AppBarTitle, Headline };

// Everything the application needs to look like this theme: the style sheet, the toolkit palette and the
// application font. Built from AppColors as they are when themeFor runs.
struct ThemeData {
    QString languageCode;
    double textScale = 1.0;
    QFont font;
    QPalette palette;
    QString styleSheet;
};

// The one light theme of the application.
//
// Screens choose a style by setting a dynamic property before the widget is shown (or through
// AppTheme::setStyleProperty afterwards, which re-polishes):
//   QPushButton    variant = "outlined" | "text" | "fab"      (none: the raised primary button)
//   QToolButton    variant = "fab"                            (none: a flat icon button)
//   QFrame         card = true                                (rounded card with a soft border, margin 8)
//   QFrame         role = "appBar"                            (primary bar; its labels and tool buttons in onPrimary)
//   QFrame         role = "divider"                           (a 1-pixel line in the divider colour)
//   QLabel         textStyle = "headline" | "title" | "subtitle" | "body" | "caption" | "hint" | "error"
//   QLabel         textStyle = "fieldLabel", focused = true   (a field's label; primary while the field has focus)
//   any input      error = true                               (red border while the field holds an error)
// widgets::TextField and widgets::MessageBar set these themselves.
class AppTheme {
public:
    static constexpr QRgb kErrorColor = AppColors::kErrorInk;
    // A filled button's focus mark: a ring in the primary colour, then a gap as wide showing what lies behind the
    // button, then the fill. A light ring drawn on the fill's own edge merges with a light page and reads as no
    // mark at all; apart from the fill the ring reads against the page whatever the fill.
    static constexpr int kFocusRingWidth = 2;

    // Noto Sans Arabic for "ar", "ku" and "ckb"; Inter for every other code.
    static QString fontFamilyFor(const QString& languageCode);
    static bool usesArabicScript(const QString& languageCode);

    // The theme of the current AppColors, with every text size multiplied by textScale.
    static ThemeData themeFor(const QString& languageCode, double textScale = 1.0);

    // Makes the theme the application's: style, palette, font and style sheet; remembers its text scale.
    static void apply(const ThemeData& theme);

    // The pixel size of a text style under the last applied text scale (1.0 before any).
    static int textPixelSize(TextStyle style) { return textPixelSize(style, s_appliedScale); }
    static int textPixelSize(TextStyle style, double textScale);

    // A size given in pixels for text scale 1.0 (a widget's own small or large type), under the applied scale.
    static int scaledPixels(double pixels);

    // The outer height of a single-line input field: a line of input text, 12 above and below and the border.
    static int fieldHeight(double textScale);
    static int fieldHeight() { return fieldHeight(s_appliedScale); }

    // Sets a style property on a widget that is already shown and makes the style sheet see the change.
    static void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

    static QColor errorColor() { return QColor::fromRgba(kErrorColor); }

private:
    static inline double s_appliedScale = 1.0;
    static QString styleSheetFor(double textScale);
    static QPalette paletteFor();
};

} // namespace theme
