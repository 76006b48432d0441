#include "widgets/desk/queue_toolbar.h"

#include "widgets/tab_order.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/desk/desk_widget_slot.h"
#include "widgets/directional_menu.h"
#include "widgets/icon_provider.h"
#include "widgets/reading_direction.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

namespace widgets::desk {

namespace {

struct ToolbarButtonMetrics {
    int minWidth;
    int maxWidth;
    int iconSize;
    double labelPixels;
};

// The labels follow the text scale, and the buttons widen with them so a label keeps its lines.
ToolbarButtonMetrics toolbarMetrics(bool compact)
{
    const auto px = [](double pixels) { return theme::AppTheme::scaledPixels(pixels); };
    return compact ? ToolbarButtonMetrics { px(48), px(74), 17, double(px(9.5)) }
                   : ToolbarButtonMetrics { px(58), px(92), 19, double(px(10.5)) };
}

QFont toolbarLabelFont(const QFont& base, bool compact)
{
    QFont font = base;
    font.setPixelSize(qRound(toolbarMetrics(compact).labelPixels));
    return font;
}

constexpr int kToolbarTipDelayMs = 600;
constexpr int kLabelPadding = 12;
constexpr int kRowSpacing = 2;

} // namespace

QueueToolbarButton::QueueToolbarButton(QueueAction action, bool compact, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)), m_compact(compact), m_tipTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("queueToolbarButton"));
    setText(m_action.label);
    setAccessibleName(m_action.label);
    setEnabled(bool(m_action.onTap));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_tipTimer->setSingleShot(true);
    m_tipTimer->setInterval(kToolbarTipDelayMs);
    connect(m_tipTimer, &QTimer::timeout, this, [this] {
        if (underMouse())
            QToolTip::showText(QCursor::pos(), m_action.label, this);
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action.onTap)
            m_action.onTap();
    });
}

QStringList QueueToolbarButton::labelLines() const
{
    return measured().lines;
}

QSize QueueToolbarButton::sizeHint() const
{
    return measured().size;
}

const QueueToolbarButton::Measured& QueueToolbarButton::measured() const
{
    const ToolbarButtonMetrics m = toolbarMetrics(m_compact);
    const QFont labelFont = toolbarLabelFont(font(), m_compact);
    if (m_measured && m_measured->maxWidth == m.maxWidth && m_measured->font == labelFont)
        return *m_measured;
    const QFontMetrics fm(labelFont);
    const QString label = m_action.label;
    QStringList lines{label};
    if (fm.horizontalAdvance(label) + kLabelPadding > m.maxWidth) {
        // Two lines, broken at the space that makes the wider of them narrowest.
        const QStringList words = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int bestWidth = fm.horizontalAdvance(label);
        for (int k = 1; k < words.size(); ++k) {
            const QString first = words.mid(0, k).join(QLatin1Char(' '));
            const QString second = words.mid(k).join(QLatin1Char(' '));
            const int wider = std::max(fm.horizontalAdvance(first), fm.horizontalAdvance(second));
            if (wider < bestWidth) {
                bestWidth = wider;
                lines = {first, second};
            }
        }
    }
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, fm.horizontalAdvance(line));
    // A word longer than the widest button widens the button rather than being cut.
    const int width = std::max(std::clamp(widest + kLabelPadding, m.minWidth, m.maxWidth), widest + kLabelPadding);
    m_measured = Measured{labelFont, m.maxWidth, lines, {width, m.iconSize + int(lines.size()) * fm.height() + 14}};
    return *m_measured;
}

bool QueueToolbarButton::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // shown by our own timer, after 600 ms rather than the style's delay
    case QEvent::Enter:
        m_tipTimer->start();
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
        m_tipTimer->stop();
        QToolTip::hideText();
        break;
    default:
        break;
    }
    return QAbstractButton::event(event);
}

