/*
 * Shows a 64-pixel icon over a centred, wrapping title; the label itself stores the title, and
 * title() reads it back from there.
 */
#include "screens/shell/placeholder_page.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"

#include <QLabel>
#include <QVBoxLayout>

namespace screens {

PlaceholderPage::PlaceholderPage(const QString& icon, const QString& title, QWidget* parent)
    : QWidget(parent), m_title(new QLabel(title, this))
{
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(widgets::IconProvider::icon(icon, AppColors::primary, 64).pixmap(64, 64));
    iconLabel->setAlignment(Qt::AlignCenter);
    m_title->setProperty("textStyle", QStringLiteral("headline"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    auto* column = new QVBoxLayout(this);
    // This stretch and the equal one at the end keep icon and title in the middle at any height.
    column->addStretch(1);
    column->addWidget(iconLabel);
    column->addSpacing(16);
    column->addWidget(m_title);
    column->addStretch(1);
}

QString PlaceholderPage::title() const
{
    return m_title->text();
}

} // namespace screens
