#pragma once

#include <QDate>
#include <QDialog>
#include <optional>

class QCalendarWidget;
class QComboBox;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// Picks a date of birth: a year list first (birth dates are years away), then the month calendar, between
// first and last. The help text is the title.
class BirthDatePickerDialog : public QDialog {
    Q_OBJECT
public:
    BirthDatePickerDialog(const l10n::AppStrings& strings, const QString& helpText, QDate initial, QDate first,
                          QDate last, QWidget* parent = nullptr);

    // The picked date, or none when the picker was dismissed.
    static std::optional<QDate> pick(QWidget* parent, const l10n::AppStrings& strings, const QString& helpText,
                                     QDate initial, QDate first, QDate last);

    QDate selectedDate() const;
    QComboBox* yearBox() const { return m_year; }
    QCalendarWidget* calendar() const { return m_calendar; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QComboBox* m_year;
    QCalendarWidget* m_calendar;
    QPushButton* m_ok;
};

} // namespace widgets
