/*
 * Builds a row with one flat icon button and passes its click on as the bar's own back signal.
 */
#include "widgets/back_bar.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace widgets {

BackBar::BackBar(const QString& label, Qt::LayoutDirection direction, QWidget* parent)
    : QWidget(parent), m_button(new QToolButton(this))
{
    setObjectName(QStringLiteral("backBar"));
    setLayoutDirection(direction);
    m_button->setObjectName(QStringLiteral("backBarButton"));
    // Mirroring the layout moves the button but not its picture, so the icon is given the
    // direction too.
    m_button->setIcon(IconProvider::icon(QStringLiteral("arrow_back"), AppColors::primary, 24, direction));
    m_button->setIconSize(QSize(24, 24));
    m_button->setToolTip(label);
    m_button->setAccessibleName(label);
    m_button->setAutoRaise(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 0);
    row->addWidget(m_button);
    // Takes the spare width, which keeps the button at the start side.
    row->addStretch(1);
    connect(m_button, &QToolButton::clicked, this, &BackBar::back);
}

} // namespace widgets
