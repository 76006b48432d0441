#include "widgets/desk/queue_search_field.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QEvent>
#include <QStyle>
#include <algorithm>

namespace widgets::desk {

QueueSearchField::QueueSearchField(const QString& hint, QWidget* parent, int width)
    : QLineEdit(parent)
    , m_width(width)
{
    setObjectName(QStringLiteral("queueSearchField"));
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
    setHint(hint);
}

void QueueSearchField::setHint(const QString& hint)
{
    setPlaceholderText(hint);
    fitToHint();
}

void QueueSearchField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // The font the hint is drawn in comes with the style sheet and the window the field joins.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fitToHint();
}

void QueueSearchField::fitToHint()
{
    // The text room is the width less the search icon's button and its margin, the padding, the border and the
    // two pixels a field keeps at each end of its text.
    const int icon = style()->pixelMetric(QStyle::PM_LineEditIconSize, nullptr, this) + 6
        + style()->pixelMetric(QStyle::PM_LineEditIconMargin, nullptr, this);
    const int need = fontMetrics().horizontalAdvance(placeholderText()) + icon + 2 * 6 + 2 * 1 + 2 * 2 + 2;
    setFixedWidth(std::max(m_width, need));
}

} // namespace widgets::desk
