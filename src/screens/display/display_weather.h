#pragma once

#include "services/display/weather_service.h"

#include <QWidget>

class QLabel;

namespace screens {

// The weather at the clinic, asked for once when the panel is made; there is no retry and no refresh.
class DisplayWeather : public QWidget {
    Q_OBJECT
public:
    explicit DisplayWeather(services::WeatherService service, QWidget* parent = nullptr);

    const services::WeatherReport& report() const { return m_report; }
    void showReport(const services::WeatherReport& report);

signals:
    void reportShown();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void paintIcon();

    services::WeatherReport m_report;
    QLabel* m_icon;
    QLabel* m_temperature;
    QLabel* m_description;
};

} // namespace screens
