#include "widgets/sidebar.h"

#include "branding/app_colors.h"
#include "branding/brand.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "utils/readable_ink.h"
#include "widgets/clinic_logo.h"
#include "widgets/elided_label.h"
#include "widgets/icon_provider.h"
#include "widgets/queue_display_launcher.h"
#include "widgets/reading_direction.h"
#include "widgets/row_button.h"
#include "widgets/whole_rows_scroll_area.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {
namespace {

QString rgba(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

// The open-workspace button is filled in the light accent the other buttons' focus ring uses: its ring stands
// apart instead, a light line with the dark sidebar between it and the fill.
QString openWorkspaceSheet()
{
    return QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 10px; }"
                          "QToolButton:focus { border: 6px double %3; border-radius: 12px; background-clip: padding; }")
        .arg(rgba(AppColors::secondary), rgba(AppColors::onSecondary), rgba(AppColors::onPrimary));
}

// The menu's rows in a column that scrolls when they do not all fit, showing whole rows only; its scroll bar
// is drawn light enough to be seen on the dark sidebar.
WholeRowsScrollArea* menuList(const QList<QWidget*>& rows, QWidget* parent)
{
    auto* list = new QWidget;
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    for (QWidget* row : rows)
        listColumn->addWidget(row);
    listColumn->addStretch(1);
    auto* scroll = new WholeRowsScrollArea(parent);
    scroll->setObjectName(QStringLiteral("sidebarMenu"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                         "QScrollBar::handle { background: %1; }")
                              .arg(rgba(AppColors::sidebarInactiveItem)));
    scroll->setRows(rows);
    return scroll;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(AppColors::withOpacity(AppColors::onPrimary, 0.15))));
    return line;
}

// Sizes are given for text scale 1 and grow with the workstation's text size.
void styleTextLabel(QLabel* label, int pixelSize, QFont::Weight weight, const QColor& color)
{
    QFont font = label->font();
    font.setPixelSize(theme::AppTheme::scaledPixels(pixelSize));
    font.setWeight(weight);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgba(color)));
    // A label aligns by its text's own direction: a Latin name or address would sit at the far side of a
    // right-to-left sidebar. Pin it to the start side.
    const bool rtl = label->parentWidget()->layoutDirection() == Qt::RightToLeft;
    label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft));
}

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    styleTextLabel(label, pixelSize, weight, color);
    return label;
}

// A name or address in the fixed-width sidebar: cut with an ellipsis when it does not fit, whole in its tooltip.
ElidedLabel* elidedTextLabel(
    const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    auto* label = new ElidedLabel(text, parent);
    styleTextLabel(label, pixelSize, weight, color);
    return label;
}

// The clinic's name in at most two lines: a longer name ends the second line with an ellipsis and shows whole
// in its tooltip. A short name that would wrap at its large size takes the long names' size when that keeps
// it on one line: a name broken after its first word reads as two names.
class TwoLineName : public QLabel {
public:
    // basePixelSize: the name's size at text size 1; pixelSize: that size under the text size in use.
    TwoLineName(QString name, int basePixelSize, int pixelSize, QWidget* parent)
        : QLabel(name, parent), m_name(std::move(name)), m_basePixelSize(basePixelSize), m_pixelSize(pixelSize)
    {
        setWordWrap(true);
        setToolTip(m_name);
    }

    static constexpr int kSmallerSize = 15;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        refit();
    }

