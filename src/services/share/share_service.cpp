/*
 * Takes finished bytes out of the application by three routes: a print host, a file offered
 * through the desktop, and a file saved to a folder. Files on the last two routes get their name
 * from safeFileName and are written by shareWriteFile. The desktop's folders and offer are
 * replaceable functions, and the print host comes from the constructor or from a process-wide
 * default. Failures reach the caller as exceptions.
 */
#include "services/share/share_service.h"

#include "platform/storage/private_files.h"
#include "platform/system/url_opener.h"
#include "services/local_owner.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <stdexcept>

namespace services {

PrintHost::~PrintHost() = default;

namespace {

// Returned by reference, so the setter and the default constructor work on the same pointer; it is
// null until a host is registered.
std::shared_ptr<PrintHost>& shareDefaultPrintHost()
{
    static std::shared_ptr<PrintHost> host;
    return host;
}

// QSaveFile collects the bytes in a temporary file and replaces the target at commit, so a failed
// or short write leaves an earlier file of that name as it was.
void shareWriteFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!platform::PrivateFiles::open(file))
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
}

// Device names that Windows refuses as file names, in either case. The whole stem must match:
// "COM1" is reserved, "com10" and "console" are not.
bool shareIsReservedName(const QString& stem)
{
    static const QRegularExpression reserved(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(stem).hasMatch();
}

} // namespace

ShareDesktop ShareDesktop::system()
{
    ShareDesktop desktop;
    desktop.downloadsFolder = [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
    // A shared document holds a patient's data: it waits in the signed-in person's own folder.
    desktop.temporaryFolder = [] { return ownTemporaryFolder(); };
    // absolutePath drops the file name, so the folder holding the file is opened, not the document
    // itself.
    desktop.offerFile = [](const QString& path) {
        return platform::UrlOpener::open(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    return desktop;
}

// The default host is read here, once: a service made before setDefaultPrintHost keeps the host it
// started with.
ShareService::ShareService() : ShareService(shareDefaultPrintHost(), ShareDesktop::system()) {}

ShareService::ShareService(std::shared_ptr<PrintHost> host, ShareDesktop desktop)
    : m_host(std::move(host)), m_desktop(std::move(desktop))
{
}

void ShareService::setDefaultPrintHost(std::shared_ptr<PrintHost> host) { shareDefaultPrintHost() = std::move(host); }

// Works in steps whose order matters: "../a:b.pdf" becomes ".._a_b.pdf", then "._a_b.pdf", and
// ends as "_a_b.pdf" once the edges are trimmed.
QString ShareService::safeFileName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c == QChar(0x7F) || QStringLiteral("/\\<>:\"|?*").contains(c))
            out += QLatin1Char('_');
        else
            out += c;
    }
    // One pass is not enough, since replace does not look again at what it wrote: "...." gives
    // ".." first and "." on the second pass.
    while (out.contains(QStringLiteral("..")))
        out.replace(QStringLiteral(".."), QStringLiteral("."));
    // Leading dots hide a file and trailing dots or blanks are dropped by some systems.
    static const QRegularExpression edges(QStringLiteral("^[\\s.]+|[\\s.]+$"));
    out.remove(edges);
    // The stem ends at the first dot, so "con.pdf" is caught as "con" and becomes "_con.pdf".
    const QString stem = out.section(QLatin1Char('.'), 0, 0);
    if (shareIsReservedName(stem))
        out.prepend(QLatin1Char('_'));
    if (out.size() > 180)
        out = out.left(180);
    // A name of dots and blanks alone has been trimmed away by now.
    return out.isEmpty() ? QStringLiteral("document") : out;
}

QCoro::Task<void> ShareService::printPdf(PdfLayoutBuilder builder, QString jobName)
{
    // This copy keeps the host alive through the waits below, even if the service goes away
    // meanwhile.
    std::shared_ptr<PrintHost> host = m_host;
    if (!host)
        throw std::runtime_error("no print dialog on this system");
    const std::optional<PrintChoice> choice = co_await host->choose(jobName, pdf::PdfPageFormat::a4());
    if (!choice)
        co_return;
    // The document is built after the dialog because its layout depends on the chosen format; a
    // cancelled dialog builds nothing.
    const QByteArray document = co_await builder(choice->format);
    co_await host->print(document, *choice, jobName);
}

QCoro::Task<void> ShareService::sharePdfToWhatsApp(QByteArray bytes, QString baseName)
{
    try {
        const QString folder = m_desktop.temporaryFolder ? m_desktop.temporaryFolder() : QString();
        if (folder.isEmpty())
            throw std::runtime_error("no temporary folder");
        const QString path = QDir(folder).filePath(safeFileName(baseName + QStringLiteral(".pdf")));
        shareWriteFile(path, bytes);
        if (!m_desktop.offerFile || !m_desktop.offerFile(path))
            throw std::runtime_error("the desktop offers no way to share " + path.toStdString());
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Error sharing to WhatsApp: ") + QString::fromUtf8(e.what());
        // The log line is extra: the failure still goes to the caller. A file already written
        // stays in the folder when the offer fails.
        throw;
    }
    co_return;
}

std::optional<QString> ShareService::downloadsFolder() const
{
    const QString folder = m_desktop.downloadsFolder ? m_desktop.downloadsFolder() : QString();
    if (folder.isEmpty() || !QDir(folder).exists())
        return std::nullopt;
    return folder;
}

// Tries the Downloads folder, then the temporary one, which is taken as given without checking
// that it exists.
QString ShareService::saveFolder() const
{
    QString folder = downloadsFolder().value_or(QString());
    if (folder.isEmpty())
        folder = m_desktop.temporaryFolder ? m_desktop.temporaryFolder() : QString();
    if (folder.isEmpty())
        throw std::runtime_error("no folder to save into");
    return folder;
}

QCoro::Task<QString> ShareService::saveFile(QByteArray bytes, QString fileName)
{
    const QString folder = saveFolder();
    const QString path = QDir(folder).filePath(safeFileName(fileName));
    shareWriteFile(path, bytes);
    co_return QDir::toNativeSeparators(path);
}

} // namespace services