void QueueToolbarButton::paintEvent(QPaintEvent*)
{
    const ToolbarButtonMetrics m = toolbarMetrics(m_compact);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor base = m_action.color.isValid() ? m_action.color : AppColors::onSurface;
    const bool filled = m_action.primary && isEnabled();
    QColor ink = filled ? AppColors::onPrimary : base;
    if (!isEnabled())
        ink = AppColors::withOpacity(base, 0.32);
    const QRectF box = QRectF(rect()).adjusted(1, 2, -1, -2);
    if (filled) {
        // With the focus the fill steps back from the edge for the theme's ring of filled buttons.
        const qreal ring = hasFocus() ? 2 * theme::AppTheme::kFocusRingWidth : 0;
        QPainterPath path;
        path.addRoundedRect(box.adjusted(ring, ring, -ring, -ring), 4, 4);
        p.fillPath(path, isDown() ? AppColors::primary.darker(120) : AppColors::primary);
    } else if (isEnabled() && (underMouse() || isDown())) {
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        p.fillPath(path, AppColors::withOpacity(base, isDown() ? 0.12 : 0.06));
    }
    const QFont labelFont = toolbarLabelFont(font(), m_compact);
    const QFontMetrics fm(labelFont);
    const QStringList lines = labelLines();
    const int textHeight = int(lines.size()) * fm.height();
    const int top = (height() - m.iconSize - textHeight - 2) / 2;
    IconProvider::paint(&p, QRect((width() - m.iconSize) / 2, top, m.iconSize, m.iconSize), m_action.icon, ink);
    p.setFont(labelFont);
    p.setPen(ink);
    bool elided = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QRect lineRect(4, top + m.iconSize + 2 + i * fm.height(), width() - 8, fm.height());
        const QString shown = fm.elidedText(lines.at(i), Qt::ElideRight, lineRect.width());
        elided = elided || shown != lines.at(i);
        p.drawText(lineRect, Qt::AlignCenter, shown);
    }
    // Only a button held narrower than its size hint cuts its label; the layout audit looks for this mark.
    setProperty(kTextElidedProperty, elided);
    if (hasFocus()) {
        // A full-strength ring on the bar, readable at 3:1 and more; a filled button's stands apart from its fill.
        const qreal half = theme::AppTheme::kFocusRingWidth / 2.0;
        p.setPen(QPen(AppColors::primary, theme::AppTheme::kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(filled ? box.adjusted(half, half, -half, -half) : box, 4, 4);
    }
}

QueueToolbar::QueueToolbar(QWidget* parent)
    : QWidget(parent), m_layout(new QHBoxLayout(this)), m_menu(new DirectionalMenu(this))
{
    setObjectName(QStringLiteral("queueToolbar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_menu->setObjectName(QStringLiteral("queueToolbarMenu"));
    m_layout->setContentsMargins(6, 2, 6, 2);
    m_layout->setSpacing(kRowSpacing);
    rebuild();
}

void QueueToolbar::setLeading(QWidget* leading)
{
    if (m_leading == leading)
        return;
    setRow(leading, m_groups);
}

void QueueToolbar::setRow(QWidget* leading, const QList<QList<QueueAction>>& groups)
{
    m_groups = groups;
    if (m_leading == leading) {
        rebuild();
        return;
    }
    // A person at the keys keeps their place: the new view's control of the same name takes the focus, at once
    // and before the old view goes. Hiding the old view first would hand the focus to the next control of the
    // window until the new one is shown, and a key pressed meanwhile (Space, Enter) would act on that control.
    QString focusedName;
    if (QWidget* focused = QApplication::focusWidget(); m_leading && focused && m_leading->isAncestorOf(focused))
        focusedName = focused->objectName();
    QWidget* old = m_leading;
    m_leading = leading;
    if (leading) {
        leading->setParent(this);
        // Items of the row never shrink: what does not fit goes into the overflow menu instead.
        leading->setSizePolicy(QSizePolicy::Fixed, leading->sizePolicy().verticalPolicy());
    }
    rebuild();
    if (leading && !focusedName.isEmpty() && isVisible()) {
        m_layout->activate();
        leading->show();
        if (QWidget* again = leading->findChild<QWidget*>(focusedName); again && again->isVisible())
            again->setFocus(Qt::OtherFocusReason);
    }
    if (old) {
        old->hide();
        old->deleteLater();
    }
}

void QueueToolbar::setGroups(const QList<QList<QueueAction>>& groups)
{
    m_groups = groups;
    rebuild();
}

void QueueToolbar::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    rebuild();
}

void QueueToolbar::setOverflowLabel(const QString& label)
{
    if (m_overflowLabel == label)
        return;
    m_overflowLabel = label;
    rebuild();
}

QList<QWidget*> QueueToolbar::rowItems() const
{
    return m_items;
}

QueueToolbarButton* QueueToolbar::buttonLabelled(const QString& label) const
{
    for (QWidget* item : m_items) {
        if (auto* button = qobject_cast<QueueToolbarButton*>(item); button && button->action().label == label)
            return button;
    }
    return nullptr;
}

namespace {

// What a widget of the row takes there: a layout never gives one less than its minimum, which a widget holding a
// layout of its own (the day picker) may set above its size hint.
int rowWidthOf(const QWidget* widget)
{
    return std::max(widget->sizeHint().width(), widget->minimumSizeHint().width());
}

} // namespace

QSize QueueToolbar::sizeHint() const
{
    const QMargins margins = m_layout->contentsMargins();
    int width = margins.left() + margins.right();
    if (m_leading)
        width += rowWidthOf(m_leading) + kRowSpacing;
    for (QWidget* item : m_items)
        width += rowWidthOf(item) + kRowSpacing;
    return {width, height()};
}

QSize QueueToolbar::minimumSizeHint() const
{
    const QMargins margins = m_layout->contentsMargins();
    int width = margins.left() + margins.right() + (m_more ? m_more->sizeHint().width() : 0);
    if (m_leading)
        width += rowWidthOf(m_leading) + kRowSpacing;
    return {width, height()};
}

bool QueueToolbar::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A widget of the row asked for another size (the day picker's label changes with the day): what fits is
    // chosen again, not only when the toolbar itself is resized.
    if (event->type() == QEvent::LayoutRequest)
        fitToWidth();
    return handled;
}

void QueueToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

void QueueToolbar::rebuild()
{
    // Rebuilt on every change of the actions: their callbacks capture the page's current selection. A button
    // may be rebuilding the bar from inside its own click, so the old ones go once the event has ended.
    // A tip shown for an old button would stay over whichever new one takes its place.
    if (QToolTip::isVisible())
        QToolTip::hideText();
    // A person at the keys keeps their place: the new button of the same action takes the focus back, or, the
    // action gone (Start visit became Complete visit, the row was removed), the button now standing where it
    // stood. The window's own focus is read, not the application's: a confirmation open over the desk while the
    // bar is rebuilt hands the focus back to the window's focused widget when it closes, and a deleted one would
    // send it to the first control of the window.
    QString focusedLabel;
    qsizetype focusedPlace = -1;
    qsizetype place = 0;
    const QWidget* windowFocus = window()->focusWidget();
    for (QWidget* item : std::as_const(m_items)) {
        auto* button = qobject_cast<QueueToolbarButton*>(item);
        if (!button)
            continue;
        if (button == windowFocus) {
            focusedLabel = button->action().label;
            focusedPlace = place;
        }
        ++place;
    }
    for (QWidget* item : std::as_const(m_items))
        retireWidget(item);
    m_items.clear();
    m_fittedFor.clear();
    if (m_more) {
        retireWidget(m_more);
        m_more = nullptr;
    }
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0);

    const auto addDivider = [this] {
        auto* divider = new QFrame(this);
        divider->setObjectName(QStringLiteral("queueToolbarDivider"));
        divider->setFixedSize(1, kDividerHeight);
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::divider.name()));
        m_items.append(divider);
        m_layout->addWidget(divider, 0, Qt::AlignVCenter);
    };
    if (m_leading) {
        m_layout->addWidget(m_leading, 0, Qt::AlignVCenter);
        addDivider();
    }
    for (const QList<QueueAction>& group : std::as_const(m_groups)) {
        if (group.isEmpty())
            continue;
        if (!m_items.isEmpty() && m_items.last()->objectName() != QLatin1String("queueToolbarDivider"))
            addDivider();
        for (const QueueAction& action : group) {
            auto* button = new QueueToolbarButton(action, m_compact, this);
            m_items.append(button);
            m_layout->addWidget(button, 0, Qt::AlignVCenter);
        }
    }
    m_layout->addStretch(1);
    const QPointer<QueueToolbar> self(this);
    m_more = new QueueToolbarButton({QStringLiteral("more_horiz"),
                                     m_overflowLabel.isEmpty() ? QStringLiteral("\u2026") : m_overflowLabel,
                                     [self] {
                                         if (!self)
                                             return;
                                         QMenu* menu = self->m_menu;
                                         menu->setLayoutDirection(self->layoutDirection());
                                         const QSize size = menu->sizeHint();
                                         QPoint at = self->m_more->mapToGlobal(QPoint(0, self->m_more->height()));
                                         if (self->layoutDirection() == Qt::RightToLeft)
                                             at.rx() += self->m_more->width() - size.width();
                                         menu->popup(at);
                                         // Opened from the keys (the button takes Tab focus only): the first
                                         // entry is marked, so Enter has something to take.
                                         if (self->m_more->hasFocus()) {
                                             for (QAction* entry : menu->actions()) {
                                                 if (entry->isEnabled() && !entry->isSeparator()) {
                                                     menu->setActiveAction(entry);
                                                     break;
                                                 }
                                             }
                                         }
                                     },
                                     {}, false},
                                    m_compact, this);
    m_more->setObjectName(QStringLiteral("queueToolbarMore"));
    m_layout->addWidget(m_more, 0, Qt::AlignVCenter);
    int height = kDividerHeight;
    for (QWidget* item : std::as_const(m_items))
        height = std::max(height, item->sizeHint().height());
    if (m_leading)
        height = std::max(height, m_leading->sizeHint().height());
    setFixedHeight(height + 8);
    fitToWidth();
    updateGeometry();
    // New buttons join the window's Tab chain at its end, after the table under the bar: put them back in the
    // row, after the leading view.
    if (m_leading) {
        QList<QWidget*> row { m_leading };
        for (QWidget* item : std::as_const(m_items)) {
            if (qobject_cast<QueueToolbarButton*>(item))
                row.append(item);
        }
        row.append(m_more);
        widgets::orderTabStops(row);
    }
    if (focusedPlace >= 0) {
        QueueToolbarButton* again = buttonLabelled(focusedLabel);
        if (!again || !again->isVisible() || !again->isEnabled())
            again = buttonStandingAt(focusedPlace);
        if (again == m_more && focusedLabel != m_more->action().label && m_focusFallback
            && m_focusFallback->isVisible() && m_focusFallback->isEnabled())
            m_focusFallback->setFocus(Qt::OtherFocusReason);
        else if (again)
            again->setFocus(Qt::OtherFocusReason);
    }
}

