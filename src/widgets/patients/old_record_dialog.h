#pragma once

#include <QCoroTask>
#include <QDate>
#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class BusyButton;
class FlowLayout;

// Turns scans of a paper file into a back-dated visit marked as an old record: image files, a date, an
// optional title and notes. Accepted once the record is saved.
class OldRecordDialog : public QDialog {
    Q_OBJECT
public:
    using FilePicker = std::function<QStringList(QWidget* parent)>;
    using DatePicker = std::function<std::optional<QDate>(QWidget* parent, std::optional<QDate> current)>;

    OldRecordDialog(QString patientId, QString doctorId, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    void setFilePicker(FilePicker picker) { m_pickFiles = std::move(picker); }
    void setDatePicker(DatePicker picker) { m_pickDate = std::move(picker); }

    QStringList pickedPaths() const { return m_paths; }
    std::optional<QDate> recordDate() const { return m_date; }
    bool isBusy() const { return m_busy; }
    QLineEdit* titleField() const { return m_title; }
    QPlainTextEdit* notesField() const { return m_notes; }
    QPushButton* chooseButton() const { return m_choose; }
    QPushButton* dateButton() const { return m_dateButton; }
    BusyButton* saveButton() const { return m_save; }

    QCoro::Task<void> pickImages();
    void pickDate();
    void removePicked(int index);
    QCoro::Task<void> save();

    // The scan as the upload takes it: upright, re-encoded as JPEG at quality 60 into the temporary folder;
    // the file's own path when no decoder reads it or the copy cannot be written.
    static QString preparedScan(const QString& path);

protected:
    void reject() override;

private:
    void setBusy(bool busy);
    void showPicked();
    void showDate();

    QString m_patientId;
    QString m_doctorId;
    const l10n::AppStrings& m_strings;
    FilePicker m_pickFiles;
    DatePicker m_pickDate;
    QStringList m_paths;
    std::optional<QDate> m_date;
    bool m_busy = false;
    QLineEdit* m_title;
    QPlainTextEdit* m_notes;
    QPushButton* m_dateButton;
    QPushButton* m_choose;
    QWidget* m_previews;
    FlowLayout* m_previewLayout;
    QPushButton* m_cancel;
    BusyButton* m_save;
};

} // namespace widgets
