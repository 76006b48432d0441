#pragma once

#include "models/lab_clinic.h"
#include "models/lab_test.h"
#include "services/lab/lab_result_service.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace l10n {
class AppStrings;
}

namespace widgets {

class BusyButton;

// A lab's answer to one order: a note, result pictures and, for a dental case, its stage. Written to the
// given clinic's database with that clinic's image-host account; without a clinic, the home clinic's own.
class LabTestUploadDialog : public QDialog {
    Q_OBJECT
public:
    using FilePicker = std::function<QStringList(QWidget* parent)>;

    LabTestUploadDialog(const models::LabTest& test, std::optional<models::LabClinic> clinic,
                        const l10n::AppStrings& strings, QWidget* parent = nullptr);

    // Opens it modally; answers true after a successful save.
    static bool open(QWidget* parent, const l10n::AppStrings& strings, const models::LabTest& test,
                     std::optional<models::LabClinic> clinic);

    void setFilePicker(FilePicker picker) { m_pickFiles = std::move(picker); }
    const services::LabResultDraft& draft() const { return m_draft; }
    bool isBusy() const { return m_busy; }
    QPlainTextEdit* noteField() const { return m_note; }
    QPushButton* addImagesButton() const { return m_addImages; }
    BusyButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QList<QAbstractButton*> stageChips() const { return m_stageChips; }
    QWidget* busyLayer() const { return m_busyLayer; }
    QScrollArea* imageStrip() const { return m_strip; }

    void pickImages();
    // Position in the strip: the stored images first, then the new ones.
    void removeImageAt(int position);
    QCoro::Task<void> saveResult();

protected:
    void reject() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setBusy(bool busy);
    void showImages();
    void showStage();
    void fitToScreen();

    const l10n::AppStrings& m_strings;
    services::LabResultDraft m_draft;
    std::optional<services::LabResultService> m_service;
    FilePicker m_pickFiles;
    bool m_busy = false;
    QPlainTextEdit* m_note = nullptr;
    QPushButton* m_addImages = nullptr;
    BusyButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_close = nullptr;
    QList<QAbstractButton*> m_stageChips;
    QScrollArea* m_strip = nullptr;
    QHBoxLayout* m_stripRow = nullptr;
    QWidget* m_busyLayer = nullptr;
};

} // namespace widgets
