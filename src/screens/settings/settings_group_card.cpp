#include "screens/settings/settings_group_card.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"

#include <QApplication>
#include <QHash>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

namespace settings_group_card_detail {

QHash<QString, bool>& expandedStates()
{
    static QHash<QString, bool> states;
    return states;
}

QString storageKey(const QString& id)
{
    return QStringLiteral("settings-group-") + id;
}

} // namespace settings_group_card_detail

namespace sgc = settings_group_card_detail;

SettingsGroupCard::SettingsGroupCard(const QString& id, const QString& title, const QString& icon,
                                     const QList<QWidget*>& children, bool initiallyExpanded, QWidget* parent)
    : QFrame(parent), m_id(id), m_header(new QToolButton(this)), m_content(new QWidget(this))
{
    setObjectName(sgc::storageKey(id));
    setStyleSheet(QStringLiteral("screens--SettingsGroupCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                      .arg(AppColors::cardBackground.name(), AppColors::divider.name()));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(0);

    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setIcon(widgets::IconProvider::icon(icon, AppColors::primary, 22));
    m_header->setIconSize(QSize(22, 22));
    m_header->setText(title);
    m_header->setAutoRaise(true);
    m_header->setCheckable(true);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setMinimumHeight(48);
    QFont font = m_header->font();
    font.setPointSizeF(15);
    font.setBold(true);
    m_header->setFont(font);
    m_header->setStyleSheet(QStringLiteral("QToolButton { border: none; text-align: left; padding: 6px; color: %1; }")
                                .arg(AppColors::onSurface.name()));
    column->addWidget(m_header);

    m_content->setObjectName(QStringLiteral("settings-group-content-") + id);
    auto* inner = new QVBoxLayout(m_content);
    inner->setContentsMargins(8, 0, 8, 8);
    inner->setSpacing(8);
    for (int i = 0; i < children.size(); ++i) {
        if (i > 0) {
            auto* line = new QFrame(m_content);
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::divider.name()));
            inner->addWidget(line);
        }
        inner->addWidget(children.at(i));
    }
    column->addWidget(m_content);

    const auto it = sgc::expandedStates().constFind(sgc::storageKey(id));
    const bool open = it != sgc::expandedStates().constEnd() ? *it : initiallyExpanded;
    m_header->setChecked(open);
    m_content->setVisible(open);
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

void SettingsGroupCard::forgetExpandedStates()
{
    sgc::expandedStates().clear();
}

} // namespace screens
