/*
 * Hands a document description to a separate program and brings its PDF back; the code of both
 * ends is here. The coroutine writeWithPdfHelper saves the request in a temporary folder on a
 * worker, starts the process, waits for it through PdfHelperEnd and reads the result on a worker.
 * A failing helper gives an empty optional, while a cancelled job throws at a checkpoint. On the
 * other side servePdfHelperRequest reads the description, renders it and answers through its exit
 * code and output streams. The request's writer and reader must handle the same fields in the same
 * order, as the stream carries no field names.
 */
#include "services/pdf/pdf_helper_process.h"

#include "services/off_thread.h"
#include "services/pdf/pdf_fonts.h"
#include "services/pdf/pdf_job.h"
#include "services/pdf/pdf_layout.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <coroutine>
#include <cstdio>
#include <exception>
#include <utility>

namespace services {

namespace {

constexpr quint32 kPdfHelperMagic = 0x4f505254; // "OPRT"
// The reader accepts only an equal number, so a change to the order or type of the streamed fields
// needs a new one; otherwise a helper from another build would misread the bytes.
constexpr quint32 kPdfHelperVersion = 1;

// The kind travels as a word shared by writer and reader, so the enum's numeric values can change
// without changing the format.
QString pdfHelperKindName(PdfHelperRequest::Kind kind)
{
    return kind == PdfHelperRequest::Kind::report ? QStringLiteral("report") : QStringLiteral("finance");
}

void pdfHelperWritePage(QDataStream& out, const pdf::PdfPageFormat& page)
{
    out << page.width << page.height << page.marginLeft << page.marginTop << page.marginRight << page.marginBottom;
}

void pdfHelperReadPage(QDataStream& in, pdf::PdfPageFormat& page)
{
    in >> page.width >> page.height >> page.marginLeft >> page.marginTop >> page.marginRight >> page.marginBottom;
}

// Returned by reference, so that path() and setPath() work on the same static.
std::optional<QString>& pdfHelperChosenPath()
{
    static std::optional<QString> chosen;
    return chosen;
}

// Both the flag and a string are written even when there is no value, so the reader takes two
// fields without branching, and an unset text stays distinct from a set but empty one.
void pdfHelperWriteOptional(QDataStream& out, const std::optional<QString>& text)
{
    out << text.has_value() << text.value_or(QString());
}

std::optional<QString> pdfHelperReadOptional(QDataStream& in)
{
    bool has = false;
    QString text;
    in >> has >> text;
    return has ? std::optional<QString>(text) : std::nullopt;
}

// The deleter of the shared folder pointer: whichever thread drops the last reference only queues
// the work, since destroying a QTemporaryDir removes its files from the disk.
void pdfHelperRemoveAway(QTemporaryDir* folder)
{
    QThreadPool::globalInstance()->start([folder] { delete folder; });
}

void pdfHelperLog(const QString& what)
{
    qDebug().noquote() << "[Pdf] print helper: " + what + ", written here";
}

// Resumes its waiter once the helper has ended or could not start. A process tells its start and its end in
// one turn when it ends at once; a waiter on each of its state changes would be resumed by the first and then
// reached, already gone, by the second.
class PdfHelperEnd {
public:
    // Must be constructed before the process is started, or a start or an early failure could pass
    // before the slots are connected.
    explicit PdfHelperEnd(QProcess& process)
        : m_process(process)
    {
        QObject::connect(&process, &QProcess::started, &process, [this] { m_started = true; });
        QObject::connect(&process, &QProcess::finished, &process, [this] { end(); });
        // A process that fails to start never emits finished, so this error has to end the wait
        // itself. Other errors do not: after a crash, for instance, finished still follows.
        QObject::connect(&process, &QProcess::errorOccurred, &process, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                end();
        });
    }

    PdfHelperEnd(const PdfHelperEnd&) = delete;
    PdfHelperEnd& operator=(const PdfHelperEnd&) = delete;

    bool started() const { return m_started; }

