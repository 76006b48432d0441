#include "theme/app_theme.h"

#include "branding/app_colors.h"
#include "theme/app_fonts.h"
#include "theme/app_style.h"

#include <QApplication>
#include <QPointer>
#include <QStyle>
#include <QWidget>
#include <cmath>

namespace theme {
namespace {

QString css(const QColor& color)
{
    return color.name(color.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QColor tint(const QColor& color, double opacity)
{
    return AppColors::withOpacity(color, opacity);
}

// The colour of a surface under a translucent layer of another colour (hover and pressed states).
QColor overlay(const QColor& base, const QColor& layer, double opacity)
{
    return AppColors::compositeOver(AppColors::withOpacity(layer, opacity), base);
}

// How much of the text colour hints keep: enough to read at 4.5:1 on the page and on its cards. Captions are
// secondary text (AppColors::mutedText).
constexpr double kHintInk = 0.75;

} // namespace

bool AppTheme::usesArabicScript(const QString& languageCode)
{
    return languageCode == QLatin1String("ar") || languageCode == QLatin1String("ku")
        || languageCode == QLatin1String("ckb");
}

QString AppTheme::fontFamilyFor(const QString& languageCode)
{
    return usesArabicScript(languageCode) ? AppFonts::arabicFamily() : AppFonts::latinFamily();
}

int AppTheme::textPixelSize(TextStyle style, double textScale)
{
    int base = 14;
    switch (style) {
    case TextStyle::Caption:
        base = 12;
        break;
    case TextStyle::Body:
        base = 14;
        break;
    case TextStyle::Subtitle:
        base = 16;
        break;
    case TextStyle::Input:
        base = 15;
        break;
    case TextStyle::Button:
        base = 15;
        break;
    case TextStyle::Title:
        base = 18;
        break;
    case TextStyle::AppBarTitle:
        base = 20;
        break;
    case TextStyle::Headline:
        base = 24;
        break;
    }
    return std::max(1, int(std::lround(base * textScale)));
}

int AppTheme::scaledPixels(double pixels)
{
    return std::max(1, int(std::lround(pixels * s_appliedScale)));
}

int AppTheme::fieldHeight(double textScale)
{
    return int(std::lround(textPixelSize(TextStyle::Input, textScale) * 1.2)) + 30;
}

ThemeData AppTheme::themeFor(const QString& languageCode, double textScale)
{
    AppFonts::registerAll();
    ThemeData theme;
    theme.languageCode = languageCode;
    theme.textScale = textScale;
    // The other family stays as the fallback, so Latin words inside Arabic text keep a matching face.
    const QString family = fontFamilyFor(languageCode);
    const QString other = usesArabicScript(languageCode) ? AppFonts::latinFamily() : AppFonts::arabicFamily();
    theme.font = QFont(family);
    theme.font.setFamilies({ family, other });
    theme.font.setPixelSize(textPixelSize(TextStyle::Body, textScale));
    theme.font.setHintingPreference(QFont::PreferNoHinting);
    theme.palette = paletteFor();
    theme.styleSheet = styleSheetFor(textScale);
    return theme;
}

void AppTheme::apply(const ThemeData& theme)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    // Fusion draws every control from the palette alone, so the same look appears on every desktop.
    // (QApplication::style() answers the style-sheet wrapper once a sheet is set, so remember our own.)
    static QPointer<AppStyle> installed;
    if (!installed) {
        installed = new AppStyle;
        QApplication::setStyle(installed);
    }
    s_appliedScale = theme.textScale;
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    application->setStyleSheet(theme.styleSheet);
}

void AppTheme::setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    if (!widget || widget->property(name) == value)
        return;
    widget->setProperty(name, value);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QPalette AppTheme::paletteFor()
{
    const QColor white(Qt::white);
    QPalette p;
    p.setColor(QPalette::Window, AppColors::surface);
    p.setColor(QPalette::WindowText, AppColors::onSurface);
    p.setColor(QPalette::Base, white);
    p.setColor(QPalette::AlternateBase, AppColors::cardBackground);
    p.setColor(QPalette::Text, AppColors::onSurface);
    p.setColor(QPalette::PlaceholderText, tint(AppColors::onSurface, 0.5));
    p.setColor(QPalette::Button, AppColors::cardBackground);
    p.setColor(QPalette::ButtonText, AppColors::primary);
    p.setColor(QPalette::BrightText, white);
    p.setColor(QPalette::Highlight, AppColors::primary);
    p.setColor(QPalette::HighlightedText, AppColors::onPrimary);
    p.setColor(QPalette::Link, AppColors::primary);
    p.setColor(QPalette::LinkVisited, AppColors::primary);
    p.setColor(QPalette::ToolTipBase, AppColors::onSurface);
    p.setColor(QPalette::ToolTipText, AppColors::surface);
    p.setColor(QPalette::Light, white);
    p.setColor(QPalette::Midlight, AppColors::cardBackground);
    p.setColor(QPalette::Mid, AppColors::divider);
    p.setColor(QPalette::Dark, overlay(AppColors::divider, AppColors::onSurface, 0.2));
    p.setColor(QPalette::Shadow, tint(AppColors::primary, 0.3));
    const QColor disabledText = tint(AppColors::onSurface, 0.38);
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText })
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, tint(AppColors::onSurface, 0.12));
    return p;
}

