#pragma once
// A long document being written on a worker thread: how far it has come, and whether the person asked to
// stop. The window that shows the progress holds it; the thread that writes the pages reports to it.

#include <QObject>
#include <atomic>
#include <stdexcept>

namespace pdf {

// Thrown by the writing thread once the job was cancelled.
class PdfCancelled : public std::runtime_error {
public:
    PdfCancelled()
        : std::runtime_error("the document was cancelled")
    {
    }
};

class PdfJob : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void cancel();
    bool cancelled() const { return m_cancelled.load(); }
    // From the writing thread: `done` of `pages` pages written. Throws PdfCancelled once cancelled.
    void pageWritten(int done, int pages);
    // From the writing thread, between stages: throws PdfCancelled once cancelled.
    void checkpoint() const;

signals:
    // Reaches the window's thread queued; at most one per percent.
    void progressed(int done, int pages);
    // On the thread that cancelled: a helper process writing the document is stopped at once.
    void cancelRequested();
    // A helper process (its id) has started writing the document.
    void helperStarted(qint64 processId);

private:
    std::atomic<bool> m_cancelled { false };
    std::atomic<int> m_lastPercent { -1 };
};

} // namespace pdf
