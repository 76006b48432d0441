#include "widgets/desk/queue_search_field.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

namespace widgets::desk {

QueueSearchField::QueueSearchField(const QString& hint, QWidget* parent, int width) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("queueSearchField"));
    setPlaceholderText(hint);
    setFixedSize(width, kHeight);
    setClearButtonEnabled(false);
    addAction(IconProvider::icon(QStringLiteral("search"), AppColors::withOpacity(AppColors::onSurface, 0.6), 16),
              QLineEdit::LeadingPosition);
    // The outline stays the divider colour when focused: the desk is dense and a focus ring would shift it.
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 4px;"
                                 " padding: 0 6px; font-size: %3px; min-height: 0; }"
                                 "QLineEdit:focus { border: 1px solid %2; }")
                      .arg(AppColors::surface.name(), AppColors::divider.name())
                      .arg(theme::AppTheme::scaledPixels(12)));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_onChanged)
            m_onChanged(text);
    });
}

} // namespace widgets::desk