private:
    void refit()
    {
        const int width = contentsRect().width();
        if (width <= 0)
            return;
        fitSize(width);
        QTextLayout layout(m_name, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        const int secondStart = first.textStart() + first.textLength();
        layout.endLayout();
        const QString firstLine = m_name.left(secondStart).trimmed();
        const QString rest = m_name.mid(secondStart).trimmed();
        // Room for two lines of this name, measured on it: a name in another script than the interface's (an
        // Arabic name in an English sidebar) draws taller lines than the interface font's line spacing, and a
        // room counted from that left no room for the second line at all.
        showText(firstLine + QLatin1Char('\n') + firstLine);
        const int room = heightForWidth(this->width());
        if (maximumHeight() != room)
            setMaximumHeight(room);
        // The label's own wrapping decides: it is what shows.
        showText(m_name);
        if (heightForWidth(this->width()) <= room) {
            setProperty(kTextElidedProperty, false);
            return;
        }
        for (int restRoom = width; restRoom > 0; restRoom -= 8) {
            showText(firstLine + QLatin1Char('\n') + fontMetrics().elidedText(rest, Qt::ElideRight, restRoom));
            if (heightForWidth(this->width()) <= room)
                break;
        }
        setProperty(kTextElidedProperty, true);
    }

    void fitSize(int width)
    {
        QFont large = font();
        large.setPixelSize(m_pixelSize);
        // The one-line size is never below the size the name shows at text size 1: at a larger text size the
        // name went smaller while everything else grew.
        const auto fitsOneLine = [this, width](int pixels) {
            QFont f = font();
            f.setPixelSize(pixels);
            return QFontMetrics(f).horizontalAdvance(m_name) <= width;
        };
        const int baseSmaller = std::min(m_basePixelSize, int(kSmallerSize));
        const int atScaleOne = !fitsOneLine(m_basePixelSize) && fitsOneLine(baseSmaller) ? baseSmaller : m_basePixelSize;
        QFont smaller = font();
        smaller.setPixelSize(
            std::min(m_pixelSize, std::max(theme::AppTheme::scaledPixels(kSmallerSize), atScaleOne)));
        const bool oneLineOnlySmaller = QFontMetrics(large).horizontalAdvance(m_name) > width
            && QFontMetrics(smaller).horizontalAdvance(m_name) <= width;
        const QFont wanted = oneLineOnlySmaller ? smaller : large;
        if (font() != wanted)
            setFont(wanted);
    }

    void showText(const QString& shown)
    {
        if (text() != shown)
            setText(shown);
    }

    QString m_name;
    int m_basePixelSize;
    int m_pixelSize;
};

} // namespace

QString Sidebar::roleText(const models::AppUser& user, bool isDoctor, const l10n::AppStrings& s)
{
    if (user.isLab())
        return s.labTechnician();
    if (user.isAdmin())
        return s.admin();
    return isDoctor ? s.doctor() : s.receptionist();
}

QColor Sidebar::roleColor(const models::AppUser& user, bool isDoctor)
{
    if (user.isLab())
        return QColor::fromRgba(kLabTeal);
    // A plain role's badge has the hover colour behind it.
    return isDoctor ? AppColors::secondary : AppColors::sidebarHoveredItem;
}

QString Sidebar::roleIcon(const models::AppUser& user, bool isDoctor)
{
    if (user.isLab())
        return QStringLiteral("science");
    return isDoctor ? QStringLiteral("medical_services") : QStringLiteral("badge");
}

QString Sidebar::avatarText(const QString& displayName)
{
    const QString trimmed = displayName.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
}

int Sidebar::clinicNameSize(const std::optional<QString>& clinicName)
{
    return (!clinicName || clinicName->size() <= 14) ? 22 : 15;
}

Sidebar::Sidebar(const Inputs& inputs, const l10n::AppStrings& strings, cloud::Database database, QWidget* parent)
    : QFrame(parent)
{
    setLayoutDirection(strings.direction());
    setAutoFillBackground(true);
    // The theme's focus mark is dark: on the dark sidebar every button reached with Tab shows a light ring.
    setStyleSheet(
        QStringLiteral("widgets--Sidebar { background: %1; border: none; }"
                       "QToolButton { color: %2; border: none; border-radius: 10px; background: transparent; }"
                       "QToolButton:hover { background: %3; }"
                       "QToolButton:focus { border: 2px solid %4; }"
                       "QToolTip { color: black; }")
            .arg(rgba(AppColors::sidebarBackground), rgba(AppColors::sidebarInactiveItem),
                rgba(AppColors::sidebarHover), rgba(AppColors::sidebarActiveItem)));
    if (inputs.collapsed)
        buildCollapsed(inputs, strings, std::move(database));
    else
        buildExpanded(inputs, strings, std::move(database));
}

