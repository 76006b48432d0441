/*
 * Draws a side panel that is open, shrunk to a rail of icons or hidden, with a grip for changing
 * its width. Clicks and drags only call the host's callbacks; the panel changes when the host
 * answers with setOptions(), which stores the options and runs rebuild(). That method brings
 * visibility, texts, rail buttons and box width in line with the stored options, and it runs again
 * when the layout direction turns. Width in the options means the box alone, without the grip.
 */
#include "widgets/workspace/workspace_panel.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace widgets {

ResizeGrip::ResizeGrip(std::function<void(double)> onDrag, QWidget* parent)
    : QWidget(parent)
    , m_onDrag(std::move(onDrag))
{
    setObjectName(QStringLiteral("resizeGrip"));
    setFixedWidth(kWidth);
    setCursor(Qt::SizeHorCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void ResizeGrip::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void ResizeGrip::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void ResizeGrip::mousePressEvent(QMouseEvent* event)
{
    // Global coordinates, because the grip itself moves while the panel is being resized and a
    // position relative to it would shift along.
    m_lastX = event->globalPosition().x();
    event->accept();
}

void ResizeGrip::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->globalPosition().x();
    const double moved = x - m_lastX;
    // Moved on with every event, so each call reports only the step since the last one, not the
    // distance from the press.
    m_lastX = x;
    if (moved == 0 || !m_onDrag)
        return;
    // Positive always means towards the end of the reading line.
    m_onDrag(layoutDirection() == Qt::RightToLeft ? -moved : moved);
}

void ResizeGrip::paintEvent(QPaintEvent*)
{
    if (!m_hover)
        return;
    QPainter p(this);
    p.fillRect(rect(), AppColors::primary);
}

WorkspacePanel::WorkspacePanel(Options options, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_box(new QWidget(this))
    , m_head(new QWidget(m_box))
    , m_title(new QLabel(m_head))
    , m_collapse(new QToolButton(m_head))
    , m_content(content)
    , m_rail(new QScrollArea(this))
    , m_railColumn(nullptr)
    , m_grip(nullptr)
    , m_animation(nullptr)
{
    setObjectName(QStringLiteral("workspacePanel"));
    // At least its usual height, and as tall as its title needs at a larger text size.
    m_head->setMinimumHeight(kHeadHeight);
    m_head->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setStyleSheet(QStringLiteral("font-weight: 600;"));
    // The title takes what room the collapse button leaves and never sets a minimum width, so the
    // box can be made narrower than the text.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_collapse->setObjectName(QStringLiteral("panelCollapse"));
    m_collapse->setAutoRaise(true);
    m_collapse->setIconSize(QSize(18, 18));
    // The theme's touch size for tool buttons would not fit the panel's head.
    m_collapse->setStyleSheet(QStringLiteral("QToolButton { min-width: 0px; min-height: 0px; padding: 0px; }"));
    m_collapse->setFixedSize(24, 24);
    // The options are read at the click, so a callback replaced by setOptions() counts from then
    // on without a new connection.
    connect(m_collapse, &QToolButton::clicked, this, [this] {
        if (m_options.onCollapse)
            m_options.onCollapse();
    });
    auto* head = new QHBoxLayout(m_head);
    head->setContentsMargins(10, 0, 2, 0);
    head->addWidget(m_title, 1);
    head->addWidget(m_collapse);
    auto* boxColumn = new QVBoxLayout(m_box);
    boxColumn->setContentsMargins(1, 0, 1, 0); // room for the divider on either side
    boxColumn->setSpacing(0);
    boxColumn->addWidget(m_head);
    // Content may be null; the box then holds only its head.
    if (m_content) {
        m_content->setParent(m_box);
        boxColumn->addWidget(m_content, 1);
    }

    auto* railContent = new QWidget;
    m_railColumn = new QVBoxLayout(railContent);
    m_railColumn->setContentsMargins(3, 6, 3, 6);
    m_railColumn->setSpacing(4);
    // The scroll area takes ownership of the parentless widget here.
    m_rail->setWidget(railContent);
    m_rail->setWidgetResizable(true);
    m_rail->setFrameShape(QFrame::NoFrame);
    m_rail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rail->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rail->setFixedWidth(kRailWidth);

    m_grip = new ResizeGrip(
        [this](double d) {
            // Towards the board widens either panel: the end panel's board lies before it.
            const double next = m_options.atEnd ? m_options.width - d : m_options.width + d;
            if (m_options.onResize)
                m_options.onResize(next);
        },
        this);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The grip goes before the box in the end panel and after it in the start panel. The row
    // layout mirrors itself in right-to-left, so the grip faces the board there too.
    if (m_options.atEnd)
        row->addWidget(m_grip);
    row->addWidget(m_box);
    row->addWidget(m_rail);
    if (!m_options.atEnd)
        row->addWidget(m_grip);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // A fixed width on every step makes the row give exactly that room, so the neighbouring board
    // moves along with the box.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& v) { m_box->setFixedWidth(v.toInt()); });
    // Has to come last, since it uses the rail column, the grip and the animation made above. It
    // does not animate: there is no earlier width to start from.
    rebuild(false);
}

// Replaces the whole set, so the host passes every field each time; one left out falls back to its
// default, such as open, 280 wide or an empty callback.
void WorkspacePanel::setOptions(Options options)
{
    const bool sameItems = options.railItems.size() == m_options.railItems.size();
    m_options = std::move(options);
    if (!sameItems)
        m_railButtons.clear();
    rebuild(true);
}

int WorkspacePanel::targetWidth() const
{
    switch (m_options.state) {
    case models::PanelState::hidden:
        return 0;
    case models::PanelState::rail:
        return kRailWidth;
    case models::PanelState::open:
        break;
    }
    // An open panel of 280 takes 285 in the row, as the 5 px grip stands beside the box.
    return int(m_options.width) + ResizeGrip::kWidth;
}

bool WorkspacePanel::collapsePointsLeft() const
{
    // The arrow points away from the board. Left-to-right, the start panel gives false == false,
    // so left, and the end panel false == true, so right; right-to-left swaps both.
    return (layoutDirection() == Qt::RightToLeft) == m_options.atEnd;
}

void WorkspacePanel::rebuild(bool animate)
{
    const models::PanelState state = m_options.state;
    // Shown again only when it was hidden here: a panel without a parent yet must not become a window.
    if (state == models::PanelState::hidden)
        hide();
    else if (isHidden() && parentWidget())
        show();
    m_title->setText(m_options.title);
    m_collapse->setToolTip(m_options.collapseTooltip);
    m_collapse->setIcon(IconProvider::icon(collapsePointsLeft() ? QStringLiteral("keyboard_double_arrow_left")
                                                                : QStringLiteral("keyboard_double_arrow_right"),
        AppColors::onSurface, 18));

    // The rail's buttons, one per item.
    while (m_railButtons.size() > m_options.railItems.size())
        delete m_railButtons.takeLast();
    for (int i = 0; i < m_options.railItems.size(); ++i) {
        if (i >= m_railButtons.size()) {
            auto* button = new QToolButton(m_rail->widget());
            button->setAutoRaise(true);
            button->setIconSize(QSize(20, 20));
            button->setStyleSheet(QStringLiteral("QToolButton { min-width: 0px; min-height: 0px; padding: 0px; }"));
            // 42 less the rail column's margins of 3 on either side leaves 36, so a button fills
            // the rail without being cut.
            button->setFixedSize(kRailWidth - 6, kRailWidth - 6);
            connect(button, &QToolButton::clicked, this, [this] {
                if (m_options.onExpand)
                    m_options.onExpand();
            });
            m_railColumn->insertWidget(i, button, 0, Qt::AlignHCenter);
            m_railButtons << button;
        }
        // Existing buttons are kept and only get a new icon and tooltip, so frequent calls with
        // the same number of items make no new widgets.
        const RailItem& item = m_options.railItems.at(i);
        m_railButtons.at(i)->setIcon(IconProvider::icon(item.icon, AppColors::primary, 20));
        m_railButtons.at(i)->setToolTip(item.tooltip);
    }
    if (m_railColumn->count() == m_railButtons.size())
        m_railColumn->addStretch(1);

    const bool open = state == models::PanelState::open;
    m_box->setVisible(open);
    m_grip->setVisible(open);
    m_rail->setVisible(state == models::PanelState::rail);
    const int boxWidth = std::max(0, int(m_options.width));
    // Stopped before either branch below, otherwise a running animation would go on overwriting
    // the width set there. A new animation starts from the width reached so far.
    m_animation->stop();
    // Animates only a panel already on screen whose width really changes; in other cases an open
    // box gets its width at once. In the rail or hidden state the box keeps its old width until it
    // opens again.
    if (open && animate && isVisible() && m_box->width() != boxWidth && m_box->width() > 0) {
        m_animation->setStartValue(m_box->width());
        m_animation->setEndValue(boxWidth);
        m_animation->start();
    } else if (open) {
        m_box->setFixedWidth(boxWidth);
    }
    update();
}

void WorkspacePanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Layouts mirror by themselves, but the collapse icon is chosen from the direction and has to
    // be set again.
    if (event->type() == QEvent::LayoutDirectionChange)
        rebuild(false);
}

void WorkspacePanel::paintEvent(QPaintEvent*)
{
    if (m_options.state == models::PanelState::hidden)
        return;
    // The divider faces the board as a physical side: right for the start panel, left for the end panel, in
    // either direction.
    const QWidget* box = m_options.state == models::PanelState::open ? m_box : static_cast<QWidget*>(m_rail);
    const QRect r = box->geometry();
    const bool rightEdge = !m_options.atEnd;
    QPainter p(this);
    p.setPen(QPen(AppColors::divider, 1));
    // QRect::right() is the last column inside the rectangle: a box at 0 and 280 wide gives 279,
    // which is the free pixel left by the box's margin.
    const int x = rightEdge ? r.right() : r.left();
    p.drawLine(x, r.top(), x, r.bottom());
}

} // namespace widgets
