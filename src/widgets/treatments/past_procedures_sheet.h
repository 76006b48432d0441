#pragma once
// A patient's completed procedures grouped by day, newest day first, with each day's total and what is still
// owed, and per procedure the edit and delete actions the caller hands in. The sheet writes nothing itself.

#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "widgets/bottom_sheet.h"

#include <QCoroTask>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;

namespace l10n {
class AppStrings;
}

namespace widgets {

class LoadFailedView;

using PastProcedureAction = std::function<QCoro::Task<void>(models::Treatment)>;

struct PastProceduresOptions {
    QString patientId;
    std::optional<QString> doctorId; // only that doctor's procedures
    PastProcedureAction onEdit; // none: no edit buttons
    PastProcedureAction onDelete; // none: no delete buttons
};

struct PastProcedureDay {
    QString day; // "yyyy-MM-dd"
    QList<models::Treatment> procedures; // in the loaded order
};

class PastProceduresSheet : public BottomSheet {
    Q_OBJECT
public:
    enum class Action { edit, remove };

    PastProceduresSheet(cloud::Database database, const l10n::AppStrings& strings, PastProceduresOptions options,
        QWidget* parent = nullptr);

    // The completed procedures (of the doctor, when given) by the local day of completedAt, else plannedAt;
    // days newest first, each keeping the given order.
    static QList<PastProcedureDay> groupByDay(
        const QList<models::Treatment>& treatments, const std::optional<QString>& doctorId);

    QCoro::Task<void> load();
    // One action at a time: refused while another runs; the list is read again after it.
    QCoro::Task<void> run(Action action, models::Treatment treatment);

    bool loading() const { return m_loading; }
    bool busy() const { return m_busy; }
    bool failed() const { return bool(m_failure); }
    QString failureText() const;
    QString currency() const { return m_currency; }
    const QList<PastProcedureDay>& days() const { return m_days; }
    QListView* list() const { return m_list; }
    QLabel* emptyText() const { return m_empty; }
    QPushButton* retryButton() const { return m_retry; }
    bool hasEdit() const { return bool(m_options.onEdit); }
    bool hasDelete() const { return bool(m_options.onDelete); }
    // The window-height fractions the sheet opens at and may be dragged to.
    static constexpr double kOpenFraction = 0.7;
    static constexpr double kMaxFraction = 0.95;

private:
    void rebuild();

    cloud::Database m_database;
    const l10n::AppStrings& m_strings;
    PastProceduresOptions m_options;
    bool m_loading = true;
    bool m_busy = false;
    // The last read's failure: shown with a retry in place of the list until a read succeeds.
    std::exception_ptr m_failure;
    int m_loadRun = 0;
    QString m_currency = QStringLiteral("IQD");
    QList<PastProcedureDay> m_days;

    QStackedWidget* m_pages;
    QListView* m_list;
    QStandardItemModel* m_model;
    QLabel* m_empty;
    LoadFailedView* m_failureView = nullptr;
    QPushButton* m_retry = nullptr;
};

QCoro::Task<void> showPastProceduresSheet(
    QWidget* context, cloud::Database database, const l10n::AppStrings& strings, PastProceduresOptions options);

} // namespace widgets
