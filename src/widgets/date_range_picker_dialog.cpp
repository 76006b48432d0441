/*
 * Makes a period picker out of the single-day calendar dialog by keeping two days of its own
 * beside the base dialog's selected date. Clicks on the calendar reach tapDay, which by turns
 * starts a period and completes it, and showRange then marks the days and renews both labels. The
 * result comes from range(), not from selectedDate().
 */
#include "widgets/date_range_picker_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "widgets/owned_dialog.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextCharFormat>

#include <algorithm>

namespace widgets {

namespace date_range_detail {

// A free function because the base class is constructed first and needs its options before any
// member of the derived dialog exists.
DatePickerOptions rangeOptions(const l10n::AppStrings& strings, const services::DateRange& initial)
{
    const QDate today = utils::Clock::now().date();
    DatePickerOptions options;
    options.title = strings.choosePeriod();
    options.first = today.addDays(-DateRangePickerDialog::kDaysBack);
    options.last = today.addDays(DateRangePickerDialog::kDaysAhead);
    options.initial = initial.start.date();
    return options;
}

} // namespace date_range_detail

DateRangePickerDialog::DateRangePickerDialog(const l10n::AppStrings& strings, const services::DateRange& initial,
                                             QWidget* parent)
    : DatePickerDialog(strings, date_range_detail::rangeOptions(strings, initial), parent), m_strings(strings),
      m_fromLabel(new QLabel), m_toLabel(new QLabel)
{
    setObjectName(QStringLiteral("dateRangePicker"));
    const QDate lowest = calendar()->minimumDate();
    const QDate highest = calendar()->maximumDate();
    // These are the dialog's own first and last chosen days; the base class has private members of
    // the same names that hold its limits.
    m_first = std::clamp(initial.start.date(), lowest, highest);
    // The end is clamped from m_first upwards, so an end before the start gives a period of one
    // day: 10 May to 3 May becomes 10 May to 10 May.
    m_last = std::clamp(initial.end.date(), m_first, highest);
    auto* names = new QWidget;
    auto* row = new QHBoxLayout(names);
    row->setContentsMargins(0, 0, 0, 0);
    m_fromLabel->setObjectName(QStringLiteral("rangeFrom"));
    m_toLabel->setObjectName(QStringLiteral("rangeTo"));
    row->addWidget(m_fromLabel, 1);
    row->addWidget(m_toLabel, 1);
    addBelowCalendar(names);
    // clicked also comes for the day that is already selected, where selectionChanged would stay
    // silent, so tapping one day twice completes a period of that day.
    connect(calendar(), &QCalendarWidget::clicked, this, &DateRangePickerDialog::tapDay);
    showRange();
}

std::optional<services::DateRange> DateRangePickerDialog::pick(QWidget* parent, const l10n::AppStrings& strings,
                                                               const services::DateRange& initial)
{
    return execOwnedDialog(new DateRangePickerDialog(strings, initial, parent),
        [](DateRangePickerDialog* d) -> std::optional<services::DateRange> {
            if (d->result() != QDialog::Accepted)
                return std::nullopt;
            return d->range();
        });
}

services::DateRange DateRangePickerDialog::range() const
{
    // The end is the first moment of the last day, not of the day after it, so a single tapped day
    // gives an equal start and end.
    return {m_first.startOfDay(), m_last.startOfDay()};
}

void DateRangePickerDialog::tapDay(QDate day)
{
    day = std::clamp(day, calendar()->minimumDate(), calendar()->maximumDate());
    if (!m_waitingForLast) {
        m_first = day;
        m_last = day;
    } else {
        // Both ends still hold the first tap here, so min and max put the two taps in order: 12
        // then 5 gives 5 to 12. A third tap on 20 starts over with 20 to 20.
        m_first = std::min(m_first, day);
        m_last = std::max(m_last, day);
    }
    m_waitingForLast = !m_waitingForLast;
    showRange();
}

void DateRangePickerDialog::showRange()
{
    QCalendarWidget* c = calendar();
    c->setDateTextFormat(QDate(), QTextCharFormat()); // clears every marked day
    QTextCharFormat marked;
    marked.setBackground(AppColors::withOpacity(AppColors::primary, 0.18));
    // Both ends are marked; a period from 730 days back to one day ahead marks 732 days.
    for (QDate d = m_first; d.isValid() && d <= m_last; d = d.addDays(1))
        c->setDateTextFormat(d, marked);
    m_fromLabel->setText(m_strings.periodFrom() + QStringLiteral(": ") + utils::showDay(m_first));
    m_toLabel->setText(m_strings.periodTo() + QStringLiteral(": ") + utils::showDay(m_last));
}

} // namespace widgets
