#pragma once

#include <QDialog>
#include <memory>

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
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void reject() override;

private:
    std::shared_ptr<pdf::PdfJob> m_job;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

} // namespace widgets
