/*
 * Draws the dark strip of open patients with its add button and count label. The owner calls
 * setTabs with the complete wanted state; it reuses the tab widgets whose titles still match at
 * both ends of the row, replaces those between, and then refreshes the state of all. The tabs and
 * the menu only call the callbacks they were given, so the strip itself does not change its
 * selection until setTabs is called again. The queue entries of the last setTabs feed both the
 * number on the add button and the menu it opens.
 */
#include "widgets/workspace/workspace_tabs.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "widgets/directional_menu.h"
#include "widgets/icon_provider.h"
#include "widgets/workspace/ribbon_scroller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <memory>

namespace widgets {

namespace workspace_tabs_detail {

const QColor kRoomGreen = AppColors::successInk;
const QColor kUnsavedOrange = AppColors::warningInk;

QWidget* dot(QWidget* parent, const QColor& color, const QString& name)
{
    auto* d = new QWidget(parent);
    d->setObjectName(name);
    d->setFixedSize(8, 8);
    d->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(color.name()));
    return d;
}

// The add button with its red count at the physical top right, in either direction.
class AddButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // Set from outside by updateAddButton, which then asks for a repaint; zero or less paints no
    // pill.
    int count = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QToolButton::paintEvent(event);
        if (count <= 0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        f.setPixelSize(theme::AppTheme::scaledPixels(10));
        f.setBold(true);
        p.setFont(f);
        const QString text = QString::number(count);
        // Six pixels of padding, but never narrower than its height of 14, so a narrow digit gets
        // a circle: text 5 px wide gives 14, text 17 px wide gives 23.
        const int w = std::max(14, QFontMetrics(f).horizontalAdvance(text) + 6);
        const QRect pill(width() - w, 0, w, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(theme::AppTheme::errorColor());
        p.drawRoundedRect(pill, 7, 7);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, text);
    }
};

} // namespace workspace_tabs_detail

WorkspaceTab::WorkspaceTab(const QString& title, const QString& closeTooltip, bool active, bool unsaved, bool inRoom,
    std::function<void()> onTap, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_fullTitle(title)
    , m_active(active)
    , m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("workspaceTab"));
    setFixedHeight(theme::AppTheme::scaledPixels(kHeight)); // the title's line grows with the text size
    setMaximumWidth(kMaxWidth);
    setCursor(Qt::PointingHandCursor);
    m_title = new QLabel(title, this);
    // Ignored lets the label shrink below its text and keeps a newly elided text from moving the
    // layout; the title's room comes from the minimum width set in applyLook.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->installEventFilter(this);
    m_roomDot = workspace_tabs_detail::dot(this, workspace_tabs_detail::kRoomGreen, QStringLiteral("roomDot"));
    m_roomDot->setVisible(inRoom);
    m_unsavedDot
        = workspace_tabs_detail::dot(this, workspace_tabs_detail::kUnsavedOrange, QStringLiteral("unsavedDot"));
    m_unsavedDot->setVisible(unsaved);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("tabClose"));
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(14, 14));
    m_close->setFixedSize(22, 22);
    m_close->setToolTip(closeTooltip);
    m_close->setAccessibleName(closeTooltip);
    connect(m_close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 4, 0);
    row->setSpacing(5);
    row->addWidget(m_title, 1);
    row->addWidget(m_roomDot);
    row->addWidget(m_unsavedDot);
    row->addWidget(m_close);
    applyLook();
}

void WorkspaceTab::applyLook()
{
    // A tab in the background stands on the sidebar's hover colour (paintEvent).
    const QColor text = m_active ? AppColors::onSurface : AppColors::sidebarHoveredItem;
    m_title->setStyleSheet(
        QStringLiteral("color: %1; %2")
            .arg(text.name(QColor::HexArgb), m_active ? QStringLiteral("font-weight: 600;") : QString()));
    m_close->setIcon(IconProvider::icon(QStringLiteral("close"), text, 14));
    // The theme's touch size for tool buttons would not fit a 32 px tab; its focus ring, in the primary colour,
    // would not show on a tab in the background, which has the dark strip's colour.
    m_close->setStyleSheet(QStringLiteral("QToolButton { min-width: 0px; min-height: 0px; padding: 0px; }"
                                          " QToolButton:focus { border: 2px solid %1; border-radius: 4px; }")
                               .arg((m_active ? AppColors::primary : AppColors::onPrimary).name()));
    // The active tab's bold title needs more room than the same title in the others.
    m_title->ensurePolished();
    // Margins of 10 and 4, three gaps of 5, two dots of 8 and the 22 px close button make 67
    // beside the title. A title of 60 px gives a minimum of 127, one of 200 px is held to 190, and
    // an empty one gets 72. Both dots are counted even while hidden, so showing one does not
    // change this width.
    const int natural = QFontMetrics(m_title->font()).horizontalAdvance(m_fullTitle) + 10 + 4 + 5 * 3 + 8 * 2 + 22;
    setMinimumWidth(std::min(kMaxWidth, std::max(72, natural)));
}

