/*
 * Builds a centred column of error icon, message and retry button, and words a caught exception
 * for the message. The view reads and retries nothing itself: a click only leaves as
 * retryRequested, and whoever listens decides what follows.
 */
#include "widgets/load_failed_view.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace widgets {

// The strings are kept by reference because setFailure needs them again later, so they must
// outlive the view. Until setFailure is called, the label carries the general wording.
LoadFailedView::LoadFailedView(const l10n::AppStrings& strings, QWidget* parent) : QWidget(parent), m_strings(strings)
{
    setObjectName(QStringLiteral("loadFailedView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 24, 16, 24);
    column->setSpacing(12);
    // This stretch and its twin after the button share the spare height equally, which keeps the
    // group in the middle.
    column->addStretch(1);
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::icon(QStringLiteral("error_outline"), AppColors::withOpacity(QColor::fromRgba(theme::AppTheme::kErrorColor), 0.8), 40)
                        .pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    m_text = new QLabel(strings.somethingWentWrong(), this);
    m_text->setObjectName(QStringLiteral("loadFailedText"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    column->addWidget(m_text);
    m_retry = new QPushButton(IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 18), strings.retry(),
                              this);
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setProperty("variant", QStringLiteral("outlined"));
    column->addWidget(m_retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(m_retry, &QPushButton::clicked, this, &LoadFailedView::retryRequested);
}

QString LoadFailedView::text() const
{
    return m_text->text();
}

void LoadFailedView::setFailure(const std::exception_ptr& failure)
{
    m_text->setText(services::failureMessage(failure, m_strings));
}

} // namespace widgets
