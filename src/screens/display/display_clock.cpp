#include "screens/display/display_clock.h"

#include "l10n/app_strings.h"
#include "l10n/day_names.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"

#include <QFontMetrics>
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
    // Their type follows the clock's size, so they ask for no width of their own (which would hold the clock at
    // the width of its largest type).
    for (QLabel* label : { m_time, m_day }) {
        label->setAlignment(Qt::AlignCenter);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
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
    fitType();
}

void DisplayClock::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitType();
}

namespace {

// The pixel size, at most `largest`, at which the text is no wider than `width`.
int pixelsToFit(int largest, const QString& text, int width, bool bold)
{
    int size = largest;
    QFont font;
    font.setBold(bold);
    for (;;) {
        font.setPixelSize(size);
        if (size <= 12 || QFontMetrics(font).horizontalAdvance(text) <= width)
            return size;
        size -= std::max(1, size / 20);
    }
}

} // namespace

void DisplayClock::fitType()
{
    // Scaled down to fit the panel's share of the height, and its width.
    const int h = std::max(40, height());
    const int w = std::max(40, width());
    const int timePixels = pixelsToFit(std::min(96, h * 45 / 100), m_time->text(), w, true);
    const int dayPixels = pixelsToFit(std::min(32, h * 16 / 100), m_day->text(), w, false);
    const QString time = QStringLiteral("color: white; font-weight: bold; font-size: %1px;").arg(timePixels);
    const QString day = QStringLiteral("color: rgba(255,255,255,180); font-size: %1px;").arg(dayPixels);
    if (m_time->styleSheet() != time)
        m_time->setStyleSheet(time);
    if (m_day->styleSheet() != day)
        m_day->setStyleSheet(day);
}

} // namespace screens