QueueToolbarButton* QueueToolbar::buttonStandingAt(qsizetype place) const
{
    // The shown buttons in row order, the overflow button last; a place past the end is the last one. A button
    // that cannot be pressed there (Start visit while the visit starts, Move down on the last row) hands on to
    // the next one that can, else the one before.
    QList<QueueToolbarButton*> shown;
    for (QWidget* item : m_items) {
        if (auto* button = qobject_cast<QueueToolbarButton*>(item); button && !button->isHidden())
            shown.append(button);
    }
    if (m_more && !m_more->isHidden())
        shown.append(m_more);
    const qsizetype from = std::min(place, shown.size() - 1);
    for (qsizetype i = from; i < shown.size(); ++i) {
        if (shown.at(i)->isEnabled())
            return shown.at(i);
    }
    for (qsizetype i = from - 1; i >= 0; --i) {
        if (shown.at(i)->isEnabled())
            return shown.at(i);
    }
    return nullptr;
}

void QueueToolbar::fitToWidth()
{
    if (m_fitting || !m_more)
        return;
    // Choosing shows and hides items, which asks for a layout again: with nothing changed since the last
    // choice and the row fitting (or nothing left to move), the answer is the same, and choosing again would go
    // round for as long as the desk is open.
    QList<int> fitFor{width(), m_leading ? rowWidthOf(m_leading) : 0, m_more->sizeHint().width()};
    for (const QWidget* item : std::as_const(m_items))
        fitFor.append(rowWidthOf(item));
    if (fitFor == m_fittedFor && (m_allInMenu || m_layout->totalMinimumSize().width() <= width()))
        return;
    m_fittedFor = fitFor;
    m_fitting = true;
    const QMargins margins = m_layout->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    int used = m_leading ? rowWidthOf(m_leading) + kRowSpacing : 0;
    int total = used;
    for (QWidget* item : std::as_const(m_items))
        total += rowWidthOf(item) + kRowSpacing;
    // Everything fits: no menu. Otherwise the row keeps what fits beside the "more" button.
    qsizetype firstHidden = m_items.size();
    if (total > room) {
        const int limit = room - m_more->sizeHint().width();
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            used += rowWidthOf(m_items.at(i)) + kRowSpacing;
            if (used > limit) {
                firstHidden = i;
                break;
            }
        }
    }
    // The row's own layout has the last word: the sum of size hints can fall a few pixels short of what it needs
    // (a longer weekday name in the day picker), and then the last kept action goes to the menu too.
    const auto rowNeeds = [this](qsizetype hiddenFrom) {
        for (qsizetype i = 0; i < m_items.size(); ++i)
            m_items.at(i)->setVisible(i < hiddenFrom);
        m_more->setVisible(hiddenFrom < m_items.size());
        m_layout->activate();
        return m_layout->totalMinimumSize().width();
    };
    while (firstHidden > 0 && rowNeeds(firstHidden) > width())
        --firstHidden;
    m_allInMenu = firstHidden == 0;
    m_overflow.clear();
    m_menu->clear();
    bool separatorDue = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        QWidget* item = m_items.at(i);
        item->setVisible(i < firstHidden);
        if (i < firstHidden)
            continue;
        auto* button = qobject_cast<QueueToolbarButton*>(item);
        if (!button) {
            separatorDue = !m_overflow.isEmpty();
            continue;
        }
        if (separatorDue)
            m_menu->addSeparator();
        separatorDue = false;
        const QueueAction action = button->action();
        m_overflow.append(action);
        const QColor color = action.color.isValid() ? action.color : AppColors::onSurface;
        QAction* entry = m_menu->addAction(IconProvider::icon(action.icon, color, 20), action.label);
        entry->setEnabled(bool(action.onTap));
        connect(entry, &QAction::triggered, this, [action] {
            if (action.onTap)
                action.onTap();
        });
    }
    // A divider left at the end of the row separates nothing.
    if (firstHidden > 0 && firstHidden <= m_items.size()
        && m_items.at(firstHidden - 1)->objectName() == QLatin1String("queueToolbarDivider"))
        m_items.at(firstHidden - 1)->setVisible(m_overflow.isEmpty());
    m_more->setVisible(!m_overflow.isEmpty());
    m_fitting = false;
}

} // namespace widgets::desk