QToolButton* Sidebar::makeItem(const Inputs& in, int index, bool iconOnly)
{
    const screens::SidebarItem& item = in.items.at(index);
    auto* button = new SidebarItemButton(item.icon, iconOnly ? 23 : 22, iconOnly, this);
    button->setObjectName(QStringLiteral("sidebarItem"));
    button->setAccessibleName(item.label);
    QFont font = button->font();
    font.setPixelSize(theme::AppTheme::scaledPixels(15));
    button->setFont(font);
    if (iconOnly) {
        button->setToolTip(item.label);
        button->setFixedHeight(44);
    } else {
        button->setText(item.label);
        button->setMinimumHeight(kRowHeight);
    }
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setSelectedness(in.selectedIndex == index ? 1 : 0);
    button->setSelected(in.selectedIndex == index);
    connect(button, &QToolButton::clicked, this, [this, index] { emit itemSelected(index); });
    m_items << button;
    return button;
}

void Sidebar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    fitRows();
}

bool Sidebar::event(QEvent* event)
{
    const bool done = QFrame::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitRows(); // a part grew or shrank (the clinic's name, the text size)
    return done;
}

// At the largest text sizes the rows at their usual height leave the last pages (Settings, Staff) to scrolling
// even on a screen 800 px high: the rows then keep only a little room round their words and the sidebar's parts
// close up, so that every page shows. A shorter screen still scrolls what does not fit then. The choice is made
// on the usual sizes alone, so that it does not depend on itself.
void Sidebar::fitRows()
{
    if (!m_menu || m_items.isEmpty() || height() <= 0)
        return;
    constexpr int kUsualSpacing = 8;
    constexpr int kCompactSpacing = 4;
    constexpr int kUsualRowSpacing = 2;
    const QMargins margins = m_column->contentsMargins();
    const int width = contentsRect().width() - margins.left() - margins.right();
    int usual = margins.top() + margins.bottom();
    int parts = 0;
    for (int i = 0; i < m_column->count(); ++i) {
        QLayoutItem* item = m_column->itemAt(i);
        if (item->isEmpty())
            continue;
        ++parts;
        if (item->widget() != m_menu) {
            usual += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            continue;
        }
        usual += kUsualRowSpacing * int(m_items.size() - 1);
        for (const SidebarItemButton* row : std::as_const(m_items))
            usual += std::max(kRowHeight, row->usualHeight());
    }
    usual += kUsualSpacing * std::max(0, parts - 1);
    const bool compact = usual > height();
    const int spacing = compact ? kCompactSpacing : kUsualSpacing;
    if (m_column->spacing() != spacing)
        m_column->setSpacing(spacing);
    auto* rowsColumn = m_menu->findChild<QVBoxLayout*>();
    const int rowSpacing = compact ? 0 : kUsualRowSpacing;
    if (rowsColumn && rowsColumn->spacing() != rowSpacing)
        rowsColumn->setSpacing(rowSpacing);
    QList<RowButton*> rows(m_items.cbegin(), m_items.cend());
    if (auto* logout = qobject_cast<RowButton*>(m_logout))
        rows << logout;
    for (RowButton* row : std::as_const(rows)) {
        row->setCompact(compact);
        const int least = compact ? 0 : kRowHeight;
        if (row->minimumHeight() != least)
            row->setMinimumHeight(least);
    }
}

void Sidebar::setSelectedIndex(std::optional<int> index)
{
    for (int i = 0; i < m_items.size(); ++i)
        m_items.at(i)->setSelected(index == i);
}

QList<qreal> Sidebar::selectedness() const
{
    QList<qreal> values;
    for (const SidebarItemButton* item : m_items)
        values << item->selectedness();
    return values;
}

QLabel* Sidebar::makeAvatar(const models::AppUser& user)
{
    auto* avatar = textLabel(avatarText(user.displayName), 16, QFont::Bold, AppColors::sidebarBackground, this);
    avatar->setObjectName(QStringLiteral("sidebarAvatar"));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 18px;")
                              .arg(rgba(AppColors::sidebarBackground), rgba(AppColors::sidebarActiveItem)));
    return avatar;
}