    // co_await end.ended(): at once when it has ended already.
    struct Waiting {
        PdfHelperEnd* end;
        bool await_ready() const { return end->m_ended; }
        // There is room for one waiter only; a second co_await before the end would overwrite the
        // first handle, which would then never be resumed.
        void await_suspend(std::coroutine_handle<> waiter) const { end->m_waiter = waiter; }
        void await_resume() const { }
    };
    Waiting ended() { return Waiting { this }; }

private:
    void end()
    {
        if (m_ended)
            return;
        // Set before the waiter is looked for: when nobody waits yet, a later co_await sees the
        // flag and goes straight on. The exchange below empties the handle, so it is resumed at
        // most once.
        m_ended = true;
        // Resumed from the event loop, not inside the process's own signal: the waiter goes on to let the
        // process go.
        if (const std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
            QMetaObject::invokeMethod(
                &m_process, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }

    QProcess& m_process;
    std::coroutine_handle<> m_waiter;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace

void writePdfHelperRequest(QDataStream& out, const PdfHelperRequest& request)
{
    // Pinned to the same value in the reader, so that programs built with different Qt releases
    // encode and decode the fields alike.
    out.setVersion(QDataStream::Qt_6_4);
    out << kPdfHelperMagic << kPdfHelperVersion << pdfHelperKindName(request.kind);
    const PdfBranding& b = request.branding;
    pdfHelperWriteOptional(out, b.clinicName);
    pdfHelperWriteOptional(out, b.clinicPhone);
    out << b.headerImage.has_value() << b.headerImage.value_or(QByteArray()) << b.plainPaper << b.dental;
    // Only the input named by the kind is written; the reader leaves the other one at its
    // defaults.
    if (request.kind == PdfHelperRequest::Kind::report) {
        const PdfReportInput& r = request.report;
        pdfHelperWritePage(out, r.pageFormat);
        out << r.title << r.periodText << r.figures;
        return;
    }
    const PdfFinanceInput& f = request.finance;
    pdfHelperWritePage(out, f.pageFormat);
    out << f.title << f.periodText << f.paymentHeaders << f.paymentRows << f.expenseHeaders << f.expenseRows
        << f.totals;
}

std::optional<PdfHelperRequest> readPdfHelperRequest(QDataStream& in)
{
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint32 version = 0;
    QString kind;
    in >> magic >> version >> kind;
    // Checked before any more is read, so foreign bytes are turned away early. The check at the
    // end covers all later fields at once, because QDataStream keeps its error status through the
    // reads that follow.
    if (in.status() != QDataStream::Ok || magic != kPdfHelperMagic || version != kPdfHelperVersion)
        return std::nullopt;
    PdfHelperRequest request;
    if (kind == pdfHelperKindName(PdfHelperRequest::Kind::report))
        request.kind = PdfHelperRequest::Kind::report;
    else if (kind != pdfHelperKindName(PdfHelperRequest::Kind::finance))
        return std::nullopt;
    PdfBranding& b = request.branding;
    b.clinicName = pdfHelperReadOptional(in);
    b.clinicPhone = pdfHelperReadOptional(in);
    bool hasImage = false;
    QByteArray image;
    in >> hasImage >> image >> b.plainPaper >> b.dental;
    // The image bytes are in the stream either way; the flag decides whether they count as a
    // header image.
    if (hasImage)
        b.headerImage = image;
    if (request.kind == PdfHelperRequest::Kind::report) {
        PdfReportInput& r = request.report;
        pdfHelperReadPage(in, r.pageFormat);
        in >> r.title >> r.periodText >> r.figures;
    } else {
        PdfFinanceInput& f = request.finance;
        pdfHelperReadPage(in, f.pageFormat);
        in >> f.title >> f.periodText >> f.paymentHeaders >> f.paymentRows >> f.expenseHeaders >> f.expenseRows
            >> f.totals;
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return request;
}

QString PdfHelperProgram::path()
{
    if (const std::optional<QString>& chosen = pdfHelperChosenPath())
        return *chosen;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvane-print");
}

void PdfHelperProgram::setPath(std::optional<QString> path)
{
    pdfHelperChosenPath() = std::move(path);
}

// The parameters are taken by value because the coroutine frame has to own them across its
// suspensions; references could dangle once the caller has moved on.
QCoro::Task<std::optional<QByteArray>> writeWithPdfHelper(PdfHelperRequest request, std::shared_ptr<pdf::PdfJob> job)
{
    const QString program = PdfHelperProgram::path();
    if (program.isEmpty())
        co_return std::nullopt;
    if (job)
        job->checkpoint();
    // Dropped before the request moves to the worker. Progress and cancelling go through the
    // separate job parameter.
    request.finance.job.reset();
    // The folder is made, filled and removed on the workers: a busy disk can keep a thread waiting on a file
    // of megabytes. Only this user can enter it.
    auto describe = [request = std::move(request)]() -> std::shared_ptr<QTemporaryDir> {
        std::shared_ptr<QTemporaryDir> folder(new QTemporaryDir, &pdfHelperRemoveAway);
        if (!folder->isValid())
            return nullptr;
        QFile file(folder->filePath(QStringLiteral("document")));
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        QDataStream out(&file);
        writePdfHelperRequest(out, request);
        // Buffered bytes are forced out here so that a full disk shows up as a failure now, and
        // not as a cut-off description in the helper.
        if (out.status() != QDataStream::Ok || !file.flush())
            return nullptr;
        return folder;
    };
    // Held until the coroutine ends: both paths below lie inside the folder, and releasing it
    // earlier would delete the files under the helper.
    const std::shared_ptr<QTemporaryDir> folder = co_await offThread(std::move(describe));
    if (!folder) {
        pdfHelperLog(QStringLiteral("the description could not be written"));
        co_return std::nullopt;
    }
    const QString documentPath = folder->filePath(QStringLiteral("document"));
    const QString pdfPath = folder->filePath(QStringLiteral("document.pdf"));

    QProcess process;
    process.setProgram(program);
    process.setArguments({ QStringLiteral("--document"), documentPath, QStringLiteral("--out"), pdfPath });
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&process, job] {
        // Only whole lines are taken; a partial one stays buffered until its rest arrives.
        // "progress 12 300" becomes progressed(12, 300), and lines of another shape are read and
        // dropped.
        while (process.canReadLine()) {
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            if (job && words.size() == 3 && words.at(0) == "progress")
                emit job->progressed(words.at(1).toInt(), words.at(2).toInt());
        }
    });
    if (job)
        QObject::connect(job.get(), &pdf::PdfJob::cancelRequested, &process, [&process] { process.kill(); });
    PdfHelperEnd end(process);
    // A cancel that came before the process was running had nothing to kill, so the flag is looked
    // at again once it has started.
    if (job)
        QObject::connect(&process, &QProcess::started, &process, [&process, job] {
            emit job->helperStarted(process.processId());
            if (job->cancelled())
                process.kill();
        });
    process.start(QIODevice::ReadOnly);
    co_await end.ended();
    if (!end.started()) {
        pdfHelperLog(program + QStringLiteral(" could not start: ") + process.errorString());
        co_return std::nullopt;
    }
    // Has to come before the exit status is examined: a killed helper also ends abnormally, and a
    // cancelled job would then look like a failure that the caller makes up for by writing the
    // document itself.
    if (job)
        job->checkpoint();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString told = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        pdfHelperLog(QStringLiteral("ended with %1: %2").arg(process.exitCode()).arg(told));
        co_return std::nullopt;
    }
    // A file that cannot be opened gives empty bytes, which the signature check below turns away
    // together with any other content that is not a PDF.
    auto read = [pdfPath] {
        QFile file(pdfPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QByteArray bytes = co_await offThread(std::move(read));
    if (!bytes.startsWith("%PDF")) {
        pdfHelperLog(QStringLiteral("no document was written"));
        co_return std::nullopt;
    }
    co_return bytes;
}

// Returns 2 when the description cannot be opened or understood, and 1 when rendering or saving
// fails.
int servePdfHelperRequest(const QString& documentPath, const QString& pdfPath)
{
    QFile file(documentPath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(documentPath));
        return 2;
    }
    QDataStream in(&file);
    const std::optional<PdfHelperRequest> request = readPdfHelperRequest(in);
    file.close();
    if (!request) {
        std::fprintf(stderr, "not a document description: %s\n", qPrintable(documentPath));
        return 2;
    }
    pdf::PdfJob job;
    QObject::connect(&job, &pdf::PdfJob::progressed, [](int done, int pages) {
        std::printf("progress %d %d\n", done, pages);
        // Standard output to a pipe is normally block-buffered, so without the flush the progress
        // lines would arrive late and in bulk.
        std::fflush(stdout);
    });
    try {
        const pdf::PdfFontTheme fonts = pdf::loadPdfFontTheme();
        const pdf::PdfRendered rendered = pdf::renderPdf(request->kind == PdfHelperRequest::Kind::report
                ? PdfService::reportDocument(request->report, request->branding, fonts)
                : PdfService::financeDocument(request->finance, request->branding, fonts),
            &job);
        // QSaveFile puts the bytes in place only on commit, so a failed write leaves no
        // half-written PDF at pdfPath.
        QSaveFile out(pdfPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(rendered.bytes) != rendered.bytes.size() || !out.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(pdfPath));
            return 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace services
