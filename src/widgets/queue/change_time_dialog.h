#pragma once

#include <QDialog>
#include <QTime>
#include <optional>

class QPushButton;
class QTimeEdit;

namespace l10n {
class AppStrings;
}

namespace widgets {

// The desk's change-time dialog: its title, the patient's name and a 24-hour time field that reads left to
// right in every language (09:00 never shows as 00:09), with Cancel as a plain text button beside Save.
class ChangeTimeDialog : public QDialog {
    Q_OBJECT
public:
    ChangeTimeDialog(const l10n::AppStrings& strings, const QString& patientName, QTime initial,
                     QWidget* parent = nullptr);

    // The chosen time, or none when the dialog was cancelled.
    static std::optional<QTime> ask(QWidget* parent, const l10n::AppStrings& strings, const QString& patientName,
                                    QTime initial);

    QTimeEdit* timeEdit() const { return m_time; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QTimeEdit* m_time;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace widgets
