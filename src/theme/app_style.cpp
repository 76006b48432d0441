#include "theme/app_style.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "utils/reading_order.h"
#include "widgets/enter_presses_button.h"
#include "widgets/field_direction.h"
#include "widgets/icon_provider.h"
#include "widgets/focus_ring.h"
#include "widgets/scroll_frame_focus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPaintDevice>
#include <QPainter>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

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

void AppStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    widgets::followFieldDirection(widget);
    widgets::keepScrollFrameOutOfTabOrder(widget);
    widgets::letEnterPressButton(widget);
    widgets::showFocusRing(widget);
}

void AppStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // A check box or radio button reached with Tab: a frame in the primary colour around its label. The base
    // style's mark is a faint tint a person at the keys cannot find.
    if (element == PE_FrameFocusRect && option && painter
        && (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget))) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(AppColors::primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 3, 3);
        painter->restore();
        return;
    }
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

void AppStyle::drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
    const QString& text, QPalette::ColorRole textRole) const
{
    // Buttons (and the other controls whose label the style draws) paint with the application's direction, not
    // their own: a right-to-left button would lay "إرسال عبر WhatsApp" out left to right. A text in Arabic
    // script takes the direction of the widget it is drawn on; where it stands in the rectangle stays as the
    // caller placed it. A text with Latin letters and none in Arabic script (an amount "0 IQD", a Latin name)
    // reads left to right wherever it stands: laid out right to left it would show "IQD 0". One without
    // letters at all ("16/12/2026  ▾") follows the widget.
    const QPaintDevice* device = painter ? painter->device() : nullptr;
    const auto* widget
        = device && device->devType() == QInternal::Widget ? static_cast<const QWidget*>(device) : nullptr;
    const bool forced = flags & (Qt::TextForceLeftToRight | Qt::TextForceRightToLeft);
    if (!widget || forced || widget->layoutDirection() == painter->layoutDirection() || utils::readsLeftToRight(text)) {
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        return;
    }
    int placed = flags;
    if (!(placed & Qt::AlignAbsolute)) {
        if (painter->layoutDirection() == Qt::RightToLeft && (placed & (Qt::AlignLeft | Qt::AlignRight)))
            placed ^= Qt::AlignLeft | Qt::AlignRight;
        placed |= Qt::AlignAbsolute;
    }
    painter->save();
    painter->setLayoutDirection(widget->layoutDirection());
    QProxyStyle::drawItemText(painter, rect, placed, palette, enabled, text, textRole);
    painter->restore();
}

void AppStyle::drawControl(
    ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    // A combo box's popup draws its items as menu items with an option and a painter that keep the default
    // left-to-right direction: in a right-to-left screen they would stand against the wrong edge.
    const auto* item = element == CE_MenuItem ? qstyleoption_cast<const QStyleOptionMenuItem*>(option) : nullptr;
    if (item && painter && qobject_cast<const QComboBox*>(widget) && item->direction != widget->layoutDirection()) {
        QStyleOptionMenuItem mirrored(*item);
        mirrored.direction = widget->layoutDirection();
        painter->save();
        painter->setLayoutDirection(mirrored.direction);
        QProxyStyle::drawControl(element, &mirrored, painter, widget);
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void AppStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    if ((control != CC_ComboBox && control != CC_SpinBox) || !option || !painter) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool focused = option->state & State_HasFocus;
    const bool error = widget && widget->property("error").toBool();
    const QColor border = error ? AppTheme::errorColor() : focused ? AppColors::primary : AppColors::divider;
    const qreal width = focused ? 2.0 : 1.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(enabled ? border : AppColors::withOpacity(AppColors::divider, 0.6), width));
    painter->setBrush(AppColors::inputFill);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(width / 2, width / 2, -width / 2, -width / 2), 6, 6);
    painter->restore();
    const QColor color = textColor(*option);
    if (control == CC_ComboBox) {
        const QRect arrow = subControlRect(CC_ComboBox, option, SC_ComboBoxArrow, widget);
        widgets::IconProvider::paint(painter, arrow, QStringLiteral("expand_more"), color);
        return;
    }
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    if (!spin || spin->buttonSymbols == QAbstractSpinBox::NoButtons)
        return;
    const auto stepColor = [&](QAbstractSpinBox::StepEnabledFlag step) {
        return spin->stepEnabled & step ? color : AppColors::withOpacity(color, 0.38);
    };
    widgets::IconProvider::paint(painter, subControlRect(CC_SpinBox, option, SC_SpinBoxUp, widget),
        QStringLiteral("expand_less"), stepColor(QAbstractSpinBox::StepUpEnabled));
    widgets::IconProvider::paint(painter, subControlRect(CC_SpinBox, option, SC_SpinBoxDown, widget),
        QStringLiteral("expand_more"), stepColor(QAbstractSpinBox::StepDownEnabled));
}

QRect AppStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl subControl, const QWidget* widget) const
{
    if ((control != CC_ComboBox && control != CC_SpinBox) || !option)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    // Both are fields with their buttons at the trailing end: an arrow for a combo box, two steps for a spin box.
    const QRect r = option->rect;
    const int buttonSide = std::min(kArrowWidth, r.height());
    const int buttonLeft = r.right() - kFieldPadding / 2 - buttonSide + 1;
    const bool spinButtons = control == CC_SpinBox && qstyleoption_cast<const QStyleOptionSpinBox*>(option)
        && qstyleoption_cast<const QStyleOptionSpinBox*>(option)->buttonSymbols != QAbstractSpinBox::NoButtons;
    const int editEnd = control == CC_ComboBox || spinButtons ? kFieldPadding / 2 + buttonSide + 4 : kFieldPadding;
    // Sub-control values repeat between kinds of control, so each kind is asked on its own.
    QRect rect;
    if (control == CC_ComboBox) {
        if (subControl == SC_ComboBoxArrow)
            rect = QRect(buttonLeft, r.top() + (r.height() - buttonSide) / 2, buttonSide, buttonSide);
        else if (subControl == SC_ComboBoxEditField)
            rect = r.adjusted(kFieldPadding, 2, -editEnd, -2);
        else if (subControl == SC_ComboBoxFrame || subControl == SC_ComboBoxListBoxPopup)
            return r;
    } else {
        if (subControl == SC_SpinBoxUp)
            rect = QRect(buttonLeft, r.top() + r.height() / 2 - buttonSide * 3 / 4, buttonSide, buttonSide * 3 / 4);
        else if (subControl == SC_SpinBoxDown)
            rect = QRect(buttonLeft, r.top() + r.height() / 2, buttonSide, buttonSide * 3 / 4);
        else if (subControl == SC_SpinBoxEditField)
            rect = r.adjusted(kFieldPadding, 2, -editEnd, -2);
        else if (subControl == SC_SpinBoxFrame)
            return r;
    }
    if (rect.isNull())
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    return visualRect(option->direction, r, rect);
}

QSize AppStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    if (type != CT_ComboBox && type != CT_SpinBox)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    // As tall as the other single-line fields.
    return QSize(size.width() + kFieldPadding + kFieldPadding / 2 + kArrowWidth + 4,
        std::max(size.height() + 4, AppTheme::fieldHeight()));
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    // Check boxes and radio buttons big enough to hit at the desk.
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 18;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return 8;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace theme
