#include "screens/display/display_clock.h"

#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QLabel>
#include <QVBoxLayout>

namespace screens {
DisplayClock::DisplayClock(const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
    , m_time(new QLabel(this))
    , m_day(new QLabel(this))
{
    setObjectName(QStringLiteral("displayClock"));
    m_time->setObjectName(QStringLiteral("displayClockTime"));
    m_day->setObjectName(QStringLiteral("displayClockDay"));
    for (QLabel* label : { m_time, m_day })
        label->setAlignment(Qt::AlignCenter);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(m_time);
    column->addWidget(m_day);
    column->addStretch(1);
    connect(&m_timer, &QTimer::timeout, this, &DisplayClock::refresh);
    m_timer.start(kTickMs);
    refresh();
}

QString DisplayClock::timeText() const
{
    return m_time->text();
}

QString DisplayClock::dayText() const
{
    return m_day->text();
}

void DisplayClock::refresh()
{
    const QDateTime now = utils::Clock::now();
    // Western digits, and the half of the day in the display's language.
    m_time->setText(l10n::clockTime(m_strings, now.time(), true));
    m_day->setText(l10n::weekdayName(m_strings, now.date()) + l10n::dateComma(m_strings) + utils::showDay(now));
}

void DisplayClock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Scaled down to fit the panel's share of the height.
    const int h = std::max(40, height());
    m_time->setStyleSheet(
        QStringLiteral("color: white; font-weight: bold; font-size: %1px;").arg(std::min(96, h * 45 / 100)));
    m_day->setStyleSheet(
        QStringLiteral("color: rgba(255,255,255,180); font-size: %1px;").arg(std::min(32, h * 16 / 100)));
}

} // namespace screens
