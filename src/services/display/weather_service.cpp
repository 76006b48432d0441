/*
 * Asks the forecast service for the current weather and turns its answer into the three texts of
 * the display. The settings give the address and position; current() checks the address, sends the
 * request and leaves the reading of the answer to fromAnswer(), which takes the description and
 * icon from describe(). Failures along the way end in the same unavailable report, and the first
 * one logged silences the later ones for the whole process.
 */
#include "services/display/weather_service.h"

#include "config/outside_services_settings.h"
#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <atomic>
#include <cmath>

namespace services {
namespace {

std::atomic_bool s_weatherFailureLogged { false };

void logWeatherFailureOnce(const QString& why)
{
    // exchange sets the flag and returns its old value in one step, so of two simultaneous
    // failures just one is logged.
    if (s_weatherFailureLogged.exchange(true))
        return;
    qDebug().noquote() << QStringLiteral("[weather] forecast unavailable: ") + why;
}

} // namespace

WeatherReport WeatherReport::unavailable()
{
    // Temperature "--" and the cloud icon stay at their defaults; only the description changes.
    WeatherReport report;
    report.description = QStringLiteral("Weather unavailable");
    return report;
}

WeatherService::WeatherService()
    : WeatherService(OutsideServicesSettings::weatherBase(), OutsideServicesSettings::weatherLatitude(),
        OutsideServicesSettings::weatherLongitude())
{
}

WeatherService::WeatherService(QString base, double latitude, double longitude)
    : m_base(std::move(base))
    , m_latitude(latitude)
    , m_longitude(longitude)
{
    // The path added later begins with a slash, so a base ending in one or more would give a
    // doubled one.
    while (m_base.endsWith(QLatin1Char('/')))
        m_base.chop(1);
}

bool WeatherService::isConfigured() const
{
    // The empty base is tested by itself because "/v1/forecast" alone would still be a valid
    // relative URL.
    return !m_base.isEmpty() && forecastUrl().isValid() && platform::SecureUrl::isAllowed(forecastUrl());
}

QUrl WeatherService::forecastUrl() const
{
    QUrl url(m_base + QStringLiteral("/v1/forecast"));
    QUrlQuery query;
    // Four decimals with a point whatever the system language: 12.34567 is sent as 12.3457.
    query.addQueryItem(QStringLiteral("latitude"), QString::number(m_latitude, 'f', 4));
    query.addQueryItem(QStringLiteral("longitude"), QString::number(m_longitude, 'f', 4));
    query.addQueryItem(QStringLiteral("current_weather"), QStringLiteral("true"));
    url.setQuery(query);
    return url;
}

QCoro::Task<WeatherReport> WeatherService::current() const
{
    if (!isConfigured()) {
        // No address at all is a normal setting and is not logged; an address that was turned down
        // is.
        if (!m_base.isEmpty())
            logWeatherFailureOnce(QStringLiteral("the address is not https: ") + m_base);
        co_return WeatherReport::unavailable();
    }
    platform::HttpRequest request(forecastUrl(), kTimeout);
    request.maxBodyBytes = 256 * 1024;
    const platform::HttpResponse response = co_await platform::HttpClient::shared().get(request);
    if (!response.answered()) {
        logWeatherFailureOnce(response.errorText());
        co_return WeatherReport::unavailable();
    }
    const WeatherReport report = fromAnswer(response.status(), response.body());
    // A real report cannot equal this one, since its temperature ends in °C. An unreadable body
    // with status 200 also lands here and is logged as "status 200".
    if (report == WeatherReport::unavailable())
        logWeatherFailureOnce(QStringLiteral("status %1").arg(response.status()));
    co_return report;
}

WeatherReport WeatherService::fromAnswer(int status, const QByteArray& body)
{
    if (status != 200)
        return WeatherReport::unavailable();
    // Broken JSON or a missing object gives an empty object at each step, so the temperature test
    // below catches these cases too.
    const QJsonObject weather
        = QJsonDocument::fromJson(body).object().value(QStringLiteral("current_weather")).toObject();
    const QJsonValue temperature = weather.value(QStringLiteral("temperature"));
    if (!temperature.isDouble())
        return WeatherReport::unavailable();
    WeatherReport report;
    // Rounded to whole degrees, halves away from zero: 21.5 shows as 22°C and -2.5 as -3°C.
    report.temperature = QString::number(std::lround(temperature.toDouble())) + QStringLiteral("°C");
    // A missing code becomes -1, which describe() calls "Cloudy"; a missing day flag counts as
    // day.
    const auto [description, icon] = describe(
        weather.value(QStringLiteral("weathercode")).toInt(-1), weather.value(QStringLiteral("is_day")).toInt(1) == 1);
    report.description = description;
    report.icon = icon;
    return report;
}

std::pair<QString, QString> WeatherService::describe(int code, bool isDay)
{
    // Codes between the ranges, such as 56, fall through to "Cloudy" at the end. Day or night
    // matters for the clear sky alone.
    const QString cloud = QStringLiteral("cloud");
    if (code == 0)
        return { QStringLiteral("Clear sky"), isDay ? QStringLiteral("wb_sunny") : QStringLiteral("nightlight") };
    if (code >= 1 && code <= 3)
        return { QStringLiteral("Partly cloudy"), cloud };
    if (code == 45 || code == 48)
        return { QStringLiteral("Fog"), cloud };
    if (code >= 51 && code <= 55)
        return { QStringLiteral("Drizzle"), cloud };
    if (code >= 61 && code <= 65)
        return { QStringLiteral("Rain"), QStringLiteral("water_drop") };
    if (code >= 71 && code <= 77)
        return { QStringLiteral("Snow"), QStringLiteral("ac_unit") };
    if (code >= 80 && code <= 82)
        return { QStringLiteral("Rain showers"), cloud };
    if (code >= 95)
        return { QStringLiteral("Thunderstorm"), QStringLiteral("thunderstorm") };
    return { QStringLiteral("Cloudy"), cloud };
}

void WeatherService::resetLoggingForTesting()
{
    s_weatherFailureLogged = false;
}

} // namespace services
