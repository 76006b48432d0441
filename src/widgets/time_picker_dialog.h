#pragma once

#include <QDialog>
#include <QTime>
#include <optional>

class QPushButton;
class QSpinBox;

namespace l10n {
class AppStrings;
}

namespace widgets {

// The one time-of-day dialog: hours 00-23 and minutes 00-59 on a 24-hour clock. The two fields always read
// left to right ("09 : 05"), also in a right-to-left interface, where the toolkit's time field would show the
// minutes first.
//     const std::optional<QTime> time = widgets::TimePickerDialog::pick(this, strings, strings.timeSlot(), {9, 0});
class TimePickerDialog : public QDialog {
    Q_OBJECT
public:
    // `subject` (a patient's name, say) stands under the title when given.
    TimePickerDialog(const l10n::AppStrings& strings, const QString& title, QTime initial, QWidget* parent = nullptr,
                     const QString& subject = QString());

    // The picked time, or none when the dialog was dismissed.
    static std::optional<QTime> pick(QWidget* parent, const l10n::AppStrings& strings, const QString& title,
                                     QTime initial, const QString& subject = QString());

    QTime time() const;
    QSpinBox* hourBox() const { return m_hour; }
    QSpinBox* minuteBox() const { return m_minute; }
    QPushButton* okButton() const { return m_ok; }

private:
    QSpinBox* m_hour;
    QSpinBox* m_minute;
    QPushButton* m_ok;
};

} // namespace widgets
