/*
 * Builds collapsible cards whose open state outlives the widgets. The constructor lays out header
 * and content, then takes the state stored under the card's id, or the caller's default if there
 * is none. Header clicks and code calls both go through setExpanded, which stores the state, syncs
 * the header's check mark and shows or hides the content. The header's check mark is what
 * isExpanded reports. Key presses that reach the card may trigger its default button.
 */
#include "screens/settings/settings_group_card.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

namespace settings_group_card_detail {

QHash<QString, bool>& expandedStates()
{
    // One map shared by all cards, created on first use and returned by reference, so inserts and
    // clears reach every later lookup.
    static QHash<QString, bool> states;
    return states;
}

QString storageKey(const QString& id)
{
    return QStringLiteral("settings-group-") + id;
}

} // namespace settings_group_card_detail

namespace sgc = settings_group_card_detail;

QSize SettingsRowButton::sizeHint() const
{
    // The hint never falls below the layout's minimum: a hint of 200x30 with a minimum of 180x34
    // gives 200x34. Without a layout, the tool button's own size applies.
    return layout() ? layout()->totalSizeHint().expandedTo(layout()->totalMinimumSize()) : QToolButton::sizeHint();
}

QSize SettingsRowButton::minimumSizeHint() const
{
    return layout() ? layout()->totalMinimumSize() : QToolButton::minimumSizeHint();
}

SettingsGroupCard::SettingsGroupCard(const QString& id, const QString& title, const QString& icon,
                                     const QList<QWidget*>& children, bool initiallyExpanded, QWidget* parent)
    : QFrame(parent), m_id(id), m_header(new SettingsRowButton(this)), m_content(new QWidget(this))
{
    setObjectName(sgc::storageKey(id));
    // Qt style sheets write the namespace separator as two dashes. Naming the class keeps the
    // border off the child widgets.
    setStyleSheet(QStringLiteral("screens--SettingsGroupCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(0);

    // The icon and the title side by side at the start of the row, in either direction.
    m_header->setObjectName(QStringLiteral("settings-group-header-") + id);
    m_header->setAutoRaise(true);
    m_header->setCheckable(true);
    m_header->setAccessibleName(title);
    // Fixed height follows the size hint, but the minimum below still wins: a hint of 40 gives 48,
    // a hint of 60 stays 60.
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setMinimumHeight(48);
    // The header's own sheet hides the theme's focus ring: it draws its own, in a border kept transparent
    // without the focus so that the row does not move.
    m_header->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 8px; }"
                                           "QToolButton:focus { border-color: %1; }")
                                .arg(AppColors::primary.name()));
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(6, 6, 6, 6);
    auto* iconLabel = new QLabel(m_header);
    iconLabel->setPixmap(widgets::IconProvider::icon(icon, AppColors::primary, 22).pixmap(22, 22));
    row->addWidget(iconLabel);
    auto* titleLabel = new QLabel(title, m_header);
    titleLabel->setObjectName(QStringLiteral("settingsGroupTitle"));
    QFont font = titleLabel->font();
    font.setPixelSize(theme::AppTheme::scaledPixels(20)); // 15 points at text size 1.0, growing with it
    font.setBold(true);
    titleLabel->setFont(font);
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::onSurface.name()));
    row->addWidget(titleLabel, 1);
    column->addWidget(m_header);

    m_content->setObjectName(QStringLiteral("settings-group-content-") + id);
    auto* inner = new QVBoxLayout(m_content);
    inner->setContentsMargins(8, 0, 8, 8);
    inner->setSpacing(8);
    for (int i = 0; i < children.size(); ++i) {
        // Dividers go only between children, so three children get two lines, and one or none gets
        // no line.
        if (i > 0) {
            auto* line = new QFrame(m_content);
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::divider.name()));
            inner->addWidget(line);
        }
        // Adding a child to this layout reparents it to the content widget, which then owns it.
        inner->addWidget(children.at(i));
    }
    column->addWidget(m_content);

    // Only looks up and stores nothing, so the caller's default keeps applying to an id until
    // setExpanded first runs for it.
    const auto it = sgc::expandedStates().constFind(sgc::storageKey(id));
    const bool open = it != sgc::expandedStates().constEnd() ? *it : initiallyExpanded;
    m_header->setChecked(open);
    m_content->setVisible(open);
    // Connected to clicked, which setChecked does not emit, so setExpanded can set the check mark
    // without calling itself again.
    connect(m_header, &QToolButton::clicked, this, [this](bool open) { setExpanded(open); });
}

bool SettingsGroupCard::isExpanded() const
{
    return m_header->isChecked();
}

void SettingsGroupCard::setExpanded(bool expanded)
{
    sgc::expandedStates().insert(sgc::storageKey(m_id), expanded);
    m_header->setChecked(expanded);
    if (!expanded) {
        // A collapsed group keeps no keyboard focus: the field loses it, and whatever saves on that runs.
        if (QWidget* focused = QApplication::focusWidget(); focused && m_content->isAncestorOf(focused))
            focused->clearFocus();
    }
    m_content->setVisible(expanded);
}

void SettingsGroupCard::setDefaultButton(QPushButton* button)
{
    // The card does not own the button, which must stay alive while the card can receive keys.
    // Null turns the Enter handling off.
    m_defaultButton = button;
}

void SettingsGroupCard::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries KeypadModifier, so that one is ignored; Shift+Enter or Ctrl+Enter goes
    // to the base class, as does Enter while the button is hidden or disabled.
    if (enter && !(event->modifiers() & ~Qt::KeypadModifier) && m_defaultButton && m_defaultButton->isVisible()
        && m_defaultButton->isEnabled()) {
        event->accept();
        m_defaultButton->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SettingsGroupCard::forgetExpandedStates()
{
    // Existing cards stay as they are; only cards built afterwards start from their default again.
    sgc::expandedStates().clear();
}

} // namespace screens
