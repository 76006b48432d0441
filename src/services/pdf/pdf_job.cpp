/*
 * Passes cancellation and progress between threads through atomics; the cancel flag is set before
 * its signal goes out, so slots already see it.
 */
#include "services/pdf/pdf_job.h"

namespace pdf {

void PdfJob::cancel()
{
    m_cancelled.store(true);
    emit cancelRequested();
}

void PdfJob::pageWritten(int done, int pages)
{
    checkpoint();
    // Page 1 of 300 gives 0 percent, which still differs from the initial -1 and is reported.
    const int percent = pages > 0 ? done * 100 / pages : 0;
    if (m_lastPercent.exchange(percent) != percent)
        emit progressed(done, pages);
}

void PdfJob::checkpoint() const
{
    if (cancelled())
        throw PdfCancelled();
}

} // namespace pdf
