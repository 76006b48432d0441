#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

namespace l10n {
class AppStrings;
}

namespace screens {

// The waiting room's clock: "hh:mm AM" and under it the weekday and the date, taken from the clinic clock
// every second.
class DisplayClock : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;

    DisplayClock(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    void refresh();
    QString timeText() const;
    QString dayText() const;
    const QTimer& timer() const { return m_timer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The time and the day as large as the clock's height allows, and no wider than the clock.
    void fitType();

    const l10n::AppStrings& m_strings;
    QLabel* m_time;
    QLabel* m_day;
    QTimer m_timer;
};

} // namespace screens
