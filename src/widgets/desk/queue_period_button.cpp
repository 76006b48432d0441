#include "widgets/desk/queue_period_button.h"

#include "branding/app_colors.h"
#include "widgets/directional_menu.h"
#include "widgets/icon_provider.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace widgets::desk {

QueuePeriodButton::QueuePeriodButton(QWidget* parent)
    : QWidget(parent)
    , m_button(new QToolButton(this))
    , m_custom(new QToolButton(this))
    , m_menu(new DirectionalMenu(this))
{
    setObjectName(QStringLiteral("queuePeriodButton"));
    m_button->setObjectName(QStringLiteral("queuePeriodPresets"));
    m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_button->setIcon(IconProvider::icon(QStringLiteral("calendar_today"), AppColors::primary, 18));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setMenu(m_menu);
    m_button->setCursor(Qt::PointingHandCursor);
    // The drop-down arrow follows the label as text, so it stands at the label's end in either direction.
    // Its own sheet replaces the theme's focus ring: a transparent border that turns primary with the focus.
    m_button->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; padding: 2px 6px;"
                                           " border: 2px solid transparent; border-radius: 4px;"
                                           " background: transparent; }"
                                           "QToolButton:focus { border-color: %1; }"
                                           "QToolButton::menu-indicator { image: none; width: 0px; }")
                                .arg(AppColors::primary.name()));
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 34px; padding: 0 16px; }"));
    m_custom->setObjectName(QStringLiteral("queuePeriodCustom"));
    m_custom->setIcon(IconProvider::icon(QStringLiteral("edit_calendar"), AppColors::onSurface, 18));
    m_custom->setAutoRaise(true);
    m_custom->setCursor(Qt::PointingHandCursor);
    connect(m_custom, &QToolButton::clicked, this, [this] { runCustom(); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_button);
    row->addWidget(m_custom);
}

void QueuePeriodButton::setLabel(const QString& label)
{
    // Qt leaves 2 px between a tool button's icon and its text: an en space at the label's start sets it apart
    // from the calendar icon, on the reading side in either direction.
    m_button->setText(QChar(0x2002) + label + QStringLiteral("  \u25BE"));
}

void QueuePeriodButton::setPresets(const QList<QueuePeriodPreset>& presets)
{
    m_presets = presets;
    m_menu->clear();
    for (const QueuePeriodPreset& preset : presets) {
        QAction* action = m_menu->addAction(preset.label);
        connect(action, &QAction::triggered, this, [this, range = preset.range] {
            if (m_onSelected)
                m_onSelected(range);
        });
    }
}

QCoro::Task<void> QueuePeriodButton::runCustom()
{
    if (!m_onCustom)
        co_return;
    QPointer<QueuePeriodButton> self(this);
    const CustomPicker picker = m_onCustom; // the page may replace it while the picker is open
    const std::optional<services::DateRange> range = co_await picker();
    if (!self || !range || !self->m_onSelected)
        co_return;
    self->m_onSelected(*range);
}

} // namespace widgets::desk
