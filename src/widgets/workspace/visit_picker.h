#pragma once

#include "models/visit.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// The active tab's earlier visits: opens one of them in the tab, or goes back to today's visit. Loads four
// visits at first and all of them on "Load more"; an answer for a patient it no longer shows is dropped.
class VisitPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstLoad = 4;
    static inline const QString kToday = QStringLiteral("__today__");
    static inline const QString kLoading = QStringLiteral("__loading__");
    static inline const QString kMore = QStringLiteral("__more__");

    using Loader = std::function<QCoro::Task<QList<models::Visit>>(QString patientId, std::optional<int> limit)>;
    struct Actions {
        std::function<QCoro::Task<void>(models::Visit)> openVisitFromHistory;
        std::function<QCoro::Task<void>()> returnToToday;
    };

    VisitPicker(const l10n::AppStrings& strings, Loader load, Actions actions, QWidget* parent = nullptr);

    // The active tab: its patient and the visit it shows (none: a new visit). Another patient loads anew.
    void setEditor(const QString& patientId, const std::optional<QString>& visitId);

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    bool isComplete() const { return m_complete; }
    QList<models::Visit> visits() const { return m_visits; }
    std::optional<models::Visit> selectedPastVisit() const;
    QComboBox* field() const { return m_field; }
    QPushButton* resetButton() const { return m_reset; }
    // The values of the drop-down's items, in order.
    QStringList itemValues() const;

    void choose(const QString& value);

private:
    QCoro::Task<void> load(bool all);
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
    void rebuild();

    const l10n::AppStrings& m_strings;
    Loader m_load;
    Actions m_actions;
    QString m_patientId;
    std::optional<QString> m_visitId;
    QList<models::Visit> m_visits;
    bool m_loading = true;
    bool m_busy = false;
    bool m_complete = false;
    int m_loadRun = 0;
    bool m_rebuilding = false;
    QComboBox* m_field;
    QPushButton* m_reset;
};

} // namespace widgets
