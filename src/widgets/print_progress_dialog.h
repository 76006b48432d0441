#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace pdf {
class PdfJob;
}

namespace widgets {

// The pages of a long document written so far, while a worker thread writes it, with Cancel. The window
// under it keeps painting; Cancel asks the job to stop at its next page. Opened window-modal, not run: the
// caller closes it when the document is done, failed or cancelled.
class PrintProgressDialog : public QDialog {
    Q_OBJECT
public:
    PrintProgressDialog(
        const QString& title, const l10n::AppStrings& strings, std::shared_ptr<pdf::PdfJob> job, QWidget* parent);

    QProgressBar* bar() const { return m_bar; }
    QLabel* note() const { return m_note; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void reject() override;

private:
    std::shared_ptr<pdf::PdfJob> m_job;
    QProgressBar* m_bar;
    QLabel* m_note = nullptr;
    QPushButton* m_cancel;
};

// One printout's progress: a job and its dialog, opened when the document starts being written (after the
// print dialog) and closed once the printout has ended however it ended. Shared by the printout's builder
// (which may be asked again for another page format) and the code that waits for the printout.
class PrintProgress {
public:
    // A new job, with its dialog over parent in place of an earlier one.
    std::shared_ptr<pdf::PdfJob> open(const QString& title, const l10n::AppStrings& strings, QWidget* parent);
    void close();

private:
    QPointer<PrintProgressDialog> m_dialog;
};

} // namespace widgets
