#include "widgets/workspace/workspace_launcher.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace widgets {

WorkspaceLauncher::WorkspaceLauncher(const l10n::AppStrings& strings, std::function<void()> open, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("workspace-launcher"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#workspace-launcher { background: %1; border-radius: 16px; }"
                                 "#workspace-launcher QLabel { background: transparent; color: %2; }")
                      .arg(AppColors::primary.name(), AppColors::onPrimary.name()));
    m_arrangement = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_arrangement->setContentsMargins(20, 16, 20, 16);
    m_arrangement->setSpacing(12);
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(strings.workspace(), this);
    title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: bold;").arg(theme::AppTheme::scaledPixels(18)));
    auto* hint = new QLabel(strings.wsOpenWorkspaceHint(), this);
    hint->setWordWrap(true);
    texts->addWidget(title);
    texts->addWidget(hint);
    m_open = new QPushButton(
        IconProvider::icon(QStringLiteral("desktop_windows"), AppColors::primary, 20), strings.wsOpenWorkspace(), this);
    m_open->setObjectName(QStringLiteral("open-workspace-button"));
    m_open->setCursor(Qt::PointingHandCursor);
    // The light button on the dark banner: the theme's focus ring would vanish in it, so the focus draws a light
    // ring apart from the button, a dark gap between (double border, the fill kept inside it). Without the focus
    // the same room is a transparent margin and a border in the fill's colour, so nothing moves.
    m_open->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; margin: 4px; border: 2px solid %1;"
                       " border-radius: 8px; padding: 6px 16px; font-weight: bold; }"
                       "QPushButton:focus { outline: none; margin: 0px; border: 6px double %1; border-radius: 12px;"
                       " background-clip: padding; }")
            .arg(AppColors::onPrimary.name(), AppColors::primary.name()));
    connect(m_open, &QPushButton::clicked, this, [open = std::move(open)] {
        if (open)
            open();
    });
    m_arrangement->addLayout(texts, 1);
    m_arrangement->addWidget(m_open, 0, Qt::AlignVCenter | Qt::AlignLeading);
}

bool WorkspaceLauncher::buttonBesideText() const
{
    return m_arrangement->direction() == QBoxLayout::LeftToRight
        || m_arrangement->direction() == QBoxLayout::RightToLeft;
}

void WorkspaceLauncher::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const bool row = event->size().width() >= kRowWidth;
    m_arrangement->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_arrangement->setAlignment(m_open, row ? Qt::AlignVCenter : Qt::AlignLeading);
}

} // namespace widgets
