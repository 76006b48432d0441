#pragma once

#include "services/display/weather_service.h"

#include <QWidget>

class QLabel;

namespace l10n {
class AppStrings;
}

namespace screens {

// The weather at the clinic, asked for once when the panel is made; there is no retry and no refresh.
class DisplayWeather : public QWidget {
    Q_OBJECT
public:
    DisplayWeather(const l10n::AppStrings& strings, services::WeatherService service, QWidget* parent = nullptr);

    // The forecast's words in the display's language; a text the catalogue does not know as it came.
    static QString shownDescription(const l10n::AppStrings& strings, const QString& description);

    const services::WeatherReport& report() const { return m_report; }
    void showReport(const services::WeatherReport& report);

signals:
    void reportShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintIcon();

    const l10n::AppStrings& m_strings;
    services::WeatherReport m_report;
    QLabel* m_icon;
    QLabel* m_temperature;
    QLabel* m_description;
};

} // namespace screens
