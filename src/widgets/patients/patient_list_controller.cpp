/*
 * Reads the patient list through the service and fills the model, page by page while the query is
 * blank and as one limited search otherwise. Edits pass through the debounce timer to refresh(),
 * which draws a new number from m_generation, waits for its answer and applies it only if that
 * number is still the latest. loadMore() draws no number, so a refresh or an edit during its wait
 * voids its page. The coroutines that change state hold a QPointer to the controller, since a wait
 * can outlast it. stateChanged goes out after the model and the flags are set, so listeners can
 * read both.
 */
#include "widgets/patients/patient_list_controller.h"

#include "services/failure_text.h"
#include "widgets/patients/patient_list_model.h"

#include <QDebug>
#include <QPointer>

namespace widgets {
namespace patient_list_detail {

// Search works without current search fields (the service falls back), so a failed check only logs.
QCoro::Task<void> checkSearchFields(services::PatientService service, QString logTag)
{
    // start() does not await this task, so an exception leaving it would pass without a trace.
    // Service and tag are taken by value and stay valid when the controller is gone.
    try {
        co_await service.ensurePatientSearchIndex();
    } catch (...) {
        qDebug().noquote() << logTag + QStringLiteral(" search fields check failed: ")
                + services::failureText(std::current_exception());
    }
}

} // namespace patient_list_detail

PatientListController::PatientListController(services::PatientService service, OnFailure onFailure, QString logTag,
                                             QObject* parent)
    : QObject(parent), m_service(std::move(service)), m_onFailure(onFailure), m_logTag(std::move(logTag)),
      m_model(new PatientListModel(this))
{
    // Starting the running timer begins the wait anew: keys at 0, 200 and 400 ms lead to one
    // refresh, at 850 ms.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] { refresh(); });
}

PatientListController::~PatientListController() = default;

QCoro::Task<services::PatientPage> PatientListController::readPage(std::optional<cloud::DocumentSnapshot> after) const
{
    // The coroutine keeps its own copy, as the controller and its m_service may be destroyed
    // during the wait. The two reads below do the same.
    const services::PatientService service = m_service;
    co_return co_await service.getPatientsPage(std::move(after));
}

QCoro::Task<QList<models::Patient>> PatientListController::readSearch(QString query, int limit) const
{
    const services::PatientService service = m_service;
    co_return co_await service.searchPatients(std::move(query), limit);
}

QCoro::Task<bool> PatientListController::readAnswersFromThisComputer() const
{
    const services::PatientService service = m_service;
    co_return co_await service.answersFromThisComputer();
}

void PatientListController::start()
{
    patient_list_detail::checkSearchFields(m_service, m_logTag);
    refresh();
}

void PatientListController::setQuery(const QString& text)
{
    // Raised here and not only when the timer fires, so an answer to the previous text that
    // arrives during the wait is dropped too.
    ++m_generation;
    m_query = text;
    m_limit = kSearchLimit;
    m_moreResults = false;
    m_debounce.start();
}

void PatientListController::clearQuery()
{
    m_debounce.stop();
    ++m_generation;
    m_query.clear();
    refresh();
}

void PatientListController::refreshNow()
{
    m_debounce.stop();
    refresh();
}

QCoro::Task<void> PatientListController::refresh(bool quiet)
{
    QPointer<PatientListController> self(this);
    const int generation = ++m_generation;
    // A quiet run needs a settled list to keep on screen; during a load or after a kept failure it
    // becomes a normal one.
    quiet = quiet && !m_loading && !m_failure;
    // Browsing, a read again reaches as far as the rows shown.
    const qsizetype shownRows = quiet ? m_model->patients().size() : 0;
    if (!quiet) {
        m_loading = true;
        updateMoreRow();
        emit stateChanged();
    }

    // Both are copied before the first wait, since an edit can change the members while the read
    // runs.
    const QString query = m_query.trimmed();
    const int limit = m_limit;
    QList<models::Patient> results;
    std::optional<cloud::DocumentSnapshot> cursor;
    std::exception_ptr failure;
    try {
        if (query.isEmpty()) {
            QCoro::Task<services::PatientPage> reading = readPage(std::nullopt);
            services::PatientPage page = co_await std::move(reading);
            results = std::move(page.patients);
            cursor = std::move(page.cursor);
            // shownRows is 0 unless quiet, so normally one page is enough. With 120 rows shown and
            // pages of 50 it reads on to 150, or stops sooner when no cursor comes back.
            while (cursor && results.size() < shownRows) {
                if (!self || generation != m_generation)
                    co_return;
                const cloud::DocumentSnapshot after = *cursor;
                QCoro::Task<services::PatientPage> next = readPage(after);
                services::PatientPage more = co_await std::move(next);
                results.append(std::move(more.patients));
                cursor = std::move(more.cursor);
            }
        } else {
            results = co_await readSearch(query, limit);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    bool offline = false;
    // Only an empty answer needs its source known, and an outdated run skips the extra read.
    if (!failure && results.isEmpty() && self && generation == m_generation) {
        try {
            offline = co_await readAnswersFromThisComputer();
        } catch (...) {
            // Not known: the list says what it found.
        }
    }
    if (failure) {
        const QString tag = self ? self->m_logTag : QStringLiteral("[patients]");
        qDebug().noquote() << tag + QStringLiteral(" load failed: ") + services::failureText(failure);
    }
    // An outdated run leaves m_loading alone, because the refresh that follows it clears the flag.
    if (!self || generation != self->m_generation)
        co_return;
    m_loading = false;
    if (failure) {
        // With KeepRows the failure is only logged: rows, cursor and m_failure stay as they were.
        if (m_onFailure == OnFailure::ShowError)
            m_failure = failure;
    } else {
        m_model->setPatients(std::move(results));
        // A full answer suggests there is more: 10 rows at limit 10 offer the more row, 7 do not.
        m_moreResults = !query.isEmpty() && m_model->patients().size() >= limit;
        // A search leaves the cursor empty, so this also ends the paging of an earlier browsed
        // list.
        m_cursor = std::move(cursor);
        m_failure = nullptr;
        m_answeredOffline = offline;
    }
    updateMoreRow();
    emit stateChanged();
}

void PatientListController::requestMore()
{
    if (m_moreResults)
        showMoreSearchResults();
    else
        loadMore();
}

QCoro::Task<void> PatientListController::loadMore()
{
    if (!m_cursor || m_loadingMore || !m_query.trimmed().isEmpty())
        co_return;
    QPointer<PatientListController> self(this);
    const int generation = m_generation;
    m_loadingMore = true;
    updateMoreRow();
    emit stateChanged();
    const cloud::DocumentSnapshot after = *m_cursor;
    std::optional<services::PatientPage> page;
    try {
        page = co_await readPage(after);
    } catch (...) {
        if (self)
            qDebug().noquote() << m_logTag + QStringLiteral(" load more failed: ")
                    + services::failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // A refresh that ran meanwhile replaced the list; this page continues the old one.
    if (page && generation == m_generation && m_query.trimmed().isEmpty()) {
        m_model->appendNew(page->patients);
        m_cursor = std::move(page->cursor);
    }
    // Cleared even when the page failed or was dropped, or the check at the top would block later
    // steps. After a failure m_cursor is unchanged, so the same page can be asked for again.
    m_loadingMore = false;
    updateMoreRow();
    emit stateChanged();
}

QCoro::Task<void> PatientListController::showMoreSearchResults()
{
    if (m_loadingMore)
        co_return;
    QPointer<PatientListController> self(this);
    m_loadingMore = true;
    // A search has no cursor, so the whole result is read again with a higher limit: 10, 70, 130.
    m_limit += kMoreResultsStep;
    co_await refresh();
    if (!self)
        co_return;
    m_loadingMore = false;
    updateMoreRow();
    emit stateChanged();
}

void PatientListController::updateMoreRow()
{
    // A normal refresh hides the row through m_loading; a quiet one leaves it in place.
    m_model->setMoreRow(!m_loading && (m_cursor.has_value() || m_moreResults), m_loadingMore);
}

} // namespace widgets
