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
    // With the focus the outline turns to a 2-pixel ring in the primary colour; the padding gives up the pixel
    // the ring adds, so the text does not move on the dense desk.
    setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 4px;"
                                 " padding: 0 6px; font-size: %3px; min-height: 0; }"
                                 "QLineEdit:focus { border: 2px solid %4; padding: 0 5px; }")
                      .arg(AppColors::surface.name(), AppColors::divider.name())
                      .arg(theme::AppTheme::scaledPixels(12))
                      .arg(AppColors::primary.name()));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_onChanged)
            m_onChanged(text);
    });
}

} // namespace widgets::desk