// The dots are set on each call, as they do not depend on the tab being active; the style sheets,
// the icon and the minimum width do, so they are redone only when that flag turns.
void WorkspaceTab::setState(bool active, bool unsaved, bool inRoom)
{
    m_roomDot->setVisible(inRoom);
    m_unsavedDot->setVisible(unsaved);
    if (active == m_active)
        return;
    m_active = active;
    applyLook();
    update();
}

// Cuts from m_fullTitle, not from the label's present text, so a label that gets wider regains its
// letters.
bool WorkspaceTab::eventFilter(QObject* watched, QEvent* event)
{
    // The title is elided again whenever its room or its font changes: a dot shown beside it takes room without
    // the tab changing size, and the active tab's title is bold.
    if (watched == m_title && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        m_title->setText(QFontMetrics(m_title->font()).elidedText(m_fullTitle, Qt::ElideRight, m_title->width()));
    return QWidget::eventFilter(watched, event);
}

void WorkspaceTab::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void WorkspaceTab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Top corners rounded, bottom square.
    QPainterPath path;
    const QRectF r = rect();
    path.moveTo(r.bottomLeft());
    path.lineTo(r.left(), r.top() + 8);
    path.quadTo(r.topLeft(), QPointF(r.left() + 8, r.top()));
    path.lineTo(r.right() - 8, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + 8));
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    p.fillPath(path, m_active ? AppColors::surface : AppColors::sidebarHover);
}

WorkspaceTabs::WorkspaceTabs(const l10n::AppStrings& strings, Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("workspaceTabs"));
    m_scroller = new RibbonScroller(nullptr, this);
    m_scroller->setEdgeColours(AppColors::sidebarBackground, AppColors::onPrimary);
    auto* add = new workspace_tabs_detail::AddButton(this);
    add->setObjectName(QStringLiteral("tabsAdd"));
    add->setAutoRaise(true);
    add->setIcon(IconProvider::icon(QStringLiteral("add"), AppColors::onPrimary, 20));
    add->setIconSize(QSize(20, 20));
    add->setFixedSize(32, 32);
    add->setStyleSheet(QStringLiteral("QToolButton:focus { border: 2px solid %1; border-radius: 6px; }")
                           .arg(AppColors::onPrimary.name()));
    connect(add, &QToolButton::clicked, this, &WorkspaceTabs::onAddPressed);
    m_add = add;
    m_count = new QLabel(this);
    // In the ink of the tabs' titles in the background: at 11 px the strokes never show the full ink, and the
    // sidebar rows' ink, made just to reach the contrast text needs, would read short of it in them.
    m_count->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                               .arg(AppColors::sidebarHoveredItem.name(QColor::HexArgb))
                               .arg(theme::AppTheme::scaledPixels(11)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 8, 0);
    row->setSpacing(6);
    row->addWidget(m_scroller, 1, Qt::AlignBottom);
    row->addWidget(m_add, 0, Qt::AlignBottom);
    row->addWidget(m_count, 0, Qt::AlignVCenter);
    // Builds the empty strip and fills the count and the tooltip. It has to come last, as it uses
    // the scroller, the button and the label.
    setTabs({}, -1, {});
}

