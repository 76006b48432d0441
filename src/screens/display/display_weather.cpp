/*
 * Shows a weather icon, a temperature and a description, first from the report the widget starts
 * with and then from the one its asynchronous request returns. Both go through showReport(), which
 * keeps the report so that paintIcon() can draw the icon again at another size. Type and icon
 * sizes follow the widget's height.
 */
#include "screens/display/display_weather.h"

#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace screens {

DisplayWeather::DisplayWeather(const l10n::AppStrings& strings, services::WeatherService service, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_icon(new QLabel(this))
    , m_temperature(new QLabel(this))
    , m_description(new QLabel(this))
{
    setObjectName(QStringLiteral("displayWeather"));
    // Its type follows the room it is given (resizeEvent); the large first sizes must not make the window taller.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_temperature->setObjectName(QStringLiteral("displayWeatherTemperature"));
    m_description->setObjectName(QStringLiteral("displayWeatherDescription"));
    for (QLabel* label : { m_icon, m_temperature, m_description })
        label->setAlignment(Qt::AlignCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(m_icon);
    column->addWidget(m_temperature);
    column->addWidget(m_description);
    column->addStretch(1);
    // The signal emitted by this call comes before the creator of the widget can connect to it.
    showReport(m_report);
    // The pointer and the service are parameters, not captures: parameters live in the coroutine's
    // frame, while captures would go with the temporary lambda at the end of this statement. The
    // widget may be destroyed before the answer, hence the guarded pointer.
    [](QPointer<DisplayWeather> self, services::WeatherService weather) -> QCoro::Task<void> {
        const services::WeatherReport report = co_await weather.current();
        if (self)
            self->showReport(report);
    }(QPointer<DisplayWeather>(this), std::move(service));
}

void DisplayWeather::showReport(const services::WeatherReport& report)
{
    // Stored first, because paintIcon() takes the icon name from m_report.
    m_report = report;
    m_temperature->setText(report.temperature);
    m_description->setText(shownDescription(m_strings, report.description));
    paintIcon();
    emit reportShown();
}

QString DisplayWeather::shownDescription(const l10n::AppStrings& strings, const QString& description)
{
    // The service names the weather by the forecast's English words, the same in every window.
    const services::WeatherReport waiting;
    // A default-constructed report carries the waiting description, so no copy of that word is
    // needed here.
    if (description == waiting.description)
        return strings.loading();
    if (description == services::WeatherReport::unavailable().description)
        return strings.weatherUnavailable();
    // Matches are exact and case-sensitive, so "Rain showers" is not caught by "Rain".
    const QList<std::pair<QString, QString>> words {
        { QStringLiteral("Clear sky"), strings.weatherClearSky() },
        { QStringLiteral("Partly cloudy"), strings.weatherPartlyCloudy() },
        { QStringLiteral("Fog"), strings.weatherFog() },
        { QStringLiteral("Drizzle"), strings.weatherDrizzle() },
        { QStringLiteral("Rain"), strings.weatherRain() },
        { QStringLiteral("Snow"), strings.weatherSnow() },
        { QStringLiteral("Rain showers"), strings.weatherRainShowers() },
        { QStringLiteral("Thunderstorm"), strings.weatherThunderstorm() },
        { QStringLiteral("Cloudy"), strings.weatherCloudy() },
    };
    for (const auto& [english, shown] : words) {
        if (description == english)
            return shown;
    }
    // A description outside the table is shown as it came, untranslated.
    return description;
}

void DisplayWeather::paintIcon()
{
    // A height of 200 gives 60 pixels; 50 would give 15 and is raised to 24, and 500 would give
    // 150 and is cut to 120.
    const int size = std::clamp(height() * 30 / 100, 24, 120);
    m_icon->setPixmap(widgets::IconProvider::icon(m_report.icon, QColor(255, 255, 255, 220), size).pixmap(size, size));
}

void DisplayWeather::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The floor of 60 keeps the type at 10 and 5 pixels or more, so a widget with no height yet
    // never asks for size zero. The temperature reaches its cap of 72 at a height of 400.
    const int h = std::max(60, height());
    m_temperature->setStyleSheet(
        QStringLiteral("color: white; font-weight: bold; font-size: %1px;").arg(std::min(72, h * 18 / 100)));
    m_description->setStyleSheet(
        QStringLiteral("color: rgba(255,255,255,190); font-size: %1px;").arg(std::min(30, h * 9 / 100)));
    // The pixmap has a fixed size, so it must be made again for the new height.
    paintIcon();
}

} // namespace screens
