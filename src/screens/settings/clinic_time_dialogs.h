#pragma once

#include "models/day_off_settings.h"
#include "services/queue/queue_service.h"
#include "utils/typed_number.h"

#include <QDialog>
#include <QSet>

class QLabel;
class QLineEdit;
class QPushButton;

namespace l10n {
class AppStrings;
}
namespace widgets {
class BusyButton;
}

namespace screens {

// Gives every push button of a dialog at least the width of its text.
void keepButtonTexts(QWidget* dialog);

// The average consultation time, 5 to 30 whole minutes. Accepted after a saved change (Save or Reset).
class DoctorTimeSettingsDialog : public QDialog {
    Q_OBJECT
public:
    DoctorTimeSettingsDialog(services::QueueService queue, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    QLineEdit* minutesField() const { return m_minutes; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* setDefaultButton() const { return m_setDefault; }
    QPushButton* resetButton() const { return m_reset; }
    widgets::BusyButton* saveButton() const { return m_save; }

    // A whole number of minutes within 5..30, else none.
    static std::optional<int> validMinutes(const QString& text);
    static utils::NumberRule minutesRule();

private:
    QCoro::Task<void> _loadSettings();
    QCoro::Task<void> _save();
    QCoro::Task<void> _reset();
    void setSaving(bool saving);

    services::QueueService m_queue;
    const l10n::AppStrings& m_strings;
    bool m_loading = true;
    QLineEdit* m_minutes;
    QLabel* m_error;
    QPushButton* m_setDefault;
    QPushButton* m_reset;
    QPushButton* m_cancel;
    widgets::BusyButton* m_save;
};

// The weekly days off, Saturday first. Accepted after the selection was saved.
class DayOffSettingsDialog : public QDialog {
    Q_OBJECT
public:
    DayOffSettingsDialog(services::QueueService queue, const models::DayOffSettings& current,
                         const l10n::AppStrings& strings, Qt::LayoutDirection direction, QWidget* parent = nullptr);

    QSet<int> selected() const { return m_selected; }
    QList<QPushButton*> chips() const { return m_chips; }
    widgets::BusyButton* saveButton() const { return m_save; }

private:
    QCoro::Task<void> _save();

    services::QueueService m_queue;
    const l10n::AppStrings& m_strings;
    QSet<int> m_selected;
    QList<QPushButton*> m_chips;
    QPushButton* m_cancel;
    widgets::BusyButton* m_save;
};

} // namespace screens