void Sidebar::buildExpanded(const Inputs& in, const l10n::AppStrings& s, cloud::Database database)
{
    setObjectName(QStringLiteral("sidebar-expanded"));
    setFixedWidth(kExpandedWidth);
    auto* column = m_column = new QVBoxLayout(this);
    column->setContentsMargins(12, 16, 12, 12);
    column->setSpacing(8);

    // Header: logo, clinic name, collapse toggle.
    auto* header = new QHBoxLayout;
    m_logo = new ClinicLogo(40, this);
    m_logo->setObjectName(QStringLiteral("sidebarLogo"));
    header->addWidget(m_logo);
    m_clinicName = new TwoLineName(in.clinicName.value_or(Brand::name(s)), clinicNameSize(in.clinicName),
                                   theme::AppTheme::scaledPixels(clinicNameSize(in.clinicName)), this);
    styleTextLabel(m_clinicName, clinicNameSize(in.clinicName), QFont::Bold, AppColors::onPrimary);
    m_clinicName->setObjectName(QStringLiteral("sidebarClinicName"));
    m_clinicName->setMaximumHeight(m_clinicName->fontMetrics().lineSpacing() * 2 + 2);
    header->addWidget(m_clinicName, 1);
    if (in.hasCollapseToggle) {
        m_collapse = new QToolButton(this);
        m_collapse->setObjectName(QStringLiteral("sidebarCollapse"));
        m_collapse->setToolTip(s.collapseSidebar());
        // A double arrow toward the start side.
        m_collapse->setIcon(IconProvider::icon(QStringLiteral("keyboard_double_arrow_left"),
                                               AppColors::sidebarInactiveItem, 22, layoutDirection()));
        connect(m_collapse, &QToolButton::clicked, this, &Sidebar::collapseToggled);
        header->addWidget(m_collapse);
    }
    column->addLayout(header);
    column->addWidget(divider(this));

    // Role badge.
    const QColor roleColor = Sidebar::roleColor(in.user, in.isDoctor);
    const bool tinted = in.user.isLab() || in.isDoctor;
    auto* badge = new QFrame(this);
    badge->setObjectName(QStringLiteral("sidebarRoleBadge"));
    const QColor badgeGround = tinted ? AppColors::compositeOver(AppColors::withOpacity(roleColor, 0.2),
                                                                 AppColors::sidebarBackground)
                                      : AppColors::sidebarHover;
    badge->setStyleSheet(QStringLiteral("#sidebarRoleBadge { background: %1; border-radius: 8px; }").arg(rgba(badgeGround)));
    // The role's colour tints the badge; its words are made light enough to read on that tint.
    const QColor roleInk = utils::readableInk(roleColor, badgeGround, utils::kTextContrast);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(10, 6, 10, 6);
    auto* roleIconLabel = new QLabel(badge);
    roleIconLabel->setPixmap(IconProvider::icon(roleIcon(in.user, in.isDoctor), roleColor, 16).pixmap(16, 16));
    badgeRow->addWidget(roleIconLabel);
    m_roleText = textLabel(roleText(in.user, in.isDoctor, s), 11, QFont::DemiBold, roleInk, badge);
    badgeRow->addWidget(m_roleText, 1);
    column->addWidget(badge);

    // User row.
    auto* userRow = new QHBoxLayout;
    m_avatar = makeAvatar(in.user);
    userRow->addWidget(m_avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    m_userName = elidedTextLabel(in.user.displayName, 14, QFont::DemiBold, AppColors::onPrimary, this);
    m_userName->setObjectName(QStringLiteral("sidebarUserName"));
    names->addWidget(m_userName);
    if (!in.user.email.trimmed().isEmpty()) {
        m_email = elidedTextLabel(in.user.email, 12, QFont::Normal, AppColors::sidebarInactiveItem, this);
        names->addWidget(m_email);
    }
    userRow->addLayout(names, 1);
    column->addLayout(userRow);

    if (in.isDoctor && in.hasOpenWorkspace) {
        m_openWorkspace = new RowButton(this);
        m_openWorkspace->setObjectName(QStringLiteral("sidebar-open-workspace"));
        m_openWorkspace->setIcon(IconProvider::icon(QStringLiteral("desktop_windows"), AppColors::onSecondary, 22));
        m_openWorkspace->setText(s.wsOpenWorkspace());
        m_openWorkspace->setFixedHeight(48);
        m_openWorkspace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_openWorkspace->setStyleSheet(openWorkspaceSheet());
        connect(m_openWorkspace, &QToolButton::clicked, this, &Sidebar::openWorkspaceRequested);
        column->addWidget(m_openWorkspace);
    }

    QList<QWidget*> rows;
    for (int i = 0; i < in.items.size(); ++i)
        rows << makeItem(in, i, false);
    m_menu = menuList(rows, this);
    column->addWidget(m_menu, 1);

    if (!in.isDoctor || in.user.isAdmin()) {
        m_launcher = new QueueDisplayLauncher(database, s, false, this);
        column->addWidget(m_launcher);
    }

    m_logout = new RowButton(this);
    m_logout->setObjectName(QStringLiteral("sidebarLogout"));
    m_logout->setIcon(IconProvider::icon(QStringLiteral("logout"), AppColors::onPrimary, 20, layoutDirection()));
    m_logout->setText(s.logout());
    m_logout->setMinimumHeight(kRowHeight);
    m_logout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_logout->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border-radius: 10px; }")
                                .arg(rgba(AppColors::sidebarHover), rgba(AppColors::onPrimary)));
    connect(m_logout, &QToolButton::clicked, this, &Sidebar::logoutRequested);
    column->addWidget(m_logout);
}

