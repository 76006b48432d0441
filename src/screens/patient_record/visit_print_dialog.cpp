/*
 * Builds the dialog that asks which sections of a visit summary to print and then runs the print
 * itself. The checkboxes and the progress ring are two pages of one stacked layout, and setBusy()
 * swaps them and hides or shows the buttons with them. The print button starts runPrint(), which
 * hands the ticked sections to the function given to the constructor and waits for it. A normal
 * return accepts the dialog; a std::exception brings the checkboxes back for another try.
 */
#include "screens/patient_record/visit_print_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace screens::record {

// The strings are kept by reference for the error message after a print, so they must outlive the
// dialog.
VisitPrintDialog::VisitPrintDialog(VisitPrintOptions initial, bool offerDiagnosis, bool offerVitals, bool offerLabTests,
                                   Print print, const l10n::AppStrings& s, QWidget* parent)
    : QDialog(parent), m_runPrint(std::move(print)), m_strings(s)
{
    setObjectName(QStringLiteral("visitPrintDialog"));
    setWindowTitle(s.printSummary());
    setLayoutDirection(s.direction());
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    auto* title = new QLabel(s.printSummary(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    m_boxes = new QWidget(this);
    auto* boxes = new QVBoxLayout(m_boxes);
    boxes->setContentsMargins(0, 0, 0, 0);
    // A box that is not offered is still made, only hidden, so options() can read all four without
    // null checks. It keeps its initial tick while hidden.
    const auto box = [&](const QString& text, bool checked, bool shown, const QString& name) {
        auto* b = new QCheckBox(text, m_boxes);
        b->setObjectName(name);
        b->setChecked(checked);
        b->setVisible(shown);
        boxes->addWidget(b);
        return b;
    };
    m_notes = box(s.includeNotes(), initial.includeNotes, true, QStringLiteral("includeNotes"));
    m_diagnosis = box(s.includeDiagnosis(), initial.includeDiagnosis, offerDiagnosis, QStringLiteral("includeDiagnosis"));
    m_vitals = box(s.includeVitals(), initial.includeVitals, offerVitals, QStringLiteral("includeVitals"));
    m_labTests = box(s.includeLabTests(), initial.includeLabTests, offerLabTests, QStringLiteral("includeLabTests"));
    m_progress = new QWidget(this);
    m_progress->setFixedHeight(150);
    auto* grid = new QGridLayout(m_progress);
    grid->addWidget(new widgets::ProgressRing(m_progress, 28), 0, 0, Qt::AlignCenter);
    m_body = new QStackedLayout;
    m_body->addWidget(m_boxes);
    m_body->addWidget(m_progress);
    column->addLayout(m_body);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(s.cancel(), this);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_print = new QPushButton(s.printSummary(), this);
    m_print->setObjectName(QStringLiteral("printSummaryButton"));
    m_print->setIcon(widgets::IconProvider::icon(QStringLiteral("print"), AppColors::onPrimary, 18));
    // The task is dropped here on purpose: a QCoro task starts at once and runs on without its
    // handle.
    connect(m_print, &QPushButton::clicked, this, [this] { runPrint(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_print);
    column->addLayout(buttons);
    setMinimumWidth(360);
}

VisitPrintOptions VisitPrintDialog::options() const
{
    // The values fill VisitPrintOptions by position, so their order must match the order of its
    // fields.
    return {m_notes->isChecked(), m_diagnosis->isChecked(), m_vitals->isChecked(), m_labTests->isChecked()};
}

void VisitPrintDialog::setBusy(bool busy)
{
    m_busy = busy;
    m_body->setCurrentWidget(busy ? m_progress : m_boxes);
    m_cancel->setVisible(!busy);
    m_print->setVisible(!busy);
}

QCoro::Task<void> VisitPrintDialog::runPrint()
{
    // runPrint() is public, so a second call can come while a print runs; it ends here without
    // printing twice.
    if (m_busy)
        co_return;
    // The dialog can be destroyed during the wait, so members are touched after it only through
    // this pointer.
    QPointer<VisitPrintDialog> self(this);
    setBusy(true);
    try {
        co_await m_runPrint(options());
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[patient_detail] error: ") + QString::fromUtf8(error.what());
        if (self) {
            self->setBusy(false);
            widgets::MessageBar::showError(self, services::failureMessage(std::current_exception(), self->m_strings));
        }
        co_return;
    }
    // Printed or cancelled in the system dialog alike.
    if (self)
        self->accept();
}

} // namespace screens::record
