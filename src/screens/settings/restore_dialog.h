#pragma once

#include "platform/cloud/database.h"
#include "services/backup/restore_service.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>

class QButtonGroup;
class QFileDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStandardItemModel;
class QTableView;
class QWidget;

namespace l10n {
class AppStrings;
}

namespace screens {

// Brings a clinic back from a backup file, in steps a person can follow: choose the file; see what it holds
// (the clinic it came from, when it was made, the records per part, whether it is complete) before anything
// is written; choose how it goes in; watch it run; read what was added. The file is read on worker threads.
class RestoreDialog : public QDialog {
    Q_OBJECT
public:
    // Where the clinic's own backup goes before a restore changes it, asked when a restore starts (a folder the
    // person may be asked for); none: the restore does not start and nothing is written.
    using SafetyFolder = std::function<std::optional<QString>()>;

    // The file chooser opens in chooserFolder.
    RestoreDialog(cloud::Database database, QString chooserFolder, SafetyFolder safetyFolder,
        const l10n::AppStrings& strings, QWidget* parent = nullptr);

    // The same as picking the file in the file chooser.
    QCoro::Task<void> chooseFile(QString path);
    QCoro::Task<void> _restore();

    // What a person sees, for tests.
    bool isBusy() const { return m_busy; }
    bool hasPreview() const { return m_preview.has_value(); }
    bool hasResult() const { return m_result.has_value(); }
    QString failureText() const { return m_failure; }
    QRadioButton* intoEmptyButton() const { return m_intoEmpty; }
    QRadioButton* addMissingButton() const { return m_addMissing; }
    QPushButton* restoreButton() const { return m_restoreButton; }
    QLabel* resultLabel() const { return m_resultText; }

    void reject() override;

signals:
    // A restore ended with its result shown: the clinic's switches, settings and papers may be others now.
    void restored();

private:
    void openFileChooser();
    void showPreview();
    void showResult();
    // Reports a step's progress while the dialog is open.
    services::RestoreService::Progress progressShown();
    // Ends the busy state with what a step came to: false when it failed (its message is then shown).
    bool settle(const std::exception_ptr& failure);
    void showFailure(const std::exception_ptr& failure);
    void setBusy(bool busy, const QString& stage = QString());
    void updateButtons();
    void onProgress(services::RestoreStage stage, qint64 done, qint64 total);

    cloud::Database m_database;
    QString m_chooserFolder;
    SafetyFolder m_safetyFolder;
    const l10n::AppStrings& m_strings;

    QString m_path;
    std::optional<services::RestorePreview> m_preview;
    std::optional<services::UnfinishedRestore> m_unfinished;
    bool m_holdsData = false;
    std::optional<services::RestoreResult> m_result;
    bool m_busy = false;
    QString m_failure;

    QScrollArea* m_scroll;
    QPushButton* m_chooseButton;
    QLabel* m_fileLabel;
    QLabel* m_stageLabel;
    QProgressBar* m_progress;
    QWidget* m_previewBox;
    QLabel* m_clinicValue;
    QLabel* m_madeValue;
    QLabel* m_recordsValue;
    QLabel* m_completeLabel;
    QLabel* m_resumeLabel;
    QStandardItemModel* m_countsModel;
    QTableView* m_countsView;
    QWidget* m_modeBox;
    QButtonGroup* m_modes;
    QRadioButton* m_intoEmpty;
    QRadioButton* m_addMissing;
    QLabel* m_holdsDataLabel;
    QLabel* m_errorLabel;
    QWidget* m_resultBox;
    QLabel* m_resultText;
    QLabel* m_safetyPath;
    QLabel* m_safetyTitle;
    QPushButton* m_restoreButton;
    QPushButton* m_closeButton;
    QPointer<QFileDialog> m_chooser;
};

} // namespace screens