void Sidebar::buildCollapsed(const Inputs& in, const l10n::AppStrings& s, cloud::Database database)
{
    setObjectName(QStringLiteral("sidebar-collapsed"));
    setFixedWidth(kCollapsedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 16, 8, 12);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter);

    m_collapse = new QToolButton(this);
    m_collapse->setObjectName(QStringLiteral("sidebarCollapse"));
    m_collapse->setToolTip(s.expandSidebar());
    m_collapse->setIcon(IconProvider::icon(QStringLiteral("keyboard_double_arrow_right"),
                                           AppColors::sidebarInactiveItem, 22, layoutDirection()));
    connect(m_collapse, &QToolButton::clicked, this, &Sidebar::collapseToggled);
    column->addWidget(m_collapse, 0, Qt::AlignHCenter);
    column->addWidget(divider(this));

    const QColor roleColor = Sidebar::roleColor(in.user, in.isDoctor);
    auto* role = new QLabel(this);
    role->setFixedSize(36, 36);
    role->setAlignment(Qt::AlignCenter);
    role->setPixmap(IconProvider::icon(roleIcon(in.user, in.isDoctor), roleColor, 20).pixmap(20, 20));
    role->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(rgba(AppColors::withOpacity(roleColor, 0.16))));
    role->setToolTip(roleText(in.user, in.isDoctor, s));
    m_roleText = role;
    column->addWidget(role, 0, Qt::AlignHCenter);
    m_avatar = makeAvatar(in.user);
    m_avatar->setToolTip(in.user.displayName);
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);

    if (in.isDoctor && in.hasOpenWorkspace) {
        m_openWorkspace = new QToolButton(this);
        m_openWorkspace->setObjectName(QStringLiteral("sidebar-open-workspace"));
        m_openWorkspace->setIcon(IconProvider::icon(QStringLiteral("desktop_windows"), AppColors::onSecondary, 22));
        m_openWorkspace->setToolTip(s.wsOpenWorkspace());
        m_openWorkspace->setFixedSize(48, 48);
        m_openWorkspace->setStyleSheet(openWorkspaceSheet());
        connect(m_openWorkspace, &QToolButton::clicked, this, &Sidebar::openWorkspaceRequested);
        column->addWidget(m_openWorkspace, 0, Qt::AlignHCenter);
    }
    QList<QWidget*> rows;
    for (int i = 0; i < in.items.size(); ++i)
        rows << makeItem(in, i, true);
    column->addWidget(menuList(rows, this), 1);
    if (!in.isDoctor || in.user.isAdmin()) {
        m_launcher = new QueueDisplayLauncher(database, s, true, this);
        column->addWidget(m_launcher, 0, Qt::AlignHCenter);
    }
    m_logout = new QToolButton(this);
    m_logout->setObjectName(QStringLiteral("sidebarLogout"));
    m_logout->setIcon(IconProvider::icon(QStringLiteral("logout"), AppColors::onPrimary, 22, layoutDirection()));
    m_logout->setToolTip(s.logout());
    connect(m_logout, &QToolButton::clicked, this, &Sidebar::logoutRequested);
    column->addWidget(m_logout, 0, Qt::AlignHCenter);
}

} // namespace widgets
