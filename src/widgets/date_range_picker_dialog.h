#pragma once

#include "services/reports/report_periods.h"
#include "widgets/date_picker_dialog.h"

#include <QDate>
#include <optional>

class QLabel;

namespace l10n {
class AppStrings;
}

namespace widgets {

// The custom period of the money page and the reports: the calendar dialog with the days from 730 days
// before today to tomorrow, where the first tap picks the first day and the second the last (a second tap
// before the first swaps them); the chosen days are marked and named under the calendar.
//     const std::optional<services::DateRange> range = widgets::DateRangePickerDialog::pick(this, strings, current);
class DateRangePickerDialog : public DatePickerDialog {
    Q_OBJECT
public:
    static constexpr int kDaysBack = 730;
    static constexpr int kDaysAhead = 1;

    DateRangePickerDialog(const l10n::AppStrings& strings, const services::DateRange& initial,
                          QWidget* parent = nullptr);

    static std::optional<services::DateRange> pick(QWidget* parent, const l10n::AppStrings& strings,
                                                   const services::DateRange& initial);

    // The chosen period; a single tapped day is a period of that day.
    services::DateRange range() const;
    // A tap on a day, as the calendar reports it.
    void tapDay(QDate day);
    QLabel* fromLabel() const { return m_fromLabel; }
    QLabel* toLabel() const { return m_toLabel; }

private:
    void showRange();

    const l10n::AppStrings& m_strings;
    QDate m_first;
    QDate m_last;
    bool m_waitingForLast = false;
    QLabel* m_fromLabel;
    QLabel* m_toLabel;
};

} // namespace widgets
