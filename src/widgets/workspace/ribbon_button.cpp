/*
 * Paints and sizes one button in three shapes: large with the label under the icon, small with it
 * beside, and compact with the icon alone. Look and behaviour follow from m_options; the
 * constructor and setOptions store them and call applyState, which brings the enabled state,
 * focus, spinner and background in line and asks for a new size and a repaint. sizeHint, iconRect
 * and paintEvent work from the same paddings and icon size, so a change in one has to be carried
 * through the others. When large and compact are both set, compact wins.
 */
#include "widgets/workspace/ribbon_button.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"
#include "widgets/progress_ring.h"

#include <QCursor>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QToolTip>
#include <QVariantAnimation>

namespace widgets {

namespace ribbon_button_detail {

constexpr int kPadX = 8;
constexpr int kPadY = 4;
constexpr int kGap = 6;
constexpr int kSmallHeight = 28;

QColor disabled(const QColor& color)
{
    return AppColors::withOpacity(color, 0.38);
}

// A large button's label stands under its icon in two lines at most.
bool fitsTwoLines(const QFontMetrics& fm, const QString& label, int width)
{
    // Lines break between words, so one word wider than the button shows up as too much width
    // rather than too much height. With lines of 15 pixels the wrapped label may be 30 high.
    const QRect need = fm.boundingRect(QRect(0, 0, width, 4 * fm.height()), Qt::TextWordWrap | Qt::AlignHCenter, label);
    return need.height() <= 2 * fm.height() && need.width() <= width;
}

// The button widens, in steps, until its label fits them (a longer translation of "Save & end session" would
// otherwise lose its end).
int largeWidth(const QFontMetrics& fm, const QString& label)
{
    constexpr int kMaxWidth = RibbonButton::kLargeWidth * 3;
    // The 4 pixels taken off are the 2 that paintEvent leaves on each side of the label. The
    // maximum is returned untested; a label still too long there is caught by labelCut.
    for (int width = RibbonButton::kLargeWidth; width < kMaxWidth; width += 4) {
        if (fitsTwoLines(fm, label, width - 4))
            return width;
    }
    return kMaxWidth;
}

} // namespace ribbon_button_detail

RibbonButton::RibbonButton(Options options, QWidget* parent)
    : QAbstractButton(parent)
    , m_fade(new QVariantAnimation(this))
    , m_tooltipTimer(new QTimer(this))
    , m_spinner(new ProgressRing(this, 20))
{
    setAttribute(Qt::WA_Hover);
    m_fade->setDuration(200);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_background = v.value<QColor>();
        update();
    });
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(kTooltipDelayMs);
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] {
        // Qt's under-mouse mark changes only with the next mouse move: a ribbon made again or scrolled under a
        // resting pointer leaves it on a button that is no longer there, whose tip would show over another.
        if (underMouse() && isVisible() && rect().contains(mapFromGlobal(QCursor::pos())))
            QToolTip::showText(QCursor::pos(), effectiveTooltip(), this);
    });
    // The handler runs inside the click, with this button still on the stack; postedAction is the
    // wrapper that puts such work off until the event is over.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_options.onTap)
            m_options.onTap();
    });
    m_options = std::move(options);
    applyState(false);
}

void RibbonButton::setOptions(Options options)
{
    m_options = std::move(options);
    applyState(true);
}

