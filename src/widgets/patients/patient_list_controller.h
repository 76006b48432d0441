#pragma once

#include "platform/cloud/document_snapshot.h"
#include "services/patients/patient_service.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>
#include <exception>
#include <optional>

namespace widgets {

class PatientListModel;

// The search and paging behind every patient list with a search field (the patients page, the picker): a
// blank query browses pages of 50 by name with a load-more row; typing waits 450 ms after the last key and
// asks for 10 results, and each "more" raises that by 60. Every edit and every refresh draws a new
// generation, and an answer of an older generation is dropped, so a late answer never replaces a newer one.
class PatientListController : public QObject {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 450;
    static constexpr int kSearchLimit = 10;
    static constexpr int kMoreResultsStep = 60;

    // What a failed refresh leaves: the failure text in place of the list, or the rows shown before.
    enum class OnFailure { ShowError, KeepRows };

    // logTag names the list in the debug line of a failed load ("[tag] load failed: " and the error).
    PatientListController(services::PatientService service, OnFailure onFailure, QString logTag,
                          QObject* parent = nullptr);
    ~PatientListController() override;

    PatientListModel* model() const { return m_model; }
    const services::PatientService& service() const { return m_service; }

    // Starts the search-field check without waiting for it, then reads the first page.
    void start();
    // The field was edited: the next refresh runs kDebounceMs after the last edit, for the first 10 results.
    void setQuery(const QString& text);
    // The clear button: the first page at once.
    void clearQuery();
    // The query as it stands, at once: a pending wait for the last edit is dropped, so it does not ask twice.
    void refreshNow();
    // Reads the list again for the current query and limit. quiet: after a write made elsewhere, the rows shown
    // stay until the answer replaces them, and as many rows as shown are read again (the pages loaded with
    // the more row included).
    QCoro::Task<void> refresh(bool quiet = false);
    // The more row: more search results while searching, the next page while browsing.
    void requestMore();
    QCoro::Task<void> loadMore();
    QCoro::Task<void> showMoreSearchResults();

    QString query() const { return m_query; }
    bool isLoading() const { return m_loading; }
    bool isLoadingMore() const { return m_loadingMore; }
    bool hasFailed() const { return bool(m_failure); }
    // The failure of the last refresh that failed (ShowError), kept until a refresh succeeds.
    std::exception_ptr failure() const { return m_failure; }
    // The last list is empty and came from this computer's copy while the clinic's server was out of reach:
    // it says nothing about the clinic's patients.
    bool answeredOffline() const { return m_answeredOffline; }
    bool hasMoreResults() const { return m_moreResults; }
    bool hasCursor() const { return m_cursor.has_value(); }
    int limit() const { return m_limit; }
    int generation() const { return m_generation; }
    bool isRefreshPending() const { return m_debounce.isActive(); }

    // For the benchmark: how long typing waits before it asks.
    void setDebounceInterval(int ms) { m_debounce.setInterval(ms); }

signals:
    // Loading, failure or the more row changed.
    void stateChanged();

protected:
    // The two reads, through the service; a test may answer them later to show what a slow server does.
    virtual QCoro::Task<services::PatientPage> readPage(std::optional<cloud::DocumentSnapshot> after) const;
    virtual QCoro::Task<QList<models::Patient>> readSearch(QString query, int limit) const;
    virtual QCoro::Task<bool> readAnswersFromThisComputer() const;

private:
    void updateMoreRow();

    services::PatientService m_service;
    OnFailure m_onFailure;
    QString m_logTag;
    PatientListModel* m_model;
    QTimer m_debounce;
    QString m_query;
    int m_generation = 0;
    std::optional<cloud::DocumentSnapshot> m_cursor;
    bool m_loading = true;
    bool m_loadingMore = false;
    int m_limit = kSearchLimit;
    bool m_moreResults = false;
    bool m_answeredOffline = false;
    std::exception_ptr m_failure;
};

} // namespace widgets
