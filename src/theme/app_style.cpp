#include "theme/app_style.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace theme {
namespace {

constexpr int kFieldPadding = 16; // across, as in the other input fields
constexpr int kArrowWidth = 24;

QString arrowGlyph(QStyle::PrimitiveElement element)
{
    switch (element) {
    case QStyle::PE_IndicatorArrowDown:
        return QStringLiteral("expand_more");
    case QStyle::PE_IndicatorArrowUp:
        return QStringLiteral("expand_less");
    case QStyle::PE_IndicatorArrowLeft:
        return QStringLiteral("chevron_left");
    case QStyle::PE_IndicatorArrowRight:
        return QStringLiteral("chevron_right");
    default:
        return QString();
    }
}

QColor textColor(const QStyleOption& option)
{
    return option.palette.color(
        option.state & QStyle::State_Enabled ? QPalette::Active : QPalette::Disabled, QPalette::Text);
}

} // namespace

AppStyle::AppStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("orvane"));
}

void AppStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const QString glyph = arrowGlyph(element);
    if (glyph.isEmpty() || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The glyph's arrow fills about half of its square; draw it large enough to read in a small indicator.
    const int side = std::max(16, std::min(option->rect.width(), option->rect.height()) * 3 / 2);
    QRect square(0, 0, side, side);
    square.moveCenter(option->rect.center());
    widgets::IconProvider::paint(painter, square, glyph, textColor(*option));
}

void AppStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || !combo || !painter) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool enabled = combo->state & State_Enabled;
    const bool focused = combo->state & State_HasFocus;
    const bool error = widget && widget->property("error").toBool();
    const QColor border = error ? AppTheme::errorColor() : focused ? AppColors::primary : AppColors::divider;
    const qreal width = focused ? 2.0 : 1.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(enabled ? border : AppColors::withOpacity(AppColors::divider, 0.6), width));
    painter->setBrush(AppColors::inputFill);
    painter->drawRoundedRect(QRectF(combo->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2), 6, 6);
    painter->restore();
    const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
    widgets::IconProvider::paint(painter, arrow, QStringLiteral("expand_more"), textColor(*combo));
}

QRect AppStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl subControl, const QWidget* widget) const
{
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control != CC_ComboBox || !combo)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect r = combo->rect;
    const int arrowSide = std::min(kArrowWidth, r.height());
    QRect rect;
    switch (subControl) {
    case SC_ComboBoxArrow:
        rect = QRect(r.right() - kFieldPadding / 2 - arrowSide + 1, r.top() + (r.height() - arrowSide) / 2, arrowSide,
            arrowSide);
        break;
    case SC_ComboBoxEditField:
        rect = r.adjusted(kFieldPadding, 2, -(kFieldPadding / 2 + arrowSide + 4), -2);
        break;
    case SC_ComboBoxListBoxPopup:
    case SC_ComboBoxFrame:
        return r;
    default:
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
    return visualRect(combo->direction, r, rect);
}

QSize AppStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    if (type != CT_ComboBox)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    // As tall as the other single-line fields.
    return QSize(size.width() + kFieldPadding + kFieldPadding / 2 + kArrowWidth + 4,
        std::max(size.height() + 4, AppTheme::fieldHeight()));
}

} // namespace theme
