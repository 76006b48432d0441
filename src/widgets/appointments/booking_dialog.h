#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QDate>
#include <QDialog>
#include <QTime>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace utils {
struct NumberRule;
}

namespace l10n {
class AppStrings;
}

namespace widgets {

class BusyButton;
class TextField;

// A new calendar booking of the signed-in doctor: title, duration in minutes, day, time and notes. Closes
// accepted once the booking is written; a failed write leaves everything typed and says so.
class BookingDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 400;

    BookingDialog(cloud::Database database, models::AppUser user, QDate initialDay, const l10n::AppStrings& strings,
                  QWidget* parent = nullptr);

    TextField* titleField() const { return m_title; }
    TextField* durationField() const { return m_duration; }
    QPlainTextEdit* notesField() const { return m_notes; }
    QPushButton* dayButton() const { return m_dayButton; }
    QPushButton* timeButton() const { return m_timeButton; }
    BusyButton* saveButton() const { return m_save; }
    QDate day() const { return m_day; }
    QTime time() const { return m_time; }
    void setDay(QDate day);
    void setTime(QTime time);

    // The duration as typed, when it is a whole number.
    static std::optional<qint64> durationOf(const QString& text);
    static utils::NumberRule durationRule();

    QCoro::Task<void> save();

private:
    void refresh();

    cloud::Database m_database;
    models::AppUser m_user;
    const l10n::AppStrings& m_strings;
    QDate m_day;
    QTime m_time{9, 0};
    bool m_saving = false;
    TextField* m_title;
    TextField* m_duration;
    QPlainTextEdit* m_notes;
    QPushButton* m_dayButton;
    QPushButton* m_timeButton;
    BusyButton* m_save;
};

} // namespace widgets
