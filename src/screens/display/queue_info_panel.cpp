#include "screens/display/queue_info_panel.h"

#include "branding/app_colors.h"
#include "screens/display/display_clock.h"
#include "screens/display/display_messages.h"
#include "screens/display/display_weather.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace screens {

QueueInfoPanel::QueueInfoPanel(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_clock(new DisplayClock(strings, this))
    , m_messages(new DisplayMessages(strings, this))
{
    setObjectName(QStringLiteral("queueInfoPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(m_clock, 2);
    // Only with a forecast service set (none by default): a cloud, "--" and "unavailable" on every display of a
    // clinic that never asked for weather told the room nothing.
    // The messages' type follows their share of the height, which stays the same either way.
    if (services::WeatherService weather; weather.isConfigured()) {
        m_weather = new DisplayWeather(strings, std::move(weather), this);
        column->addWidget(m_weather, 3);
    } else {
        column->addStretch(3);
    }
    column->addWidget(m_messages, 4);
}

void QueueInfoPanel::setMessages(const QList<models::DisplayMessage>& messages)
{
    m_messages->setMessages(messages);
}

void QueueInfoPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    QColor tint = AppColors::primary;
    tint.setAlphaF(0.10f);
    gradient.setColorAt(0, tint);
    gradient.setColorAt(1, QColor::fromRgba(0xFF0F172A));
    p.fillRect(rect(), QColor::fromRgba(0xFF0F172A));
    p.fillRect(rect(), gradient);
}

} // namespace screens
