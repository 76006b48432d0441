#include "widgets/print_progress_dialog.h"

#include "l10n/app_strings.h"
#include "services/pdf/pdf_job.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace widgets {

PrintProgressDialog::PrintProgressDialog(
    const QString& title, const l10n::AppStrings& strings, std::shared_ptr<pdf::PdfJob> job, QWidget* parent)
    : QDialog(parent)
    , m_job(std::move(job))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(strings.cancel(), this))
{
    setObjectName(QStringLiteral("printProgressDialog"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setLayoutDirection(strings.direction());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    column->addWidget(heading);
    // What is being done, above the bar: the bar itself carries no text (a thin bar cut it in half).
    m_note = new QLabel(strings.loading(), this);
    m_note->setObjectName(QStringLiteral("printProgressNote"));
    column->addWidget(m_note);
    // Busy until the first page is written: laying a long document out comes first and has no count.
    m_bar->setRange(0, 0);
    m_bar->setMinimumWidth(320);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel->setObjectName(QStringLiteral("printProgressCancel"));
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &PrintProgressDialog::reject);
    if (m_job) {
        const l10n::AppStrings* s = &strings;
        connect(m_job.get(), &pdf::PdfJob::progressed, this, [this, s](int done, int pages) {
            m_bar->setRange(0, pages);
            m_bar->setValue(done);
            m_note->setText(s->writingPageOf(std::min(done + 1, pages), pages));
        });
    }
}

void PrintProgressDialog::reject()
{
    // The writing stops at its next page; the caller closes this once it has.
    if (m_job)
        m_job->cancel();
    m_cancel->setEnabled(false);
}

std::shared_ptr<pdf::PdfJob> PrintProgress::open(const QString& title, const l10n::AppStrings& strings, QWidget* parent)
{
    close();
    auto job = std::make_shared<pdf::PdfJob>();
    if (parent) {
        m_dialog = new PrintProgressDialog(title, strings, job, parent);
        m_dialog->open();
    }
    return job;
}

void PrintProgress::close()
{
    if (m_dialog)
        m_dialog->deleteLater();
    m_dialog.clear();
}

} // namespace widgets
