#pragma once

#include <QDate>
#include <QDialog>
#include <QString>
#include <optional>

class QCalendarWidget;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

class MonthCalendar;
class TextField;

struct DatePickerOptions {
    QString title;      // shown above the calendar; none when empty
    QDate initial;      // opens on it, clamped into [first, last]; today when invalid
    QDate first;        // no limit when invalid
    QDate last;         // no limit when invalid
    bool yearList = false;  // a year list above the calendar, for dates years away (birth dates)
    QString confirmText;    // the catalogue's OK when empty
};

// The one calendar dialog of the application. Weekday names come from the catalogue and the month shows
// as digits, so the calendar reads the same in every interface language (the toolkit would name days and
// months in its own locale), and it follows the interface's direction. The day can also be typed, as the
// screens show it: the field above the calendar follows it both ways, and a typed text that is no day, or a
// day outside the limits, is refused with its reason under the field (the dialog stays open).
//     const std::optional<QDate> day = widgets::DatePickerDialog::pick(this, strings, {strings.date(), today});
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    DatePickerDialog(const l10n::AppStrings& strings, DatePickerOptions options, QWidget* parent = nullptr);

    // The picked date, or none when the dialog was dismissed.
    static std::optional<QDate> pick(QWidget* parent, const l10n::AppStrings& strings, DatePickerOptions options);

    // A widget of the caller's between the calendar and the buttons (a time of day, say).
    void addBelowCalendar(QWidget* widget);

    QDate selectedDate() const;
    QCalendarWidget* calendar() const { return m_calendar; }
    QComboBox* yearBox() const { return m_year; }  // none without the year list
    QLabel* monthLabel() const;
    QPushButton* okButton() const { return m_ok; }
    TextField* typedDay() const { return m_typed; }
    QStringList weekdayHeader() const;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPage(int year, int month);
    void followTypedDay();

    const l10n::AppStrings& m_strings;
    QDate m_first;
    QDate m_last;
    TextField* m_typed;
    QComboBox* m_year = nullptr;
    MonthCalendar* m_pages = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    QPushButton* m_ok;
    QVBoxLayout* m_column;
};

} // namespace widgets
