#pragma once
// The one place where finished documents leave the application: the print dialog, the desktop's share
// offer and the Downloads folder. It knows nothing of what a document holds.

#include "services/pdf/pdf_page_format.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace services {

// Builds a document for a page format: called again with whatever the print dialog settled on.
using PdfLayoutBuilder = std::function<QCoro::Task<QByteArray>(pdf::PdfPageFormat)>;

// What the user chose in the print dialog.
struct PrintChoice {
    pdf::PdfPageFormat format;
    QString printerName;
    QString outputFile; // printing to a file: the document is written there
    int copies = 1;
};

// The system print dialog and print queue. The application registers the desktop one; tests replace it to
// choose formats and record the jobs.
class PrintHost {
public:
    virtual ~PrintHost();
    // Opens the dialog for one document; nothing when the user cancels. Throws when it cannot open.
    virtual QCoro::Task<std::optional<PrintChoice>> choose(QString jobName, pdf::PdfPageFormat initial) = 0;
    // Hands the finished PDF to the printer (or file) chosen. Throws when the print service refuses it.
    virtual QCoro::Task<void> print(QByteArray pdf, PrintChoice choice, QString jobName) = 0;
};

// Where files go and how the desktop is asked to offer a shared file.
struct ShareDesktop {
    std::function<QString()> downloadsFolder; // empty: none
    std::function<QString()> temporaryFolder; // empty: none
    // Offers the written file to the user; false when the desktop has nothing to offer it with.
    std::function<bool(const QString& path)> offerFile;

    static ShareDesktop system();
};

class ShareService {
public:
    ShareService();
    ShareService(std::shared_ptr<PrintHost> host, ShareDesktop desktop);

    static void setDefaultPrintHost(std::shared_ptr<PrintHost> host);

    // The print dialog, starting at A4 with 2 cm margins; the builder makes the document for the format the
    // user settles on. Completes when the dialog is done, printed or cancelled alike; builder and print
    // failures reach the caller.
    QCoro::Task<void> printPdf(PdfLayoutBuilder builder, QString jobName);
    // Writes <temporary folder>/<base name>.pdf and offers it through the desktop (on Linux there is no
    // share sheet: the file's folder is opened so the file can be dragged into the messaging application).
    QCoro::Task<void> sharePdfToWhatsApp(QByteArray bytes, QString baseName);
    // Writes the bytes into the Downloads folder (the temporary folder when there is none), replacing a
    // file of that name; answers the full path.
    QCoro::Task<QString> saveFile(QByteArray bytes, QString fileName);
    // The folder saveFile writes into, for writers that write their file themselves; throws when there is
    // none.
    QString saveFolder() const;
    // The desktop's Downloads folder when it exists; none otherwise (a writer that must not fall back to the
    // temporary folder asks the person instead).
    std::optional<QString> downloadsFolder() const;

    // A plain file name whatever the caller passed: no folder separators, no "..", no characters or names
    // a file system refuses; never empty.
    static QString safeFileName(const QString& name);

private:
    std::shared_ptr<PrintHost> m_host;
    ShareDesktop m_desktop;
};

} // namespace services
