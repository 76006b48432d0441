#include "widgets/month_calendar.h"

#include "l10n/app_strings.h"
#include "utils/date_helpers.h"
#include "widgets/reading_direction.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace month_calendar_detail {

QToolButton* pageButton(Qt::ArrowType arrow, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace month_calendar_detail

MonthCalendar::MonthCalendar(const l10n::AppStrings& strings, QDate first, QDate last, QDate start, QWidget* parent,
                             QCalendarWidget* calendar)
    : QWidget(parent), m_calendar(calendar ? calendar : new QCalendarWidget(this)), m_month(new QLabel(this))
{
    namespace mcd = month_calendar_detail;
    m_calendar->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const bool rightToLeft = strings.direction() == Qt::RightToLeft;
    m_previous = mcd::pageButton(rightToLeft ? Qt::RightArrow : Qt::LeftArrow, this);
    m_next = mcd::pageButton(rightToLeft ? Qt::LeftArrow : Qt::RightArrow, this);
    m_previous->setObjectName(QStringLiteral("previousMonth"));
    m_next->setObjectName(QStringLiteral("nextMonth"));
    connect(m_previous, &QToolButton::clicked, m_calendar, &QCalendarWidget::showPreviousMonth);
    connect(m_next, &QToolButton::clicked, m_calendar, &QCalendarWidget::showNextMonth);
    m_month->setAlignment(Qt::AlignCenter);
    m_month->setProperty("textStyle", QStringLiteral("subtitle"));
    makeLeftToRightField(m_month, LtrField::date);
    auto* pager = new QHBoxLayout;
    pager->addWidget(m_previous);
    pager->addWidget(m_month, 1);
    pager->addWidget(m_next);
    column->addLayout(pager);

    m_calendar->setNavigationBarVisible(false);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::NoHorizontalHeader);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    // The toolkit paints its locale's weekend red; the clinic's days off are its own setting, so no day
    // is marked here.
    const QTextCharFormat plainDay = m_calendar->weekdayTextFormat(Qt::Monday);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, plainDay);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, plainDay);
    m_calendar->setLocale(utils::toolkitLocale());
    m_calendar->setFirstDayOfWeek(utils::firstDayOfWeek);
    m_calendar->setMinimumDate(first.isValid() ? first : QDate(1900, 1, 1));
    m_calendar->setMaximumDate(last.isValid() ? last : QDate(2200, 12, 31));
    m_calendar->setSelectedDate(std::clamp(start.isValid() ? start : QDate::currentDate(), m_calendar->minimumDate(),
                                           m_calendar->maximumDate()));

    // The catalogue lists the days Monday first; the row starts where the clinic's week starts.
    const QStringList names = strings.weekdayNamesShort();
    auto* header = new QHBoxLayout;
    header->setSpacing(0);
    for (int i = 0; i < 7; ++i) {
        const int day = (int(m_calendar->firstDayOfWeek()) - 1 + i) % 7;
        auto* label = new QLabel(names.value(day), this);
        label->setAlignment(Qt::AlignCenter);
        label->setProperty("textStyle", QStringLiteral("caption"));
        label->setMinimumWidth(0);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        header->addWidget(label, 1);
        m_weekdays.append(label);
    }
    column->addLayout(header);
    // Seven columns, each as wide as the longest weekday name: a narrower grid would cut the names.
    int widestName = 0;
    for (QLabel* label : std::as_const(m_weekdays)) {
        label->ensurePolished(); // measured in the caption's own size, not the body's it has until polished
        widestName = std::max(widestName, label->fontMetrics().horizontalAdvance(label->text()) + 4);
    }
    m_calendar->setMinimumWidth(std::max(m_calendar->minimumWidth(), 7 * widestName));
    // The toolkit's own size for the day grid leaves six weeks squeezed or cut in a small dialog.
    m_calendar->setMinimumHeight(6 * (m_calendar->fontMetrics().height() + 14));
    // The day grid shares its width out in seven equal columns, however narrow, as the heads above do: a
    // smallest column width from the theme's header padding made the grid wider than its heads, cut the last
    // column off and put the days under the wrong heads.
    if (auto* days = m_calendar->findChild<QTableView*>()) {
        days->horizontalHeader()->setMinimumSectionSize(1);
        days->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        days->verticalHeader()->setMinimumSectionSize(1);
    }
    column->addWidget(m_calendar, 1);

    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &MonthCalendar::showPage);
    const QDate shown = m_calendar->selectedDate();
    showPage(shown.year(), shown.month());
}

QStringList MonthCalendar::weekdayHeader() const
{
    QStringList texts;
    for (const QLabel* label : m_weekdays)
        texts.append(label->text());
    return texts;
}

void MonthCalendar::showPage(int year, int month)
{
    if (m_calendar->yearShown() != year || m_calendar->monthShown() != month) {
        // A page that changes comes back here through currentPageChanged.
        m_calendar->setCurrentPage(year, month);
        return;
    }
    // Month and year as digits, the way dates are written everywhere else.
    m_month->setText(QStringLiteral("%1/%2").arg(month, 2, 10, QLatin1Char('0')).arg(year));
    const QDate firstOfMonth(year, month, 1);
    m_previous->setEnabled(firstOfMonth > m_calendar->minimumDate());
    m_next->setEnabled(firstOfMonth.addMonths(1) <= m_calendar->maximumDate());
    emit pageShown(year, month);
}

} // namespace widgets
