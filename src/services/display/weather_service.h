#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>

namespace services {

// What the waiting-room display shows of the weather. The texts are the same in every language.
struct WeatherReport {
    QString temperature = QStringLiteral("--");
    QString description = QStringLiteral("Loading...");
    QString icon = QStringLiteral("cloud"); // a Material icon name

    static WeatherReport unavailable();
    friend bool operator==(const WeatherReport&, const WeatherReport&) = default;
};

// The current weather at the clinic from the forecast service whose address is a setting: one GET of
// "/v1/forecast" with the clinic's latitude and longitude. Without an address it asks nobody.
class WeatherService {
public:
    static constexpr std::chrono::milliseconds kTimeout { 10000 };

    // Reads the settings.
    WeatherService();
    WeatherService(QString base, double latitude, double longitude);

    // Whether there is an address worth asking: set, and https (plain http on this computer only).
    bool isConfigured() const;
    QUrl forecastUrl() const;

    // Never fails: no answer, an error status or an unreadable body give WeatherReport::unavailable().
    // A failure is logged once per process, so a display switched off and on does not repeat it.
    QCoro::Task<WeatherReport> current() const;

    // The report of one answer of the service.
    static WeatherReport fromAnswer(int status, const QByteArray& body);
    // Description and icon of a WMO weather interpretation code.
    static std::pair<QString, QString> describe(int weatherCode, bool isDay);

    static void resetLoggingForTesting();

private:
    QString m_base;
    double m_latitude;
    double m_longitude;
};

} // namespace services
