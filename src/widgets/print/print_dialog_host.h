#pragma once

#include "services/share/share_service.h"

class QDialog;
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

    // The toolkit's print dialog lays itself out before the application's style sheet reaches its widgets (their
    // fonts and smallest widths), and sizes its printer list by the ink of the names, which in Arabic script is
    // narrower than the room they take: its buttons and lists are given what their texts need, which the dialog
    // makes room for when it shows.
    static void fitToItsTexts(QDialog* dialog);

private:
    QWidget* m_parent;
};

} // namespace widgets