// Keeps the run of equal titles at the front, then the one at the back, and rebuilds the middle.
// From A, B, C, D to A, B, X, D the head is 2 and the tail 1, so C goes and X is made at index 2.
// An activeIndex outside the list, such as -1, leaves no tab active.
void WorkspaceTabs::setTabs(const QList<Tab>& tabs, int activeIndex, const QList<models::QueueEntry>& untabbedActive)
{
    m_untabbed = untabbedActive;
    // The tabs of patients still open stay (a switch, a tab becoming dirty, a tab opened or closed): only the
    // tabs that came or went are made or dropped, since making the strip again cost a good part of a switch
    // after each opening.
    auto* row = m_scroller->widget() ? qobject_cast<QHBoxLayout*>(m_scroller->widget()->layout()) : nullptr;
    if (!row) {
        auto* strip = new QWidget;
        row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        // The stretch stays last: tabs are inserted before it, so a tab's index in the row equals
        // its index in m_tabs.
        row->addStretch(1);
        strip->setFixedHeight(theme::AppTheme::scaledPixels(WorkspaceTab::kHeight));
        m_scroller->setContent(strip);
        m_scroller->setFixedHeight(theme::AppTheme::scaledPixels(WorkspaceTab::kHeight));
    }
    // Titles are the only identity compared. Two patients of one name may thus exchange widgets,
    // which works because state and click index both go by position.
    const auto same
        = [&](qsizetype shown, qsizetype wanted) { return m_tabs.at(shown)->title() == tabs.at(wanted).title; };
    qsizetype head = 0;
    while (head < m_tabs.size() && head < tabs.size() && same(head, head))
        ++head;
    qsizetype tail = 0;
    // Bounded by what the head left, so no tab counts twice: from A to A, A the head takes the one
    // tab, the tail stays 0 and the second A is made.
    while (tail < m_tabs.size() - head && tail < tabs.size() - head
        && same(m_tabs.size() - 1 - tail, tabs.size() - 1 - tail))
        ++tail;
    // From the back, so that removing one does not shift the indexes still to come.
    for (qsizetype i = m_tabs.size() - tail - 1; i >= head; --i) {
        WorkspaceTab* gone = m_tabs.takeAt(i);
        row->removeWidget(gone);
        gone->hide();
        // Deleted later, as this call may come from within the tab's own click handler.
        gone->deleteLater();
    }
    QWidget* strip = m_scroller->widget();
    for (qsizetype i = head; i < tabs.size() - tail; ++i) {
        const Tab& t = tabs.at(i);
        // The callbacks need their tab, which does not exist until the constructor returns, so
        // they share a cell that is filled just after it.
        auto self = std::make_shared<QPointer<WorkspaceTab>>();
        // Looked up at the click, since tabs before this one may have come or gone: made at index
        // 3, it reports 2 once tab 0 is closed. A tab taken out but not yet deleted gives -1, and
        // the callback does nothing.
        const auto indexOf = [this, self] { return *self ? int(m_tabs.indexOf(self->data())) : -1; };
        auto* tab = new WorkspaceTab(
            t.title, m_strings.wsEndSession(), i == activeIndex, t.unsaved, t.inRoom,
            [this, indexOf] {
                if (const int at = indexOf(); at >= 0 && m_actions.selectTab)
                    m_actions.selectTab(at);
            },
            [this, indexOf] {
                if (const int at = indexOf(); at >= 0 && m_actions.closeTab)
                    m_actions.closeTab(at);
            },
            strip);
        *self = tab;
        row->insertWidget(int(i), tab, 0, Qt::AlignBottom);
        m_tabs.insert(i, tab);
        tab->show();
    }
    for (int i = 0; i < tabs.size(); ++i)
        m_tabs.at(i)->setState(i == activeIndex, tabs.at(i).unsaved, tabs.at(i).inRoom);
    m_count->setText(m_strings.wsTabsOpen(int(tabs.size())));
    updateAddButton();
}

void WorkspaceTabs::updateAddButton()
{
    const int n = int(m_untabbed.size());
    static_cast<workspace_tabs_detail::AddButton*>(m_add)->count = n;
    m_add->setToolTip(n == 0
            ? m_strings.wsFindPatient()
            : m_strings.currentPatient() + QStringLiteral(" (") + QString::number(n) + QStringLiteral(")"));
    m_add->update();
}

std::unique_ptr<QMenu> WorkspaceTabs::addMenu()
{
    auto menu = std::make_unique<DirectionalMenu>();
    menu->setLayoutDirection(m_strings.direction());
    for (const models::QueueEntry& entry : std::as_const(m_untabbed)) {
        QAction* a = menu->addAction(
            IconProvider::icon(QStringLiteral("person"), AppColors::onSurface, 18), entry.patientName);
        // The entry is captured by value, so a setTabs while the menu is open cannot leave this
        // referring to a replaced list.
        connect(a, &QAction::triggered, this, [this, entry] {
            if (m_actions.openQueueEntry)
                m_actions.openQueueEntry(entry);
        });
    }
    if (!m_untabbed.isEmpty())
        menu->addSeparator();
    QAction* next = menu->addAction(
        IconProvider::icon(QStringLiteral("arrow_forward"), AppColors::onSurface, 18, m_strings.direction()),
        m_strings.nextPatient());
    connect(next, &QAction::triggered, this, [this] {
        if (m_actions.nextPatient)
            m_actions.nextPatient();
    });
    QAction* find = menu->addAction(
        IconProvider::icon(QStringLiteral("person_search"), AppColors::onSurface, 18), m_strings.wsFindPatient());
    connect(find, &QAction::triggered, this, [this] {
        if (m_actions.findPatient)
            m_actions.findPatient();
    });
    return menu;
}

void WorkspaceTabs::onAddPressed()
{
    // Pressed from code while the strip is not on screen, the button has no place to hang a menu
    // from, so findPatient is called directly.
    if (!m_add->isVisible()) {
        if (m_actions.findPatient)
            m_actions.findPatient();
        return;
    }
    std::unique_ptr<QMenu> menu = addMenu();
    // Directly below the button, as wide as it at least.
    menu->setMinimumWidth(m_add->width());
    // exec returns when the menu closes, and the menu is deleted as this method ends.
    menu->exec(m_add->mapToGlobal(QPoint(0, m_add->height())));
}

void WorkspaceTabs::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::sidebarBackground);
}

} // namespace widgets
