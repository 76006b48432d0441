/*
 * Runs the weather service against a loopback server that serves canned answers, so the request
 * and the reading of the answer are both tested without the real forecast service. Each test
 * builds a service from an address and two coordinates, waits for its report and compares the
 * texts the panel would show. The code table is tested apart from the network through a static
 * call. The failure tests feed a bad status, unusable bodies, an address that must not be asked
 * and a dropped connection, and expect the same description from each.
 */
#include "services/display/weather_service.h"
#include "support/loopback_server.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/icon_provider.h"

#include <QTest>

using services::WeatherReport;
using services::WeatherService;
using testing_support::LoopbackServer;

// The display's weather: one GET against the forecast address of the settings, read into the three texts
// the panel shows; every kind of trouble shows "Weather unavailable".
class WeatherServiceTest : public QObject {
    Q_OBJECT

    static LoopbackServer::Response json(int status, const QByteArray& body)
    {
        LoopbackServer::Response r;
        r.status = status;
        r.headers = { { "Content-Type", "application/json" } };
        r.body = body;
        return r;
    }

private slots:
    // QTest calls this before every test function and every data row, so what one of them logged
    // cannot swallow the message that a later one waits for.
    void init() { WeatherService::resetLoggingForTesting(); }

    void describesWeatherCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("isDay");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("icon");
        // Code 0 is tested by day and by night because its icon changes, from wb_sunny to
        // nightlight, while its text stays the same. Code 2 below keeps its cloud at night.
        QTest::newRow("clear by day") << 0 << true << "Clear sky"
                                      << "wb_sunny";
        QTest::newRow("clear by night") << 0 << false << "Clear sky"
                                        << "nightlight";
        QTest::newRow("partly cloudy by night") << 2 << false << "Partly cloudy"
                                                << "cloud";
        QTest::newRow("fog") << 48 << true << "Fog"
                             << "cloud";
        QTest::newRow("drizzle") << 55 << true << "Drizzle"
                                 << "cloud";
        QTest::newRow("rain") << 63 << true << "Rain"
                              << "water_drop";
        QTest::newRow("snow") << 77 << true << "Snow"
                              << "ac_unit";
        QTest::newRow("showers") << 81 << true << "Rain showers"
                                 << "cloud";
        QTest::newRow("thunderstorm") << 96 << true << "Thunderstorm"
                                      << "thunderstorm";
        // Code 56 lies right after the drizzle code 55 but has no entry of its own, so this row
        // pins the fallback text and icon.
        QTest::newRow("outside the table") << 56 << true << "Cloudy"
                                           << "cloud";
    }
    void describesWeatherCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, isDay);
        QFETCH(QString, description);
        QFETCH(QString, icon);
        const auto [text, glyph] = WeatherService::describe(code, isDay);
        QCOMPARE(text, description);
        QCOMPARE(glyph, icon);
        // An icon name is only a string, so a misspelt one would pass the comparison if the row
        // had the same mistake; asking the icon provider catches that.
        QVERIFY2(widgets::IconProvider::isKnown(glyph), qPrintable(glyph));
    }

    void asksOnceAndReadsTheAnswer()
    {
        LoopbackServer server;
        server.setResponse(QStringLiteral("/v1/forecast"),
            json(200, R"({"current_weather":{"temperature":21.6,"weathercode":61,"is_day":1}})"));
        // The loopback address counts as configured, unlike the http address of another host
        // further down.
        const WeatherService weather(server.url().toString(), 36.19, 44.01);
        QVERIFY(weather.isConfigured());
        const WeatherReport report = testing_support::waitFor(weather.current());
        // The temperature is rounded to a whole degree: 21.6 becomes 22, where cutting off the
        // decimals would give 21.
        QCOMPARE(report.temperature, QStringLiteral("22°C"));
        QCOMPARE(report.description, QStringLiteral("Rain"));
        QCOMPARE(report.icon, QStringLiteral("water_drop"));
        QCOMPARE(server.requests().size(), 1);
        const LoopbackServer::Request& request = server.requests().first();
        // Coordinates go out with four decimals, padded with zeros, so 36.19 is sent as 36.1900.
        QCOMPARE(request.query.queryItemValue(QStringLiteral("latitude")), QStringLiteral("36.1900"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("longitude")), QStringLiteral("44.0100"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("current_weather")), QStringLiteral("true"));
    }

    void troubleShowsUnavailable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("service unavailable") << 503 << QByteArray("{}");
        QTest::newRow("not JSON") << 200 << QByteArray("<html>");
        // The weather code alone is valid here, yet the whole report must fall back, not only its
        // temperature.
        QTest::newRow("no temperature") << 200 << QByteArray(R"({"current_weather":{"weathercode":1}})");
    }
    void troubleShowsUnavailable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        LoopbackServer server;
        server.setResponse(QStringLiteral("/v1/forecast"), json(status, body));
        // The service is a temporary that lives until the end of this full statement, so it is
        // still there while waitFor waits for its answer.
        const WeatherReport report = testing_support::waitFor(WeatherService(server.url().toString(), 1, 2).current());
        QCOMPARE(report.temperature, QStringLiteral("--"));
        QCOMPARE(report.description, QStringLiteral("Weather unavailable"));
        QCOMPARE(report.icon, QStringLiteral("cloud"));
    }

    // A plain address off this computer is never asked, nor is an empty one; the failure is logged once only.
    void asksNobodyWithoutASafeAddress()
    {
        QVERIFY(!WeatherService(QString(), 1, 2).isConfigured());
        QVERIFY(!WeatherService(QStringLiteral("http://forecast.example"), 1, 2).isConfigured());
        QVERIFY(WeatherService(QStringLiteral("https://forecast.example/"), 1, 2).isConfigured());
        // The expected message has to be announced before the code that logs it runs; QTest fails
        // the test if it never comes. The loop builds a new service each round, so the rounds
        // share no service object.
        QTest::ignoreMessage(
            QtDebugMsg, "[weather] forecast unavailable: the address is not https: http://forecast.example");
        for (int i = 0; i < 3; ++i) {
            const WeatherReport report
                = testing_support::waitFor(WeatherService(QStringLiteral("http://forecast.example"), 1, 2).current());
            QCOMPARE(report.description, QStringLiteral("Weather unavailable"));
        }
    }

    void droppedConnectionShowsUnavailable()
    {
        LoopbackServer server;
        LoopbackServer::Response r = json(200, "{}");
        r.dropConnection = true;
        server.setResponse(QStringLiteral("/v1/forecast"), r);
        const WeatherReport report = testing_support::waitFor(WeatherService(server.url().toString(), 1, 2).current());
        QCOMPARE(report.description, QStringLiteral("Weather unavailable"));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
ORVANE_TEST(WeatherServiceTest)
#include "weather_service_test.moc"