void RibbonButton::setTabStop(bool stop)
{
    m_tabStop = stop;
    // Without a tab stop the button still takes focus by a click; skipFocus overrides both.
    // applyState sets the same policy again from m_tabStop, so new options do not lose it.
    setFocusPolicy(m_options.skipFocus ? Qt::NoFocus : m_tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

void RibbonButton::applyState(bool animate)
{
    setEnabled(static_cast<bool>(m_options.onTap));
    setFocusPolicy(m_options.skipFocus ? Qt::NoFocus : m_tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    setText(m_options.label);
    setAccessibleName(m_options.label);
    setProperty("selected", m_options.selected);
    m_spinner->setColor(AppColors::onPrimary);
    m_spinner->setFixedSize(iconSize(), iconSize());
    m_spinner->setVisible(showsSpinner());
    const QColor target = backgroundColor();
    m_fade->stop();
    if (animate && isVisible() && target != m_background) {
        // A fade cut short goes on from the colour it had reached, because m_background holds each
        // step.
        m_fade->setStartValue(m_background.isValid() ? m_background : QColor(Qt::transparent));
        m_fade->setEndValue(target);
        m_fade->start();
    } else {
        m_background = target;
    }
    updateGeometry();
    update();
}

QColor RibbonButton::contentColor() const
{
    // Filled comes before danger and danger before selected, the same order as in backgroundColor,
    // so that label and fill match.
    QColor color = AppColors::onSurface;
    if (m_options.filled)
        color = AppColors::onPrimary;
    else if (m_options.danger)
        color = theme::AppTheme::errorColor();
    else if (m_options.selected)
        color = AppColors::primary;
    return m_options.onTap ? color : ribbon_button_detail::disabled(color);
}

QColor RibbonButton::backgroundColor() const
{
    if (m_options.filled)
        return m_options.onTap ? AppColors::primary : ribbon_button_detail::disabled(AppColors::primary);
    if (m_options.danger)
        return AppColors::withOpacity(theme::AppTheme::errorColor(), 0.10);
    if (m_options.selected)
        return AppColors::withOpacity(AppColors::primary, 0.12);
    return QColor(Qt::transparent);
}

int RibbonButton::badgeCount() const
{
    // Badge and chip exclude each other by shape. On a selected button with a count of 1, a large
    // or compact one shows a badge and a small one no chip; from 2 on each shows its own. Zero
    // means nothing is drawn.
    const bool onIcon = m_options.large || m_options.compact;
    return m_options.selected && m_options.count > 0 && onIcon ? m_options.count : 0;
}

int RibbonButton::chipCount() const
{
    const bool small = !m_options.large && !m_options.compact;
    return small && m_options.selected && m_options.count > 1 ? m_options.count : 0;
}

int RibbonButton::iconSize() const
{
    return m_options.large && !m_options.compact ? 28 : 18;
}

QFont RibbonButton::labelFont() const
{
    QFont f = font();
    f.setPixelSize(theme::AppTheme::scaledPixels(12));
    // Bold text is usually wider, so selecting a small button can change its width.
    f.setBold(m_options.selected && !m_options.large);
    return f;
}

QSize RibbonButton::sizeHint() const
{
    using namespace ribbon_button_detail;
    const QFontMetrics fm(labelFont());
    if (m_options.compact)
        return { iconSize() + 2 * kPadX, kSmallHeight };
    // With lines of 15 pixels the height is 8 + 28 + 4 + 30 = 70. Two lines are reserved whether
    // or not the label needs them, so large buttons with the same font share one height.
    if (m_options.large)
        return { largeWidth(fm, m_options.label), kPadY * 2 + iconSize() + 4 + 2 * fm.height() };
    // A little room over the measured advance: shaped scripts may draw a pixel wider than measured.
    int width = kPadX * 2 + iconSize() + kGap + fm.horizontalAdvance(m_options.label) + 4;
    if (chipCount() > 0)
        width += kGap + fm.horizontalAdvance(QString::number(chipCount())) + 12;
    return { width, kSmallHeight };
}

bool RibbonButton::labelCut() const
{
    using namespace ribbon_button_detail;
    if (!m_options.large || m_options.compact)
        return false;
    // Tests the real width, since a layout may give the button less than its hint.
    return !fitsTwoLines(QFontMetrics(labelFont()), m_options.label, width() - 4);
}

QRect RibbonButton::iconRect() const
{
    using namespace ribbon_button_detail;
    const int s = iconSize();
    if (m_options.compact)
        return { (width() - s) / 2, (height() - s) / 2, s, s };
    if (m_options.large)
        return { (width() - s) / 2, kPadY, s, s };
    return QStyle::visualRect(layoutDirection(), rect(), QRect(kPadX, (height() - s) / 2, s, s));
}

void RibbonButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    m_spinner->move(iconRect().topLeft());
}

bool RibbonButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
        // One entry of the pointer can arrive as both Enter and HoverEnter; the second must not
        // start the delay again.
        if (!m_tooltipTimer->isActive())
            m_tooltipTimer->start();
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
        m_tooltipTimer->stop();
        QToolTip::hideText();
        break;
    case QEvent::ToolTip:
        return true; // shown by the button's own delay
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void RibbonButton::paintEvent(QPaintEvent*)
{
    using namespace ribbon_button_detail;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_background.alpha() > 0) {
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        p.fillPath(path, m_background);
    }
    if (hasBorder()) {
        p.setPen(QPen(AppColors::primary, 1));
        p.drawRoundedRect(box, 6, 6);
    }
    if (hasFocus() && focusPolicy() != Qt::NoFocus && m_options.filled) {
        // On its own fill the primary line would not show: a line in the label's colour inside the edge.
        p.setPen(QPen(contentColor(), 2));
        p.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
    } else if (hasFocus() && focusPolicy() != Qt::NoFocus) {
        p.setPen(QPen(AppColors::withOpacity(AppColors::primary, 0.6), 1, Qt::DashLine));
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
    }

    const QColor content = contentColor();
    const QRect icon = iconRect();
    if (!showsSpinner())
        IconProvider::paint(&p, icon, m_options.icon, content);

    p.setFont(labelFont());
    p.setPen(content);
    const QFontMetrics fm(labelFont());
    if (m_options.large && !m_options.compact) {
        const QRect labelRect(2, icon.bottom() + 4, width() - 4, height() - icon.bottom() - 4 - kPadY);
        // Two lines at most: what does not fit ends with an ellipsis.
        QString text = m_options.label;
        // Two widths are offered less one average character, as the break between words can leave
        // part of the first line empty: 100 pixels and a character of 7 give 193.
        if (labelCut())
            text = fm.elidedText(text, Qt::ElideRight, labelRect.width() * 2 - fm.averageCharWidth());
        p.drawText(labelRect, Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text);
    } else if (!m_options.compact) {
        const int start = kPadX + iconSize() + kGap;
        int chipWidth = 0;
        if (chipCount() > 0)
            chipWidth = fm.horizontalAdvance(QString::number(chipCount())) + 12;
        // Undoes the sum in sizeHint. A label of 50 and a chip of 19 give a hint of 119; here 119
        // - 32 - 8 - 25 = 54 is left, the 50 and its 4 spare. In a narrower button the label gives
        // way and the chip keeps its width.
        const int labelWidth = std::max(0, width() - start - kPadX - (chipWidth ? chipWidth + kGap : 0));
        const QRect labelRect = QStyle::visualRect(layoutDirection(), rect(), QRect(start, 0, labelWidth, height()));
        p.drawText(labelRect, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
            fm.elidedText(m_options.label, Qt::ElideRight, labelWidth));
        if (chipWidth) {
            const QRect chip = QStyle::visualRect(
                layoutDirection(), rect(), QRect(start + labelWidth + kGap, (height() - 16) / 2, chipWidth, 16));
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::primary);
            p.drawRoundedRect(chip, 8, 8);
            p.setPen(AppColors::onPrimary);
            p.drawText(chip, Qt::AlignCenter, QString::number(chipCount()));
        }
    }

    if (const int badge = badgeCount()) {
        QFont f = font();
        f.setPixelSize(theme::AppTheme::scaledPixels(10));
        f.setBold(true);
        p.setFont(f);
        const QString text = QString::number(badge);
        // At least as wide as it is high, so a narrow digit sits in a circle: 6 pixels of text
        // give 14, and 12 give 20.
        const int w = std::max(14, QFontMetrics(f).horizontalAdvance(text) + 8);
        // At the icon's top end corner.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Centres the pill on the icon's end edge; with that edge at 47 and a width of 14 it
        // starts at 40.
        const int x = rtl ? icon.left() - w / 2 : icon.right() - w / 2;
        const QRect pill(x, icon.top() - 6, w, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::primary);
        p.drawRoundedRect(pill, 7, 7);
        p.setPen(AppColors::onPrimary);
        p.drawText(pill, Qt::AlignCenter, text);
    }
}

} // namespace widgets
