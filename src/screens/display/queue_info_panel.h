#pragma once

#include "models/display_settings.h"

#include <QWidget>

namespace l10n {
class AppStrings;
}

namespace screens {

class DisplayClock;
class DisplayMessages;
class DisplayWeather;

// The start side of the waiting-room display: the clock, the weather (left out when no forecast service is
// set) and the clinic's messages, over a gradient from the clinic's colour to the room's dark background.
class QueueInfoPanel : public QWidget {
    Q_OBJECT
public:
    QueueInfoPanel(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    void setMessages(const QList<models::DisplayMessage>& messages);

    DisplayClock* clock() const { return m_clock; }
    DisplayWeather* weather() const { return m_weather; }
    DisplayMessages* messages() const { return m_messages; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DisplayClock* m_clock;
    DisplayWeather* m_weather = nullptr;
    DisplayMessages* m_messages;
};

} // namespace screens
