#pragma once

#include "services/share/share_service.h"

class QWidget;

namespace widgets {

// The desktop's print dialog and print queue: the dialog starts at the document's format, and the chosen
// printer receives the finished PDF as it is (through the CUPS client on Linux), so the printer's own
// settings do not lay the document out again. Printing to a file writes the PDF there.
class PrintDialogHost final : public services::PrintHost {
public:
    explicit PrintDialogHost(QWidget* parent = nullptr) : m_parent(parent) {}

    QCoro::Task<std::optional<services::PrintChoice>> choose(QString jobName, pdf::PdfPageFormat initial) override;
    QCoro::Task<void> print(QByteArray pdf, services::PrintChoice choice, QString jobName) override;

private:
    QWidget* m_parent;
};

} // namespace widgets