QString AppTheme::styleSheetFor(double textScale)
{
    const auto px = [textScale](TextStyle style) { return QString::number(textPixelSize(style, textScale)) + "px"; };
    const QColor error = errorColor();
    const QColor softBorder = tint(AppColors::primary, 0.12);
    const QColor disabledFill = tint(AppColors::onSurface, 0.12);
    const QColor disabledText = tint(AppColors::onSurface, 0.38);

    QString s;
    s.reserve(9000);

    // Page background and dialogs.
    s += QStringLiteral("QMainWindow, QStackedWidget#pageStack { background: %1; }\n").arg(css(AppColors::surface));
    s += QStringLiteral("QDialog { background: %1; }\n").arg(css(AppColors::cardBackground));

    // Application bars: primary with the title at the start side; no shadow.
    s += QStringLiteral("QFrame[role=\"appBar\"] { background: %1; border: none; min-height: 56px; }\n"
                        "QFrame[role=\"appBar\"] QLabel { color: %2; background: transparent; }\n"
                        "QFrame[role=\"appBar\"] QLabel[textStyle=\"title\"] { font-size: %3; font-weight: 600; }\n"
                        "QFrame[role=\"appBar\"] QToolButton { color: %2; background: transparent; border: none;"
                        " border-radius: 20px; min-width: 40px; min-height: 40px; }\n"
                        "QFrame[role=\"appBar\"] QToolButton:hover { background: %4; }\n"
                        "QFrame[role=\"appBar\"] QToolButton:pressed { background: %5; }\n")
             .arg(css(AppColors::primary), css(AppColors::onPrimary), px(TextStyle::AppBarTitle),
                 css(tint(AppColors::onPrimary, 0.12)), css(tint(AppColors::onPrimary, 0.2)));

    // Cards: rounded, a soft border standing in for elevation 1, a slightly deeper edge below.
    s += QStringLiteral("QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-bottom-color: %3;"
                        " border-radius: 12px; margin: 8px; }\n")
             .arg(css(AppColors::cardBackground), css(softBorder), css(tint(AppColors::primary, 0.2)));

    // Type scale for labels.
    s += QStringLiteral("QLabel[textStyle=\"headline\"] { font-size: %1; font-weight: 600; }\n"
                        "QLabel[textStyle=\"title\"] { font-size: %2; font-weight: 600; }\n"
                        "QLabel[textStyle=\"subtitle\"] { font-size: %3; font-weight: 500; }\n"
                        "QLabel[textStyle=\"body\"] { font-size: %4; }\n"
                        "QLabel[textStyle=\"caption\"] { font-size: %5; color: %6; }\n"
                        "QLabel[textStyle=\"fieldLabel\"] { font-size: %5; color: %10; }\n"
                        "QLabel[textStyle=\"fieldLabel\"][focused=\"true\"] { color: %9; }\n"
                        "QLabel[textStyle=\"hint\"] { color: %7; }\n"
                        "QLabel[textStyle=\"error\"] { font-size: %5; color: %8; }\n")
             .arg(px(TextStyle::Headline), px(TextStyle::Title), px(TextStyle::Subtitle), px(TextStyle::Body),
                 px(TextStyle::Caption), css(AppColors::mutedText), css(tint(AppColors::onSurface, kHintInk)),
                 css(error), css(AppColors::primary), css(AppColors::onSurface));

    // Raised buttons: primary, at least 120 by 48, corners 6, 15-pixel semibold label.
    s += QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 6px;"
                        " min-width: 72px; min-height: 48px; padding: 0px 24px; font-size: %3; font-weight: 600; }\n"
                        "QPushButton:hover { background: %4; }\n"
                        "QPushButton:pressed { background: %5; }\n"
                        // The focus mark (kFocusRingWidth): a ring apart from the fill, the page showing between
                        // (a double border whose inner line merges with the fill), the padding giving up what the
                        // border takes so the label stays put.
                        "QPushButton:focus { outline: none; border: %8px double %1; background-clip: padding;"
                        " padding: 0px %9px; }\n"
                        "QPushButton:disabled { background: %6; color: %7; }\n")
             .arg(css(AppColors::primary), css(AppColors::onPrimary), px(TextStyle::Button),
                 css(overlay(AppColors::primary, AppColors::onPrimary, 0.08)),
                 css(overlay(AppColors::primary, AppColors::onPrimary, 0.16)), css(disabledFill), css(disabledText))
             .arg(3 * kFocusRingWidth)
             .arg(24 - 3 * kFocusRingWidth);

    // Outlined buttons: transparent with a primary border (style sheets draw whole pixels: 2 for 1.5).
    s += QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; color: %1;"
                        " border: 2px solid %1; min-width: 72px; min-height: 44px; padding: 0px 22px; }\n"
                        "QPushButton[variant=\"outlined\"]:hover { background: %2; }\n"
                        "QPushButton[variant=\"outlined\"]:pressed { background: %3; }\n"
                        // A chosen chip (a checkable outlined button) must look chosen.
                        "QPushButton[variant=\"outlined\"]:checked { background: %1; color: %6; }\n"
                        "QPushButton[variant=\"outlined\"]:focus { border-width: 4px; padding: 0px 20px; }\n"
                        // On a chosen (filled) chip a ring in the fill's colour would not show.
                        "QPushButton[variant=\"outlined\"]:checked:focus { border-color: %7; }\n"
                        "QPushButton[variant=\"outlined\"]:disabled { background: transparent; color: %4;"
                        " border-color: %5; }\n")
             .arg(css(AppColors::primary), css(tint(AppColors::primary, 0.08)), css(tint(AppColors::primary, 0.14)),
                 css(disabledText), css(disabledFill), css(AppColors::onPrimary), css(AppColors::secondary));

    // Text buttons: the label alone, in primary.
    s += QStringLiteral("QPushButton[variant=\"text\"] { background: transparent; color: %1; border: none;"
                        " min-width: 48px; min-height: 40px; padding: 0px 12px; }\n"
                        "QPushButton[variant=\"text\"]:hover { background: %2; }\n"
                        "QPushButton[variant=\"text\"]:pressed { background: %3; }\n"
                        "QPushButton[variant=\"text\"]:focus { border: 2px solid %1; padding: 0px 10px; }\n"
                        "QPushButton[variant=\"text\"]:disabled { background: transparent; color: %4; }\n")
             .arg(css(AppColors::primary), css(tint(AppColors::primary, 0.08)), css(tint(AppColors::primary, 0.14)),
                 css(disabledText));

    // Floating action buttons: secondary.
    s += QStringLiteral("QPushButton[variant=\"fab\"], QToolButton[variant=\"fab\"] { background: %1; color: %2;"
                        " border: none; border-radius: 16px; min-width: 56px; min-height: 56px; padding: 0px 16px; }\n"
                        "QPushButton[variant=\"fab\"]:hover, QToolButton[variant=\"fab\"]:hover { background: %3; }\n"
                        "QPushButton[variant=\"fab\"]:pressed, QToolButton[variant=\"fab\"]:pressed"
                        " { background: %4; }\n")
             .arg(css(AppColors::secondary), css(AppColors::onSecondary),
                 css(overlay(AppColors::secondary, AppColors::onSecondary, 0.08)),
                 css(overlay(AppColors::secondary, AppColors::onSecondary, 0.16)));

    // Flat icon buttons.
    s += QStringLiteral("QToolButton { background: transparent; color: %1; border: none; border-radius: 6px;"
                        " min-width: 40px; min-height: 40px; padding: 4px; }\n"
                        "QToolButton:hover { background: %2; }\n"
                        "QToolButton:pressed, QToolButton:checked { background: %3; }\n"
                        "QToolButton:focus { border: 2px solid %1; padding: 2px; }\n"
                        "QFrame[role=\"appBar\"] QToolButton:focus { border: 2px solid %4; }\n"
                        // The icons a field carries inside (clear, show password) keep the toolkit's own size.
                        "QLineEdit QToolButton, QLineEdit QToolButton:hover, QLineEdit QToolButton:pressed"
                        " { background: transparent; min-width: 0px; min-height: 0px; padding: 0px; }\n")
             .arg(css(AppColors::onSurface), css(tint(AppColors::primary, 0.08)), css(tint(AppColors::primary, 0.14)),
                 css(AppColors::onPrimary));

    // Input fields: filled, divider border, 2-pixel primary border with focus, red border on error.
    // The padding loses a pixel where the border gains one, so the text does not move. Single-line fields
    // get their 12-pixel inner spacing from a fixed height (text plus 12 above and below); vertical padding
    // would push the toolkit's icons inside the field out of place.
    // (Combo and spin boxes are drawn by AppStyle; a box rule here would hand them to the style-sheet layer.)
    const QStringList inputTypes { QStringLiteral("QLineEdit"), QStringLiteral("QTextEdit"),
        QStringLiteral("QPlainTextEdit") };
    const auto each = [&inputTypes](const QString& suffix) {
        QStringList parts;
        for (const QString& type : inputTypes)
            parts << type + suffix;
        return parts.join(QStringLiteral(", "));
    };
    // min-height counts the content only: the field's height less its 1-pixel border on both sides.
    const QString fieldHeight = QString::number(AppTheme::fieldHeight(textScale) - 2) + "px";
    s += QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 6px;"
                        " padding: 0px 16px; font-size: %5; selection-background-color: %6; selection-color: %7; }\n")
             .arg(each(QString()), css(AppColors::inputFill), css(AppColors::onSurface), css(AppColors::divider),
                 px(TextStyle::Input), css(AppColors::primary), css(AppColors::onPrimary));
    s += QStringLiteral("QLineEdit { min-height: %1; }\n").arg(fieldHeight);
    // The 2-pixel border of a focused field comes out of the content's height, not on top of it: a field that
    // grew with the focus pushed what lies under it and made a fitted dialog body scroll.
    s += QStringLiteral("QLineEdit:focus, QLineEdit[error=\"true\"]:focus { min-height: %1px; }\n")
             .arg(AppTheme::fieldHeight(textScale) - 4);
    s += QStringLiteral("QComboBox, QAbstractSpinBox { font-size: %1; }\n"
                        "QComboBox QLineEdit, QComboBox QLineEdit:focus, QAbstractSpinBox QLineEdit,"
                        " QAbstractSpinBox QLineEdit:focus { background: %2; border: none;"
                        " padding: 0px; min-height: 0px; }\n")
             .arg(px(TextStyle::Input), css(AppColors::inputFill));
    s += QStringLiteral("%1 { border: 2px solid %2; padding: 0px 15px; }\n")
             .arg(each(QStringLiteral(":focus")), css(AppColors::primary));
    s += QStringLiteral("%1 { border: 1px solid %2; padding: 0px 16px; }\n")
             .arg(each(QStringLiteral("[error=\"true\"]")), css(error));
    s += QStringLiteral("%1 { border: 2px solid %2; padding: 0px 15px; }\n")
             .arg(each(QStringLiteral("[error=\"true\"]:focus")), css(error));
    s += QStringLiteral("%1 { color: %2; }\n").arg(each(QStringLiteral(":disabled")), css(disabledText));
    s += QStringLiteral("QTextEdit, QPlainTextEdit { padding: 4px 8px; }\n"
                        "QTextEdit:focus, QPlainTextEdit:focus { padding: 3px 7px; }\n");
    // The visit's writing areas on the board: a light fill, no border, focused or not.
    s += QStringLiteral("QTextEdit#noteText[filled=\"true\"] { background: #F5F7FA; border: none; }\n");
    s += QStringLiteral("QComboBox QAbstractItemView { background: %1; border: 1px solid %2; padding: 4px;"
                        " selection-background-color: %3; selection-color: %4; outline: none; }\n")
             .arg(css(AppColors::cardBackground), css(AppColors::divider), css(tint(AppColors::primary, 0.12)),
                 css(AppColors::onSurface));

    // Dividers: one pixel of the divider colour, taking one pixel of space.
    s += QStringLiteral("QFrame[role=\"divider\"] { background: %1; border: none; min-height: 1px; max-height: 1px; }\n"
                        "QFrame[role=\"divider\"][orientation=\"vertical\"] { min-height: 0px; max-height: 16777215px;"
                        " min-width: 1px; max-width: 1px; }\n")
             .arg(css(AppColors::divider));

    // Lists and tables.
    s += QStringLiteral("QAbstractItemView { background: #ffffff; color: %1; border: 1px solid %2; border-radius: 8px;"
                        " alternate-background-color: %3; selection-background-color: %4; selection-color: %1;"
                        " gridline-color: %2; outline: none; }\n"
                        "QHeaderView { background: transparent; border: none; }\n"
                        "QHeaderView::section { background: %3; color: %1; border: none; border-bottom: 1px solid %2;"
                        " padding: 8px 12px; font-weight: 600; }\n"
                        "QTableCornerButton::section { background: %3; border: none; }\n")
             .arg(css(AppColors::onSurface), css(AppColors::divider), css(AppColors::cardBackground),
                 css(overlay(QColor(Qt::white), AppColors::primary, 0.12)));

    // Tabs: the chosen one underlined in primary.
    s += QStringLiteral("QTabWidget::pane { border: none; }\n"
                        "QTabBar::tab { background: transparent; color: %1; border: none;"
                        " border-bottom: 2px solid transparent; padding: 10px 16px; min-height: 24px; }\n"
                        "QTabBar::tab:selected { color: %2; border-bottom-color: %2; font-weight: 600; }\n"
                        "QTabBar::tab:hover { background: %3; }\n")
             .arg(css(tint(AppColors::onSurface, 0.7)), css(AppColors::primary), css(tint(AppColors::primary, 0.06)));

    // Menus and tool tips.
    s += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px; }\n"
                        "QMenu::item { padding: 8px 24px; border-radius: 4px; }\n"
                        "QMenu::item:selected { background: %4; }\n"
                        "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }\n"
                        "QToolTip { background: %2; color: %5; border: none; padding: 6px 8px; }\n")
             .arg(css(AppColors::cardBackground), css(AppColors::onSurface), css(AppColors::divider),
                 css(tint(AppColors::primary, 0.1)), css(AppColors::surface));

    // Slim scroll bars.
    s += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n"
                        "QScrollBar::handle { background: %1; border-radius: 3px; }\n"
                        "QScrollBar::handle:hover { background: %2; }\n"
                        "QScrollBar::handle:vertical { min-height: 32px; }\n"
                        "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n"
                        "QScrollArea { background: transparent; border: none; }\n")
             .arg(css(tint(AppColors::onSurface, 0.25)), css(tint(AppColors::onSurface, 0.4)));

    // Progress.
    s += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; max-height: 6px;"
                        " text-align: center; }\n"
                        "QProgressBar::chunk { background: %2; border-radius: 3px; }\n")
             .arg(css(tint(AppColors::primary, 0.15)), css(AppColors::primary));
    return s;
}

} // namespace theme
