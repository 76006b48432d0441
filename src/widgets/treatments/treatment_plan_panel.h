#pragma once
// One patient's procedures as doctors and reception work with them: the list with status, teeth, price,
// discount and what is left to collect, the money totals, and adding (dialog, quick picker, or in the
// dental edition a tap on the chart), editing, deleting and collecting. Every write goes through the
// treatment service, after which the panel reads the procedures again.

#include "models/dental_account.h"
#include "models/dental_procedure.h"
#include "models/tooth_chart.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QStandardItemModel;
class QVBoxLayout;

namespace cloud {
class Subscription;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

class ArchChoice;
class DentitionCharts;
class ToothChartLegend;

struct TreatmentPlanInputs {
    QString patientId;
    QString patientName;
    bool readOnly = false;
    std::optional<QString> visitId;
    std::optional<QString> doctorId;
    std::optional<QString> doctorName;
    std::optional<QString> dateOfBirth;
    // Only what belongs to the current session, with session totals instead of the account.
    bool sessionMode = false;
};

// What the in-panel chart derives from the loaded procedures (cancelled ones skipped).
struct PlanChartMarks {
    models::ToothChart chart; // for drawing only, never stored
    QSet<int> done;
    QSet<int> planned;
    QMap<int, QStringList> labels;
    QList<models::Treatment> general; // procedures without a tooth
};

class TreatmentPlanPanel : public QWidget {
    Q_OBJECT
public:
    TreatmentPlanPanel(cloud::Database database, const l10n::AppStrings& strings, TreatmentPlanInputs inputs,
        QWidget* parent = nullptr);
    ~TreatmentPlanPanel() override;

    // The embedding screen's next inputs (the workspace's tab changes): a new patient loads again, a new
    // birth date resets the arches; the rest applies at the next drawing.
    void setInputs(TreatmentPlanInputs inputs);
    // Given a bounded height (a workspace panel), the list area fills what the header leaves and scrolls;
    // otherwise (inside a scrolling page, the default) the panel is as tall as its content.
    void setBoundedHeight(bool bounded);
    bool boundedHeight() const { return m_bounded; }

    static QList<models::Treatment> visibleOf(const QList<models::Treatment>& treatments, bool sessionMode,
        const QSet<QString>& touched, const std::optional<QString>& visitId);
    static PlanChartMarks chartMarks(
        const l10n::AppStrings& strings, const models::ToothChart& chart, const QList<models::Treatment>& treatments);

    // The panel's actions; public so that the embedding screens' tests can drive them.
    QCoro::Task<void> reload();
    QCoro::Task<void> add();
    QCoro::Task<void> quickAdd();
    QCoro::Task<void> edit(models::Treatment old);
    QCoro::Task<void> remove(models::Treatment treatment);
    QCoro::Task<void> collect(models::Treatment treatment);
    QCoro::Task<void> chooseForTooth(std::optional<int> tooth);
    QCoro::Task<void> openHistory();

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    bool busy() const { return m_busy; }
    std::optional<int> selectedTooth() const { return m_selectedTooth; }
    QString currency() const { return m_currency; }
    const TreatmentPlanInputs& inputs() const { return m_inputs; }
    const QList<models::Treatment>& treatments() const { return m_treatments; }
    QList<models::Treatment> visible() const;
    const QList<models::DentalProcedure>& catalog() const { return m_catalog; }
    const models::ToothChart& chart() const { return m_chart; }
    models::Dentition dentition() const { return m_dentition; }
    QSet<QString> touchedIds() const { return m_touched; }
    // label -> amount text of the summary tiles, in order.
    QList<QPair<QString, QString>> summaryTiles() const;
    QPushButton* historyButton() const { return m_history; }
    QPushButton* quickAddButton() const { return m_quickAddButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* generalButton() const { return m_generalButton; }
    QLabel* hintLabel() const { return m_hint; }
    ArchChoice* archChoice() const { return m_archChoice; }
    DentitionCharts* charts() const { return m_charts; }
    ToothChartLegend* legend() const { return m_legend; }
    QListView* list() const { return m_list; }
    QScrollArea* listScroll() const { return m_listScroll; }
    QLabel* emptyText() const { return m_empty; }
    QPushButton* retryButton() const { return m_retry; }
    // The texts a procedure's tile shows, and its buttons ("collect", "edit", "delete").
    QStringList tileTexts(const models::Treatment& t) const;
    QStringList tileButtons(const models::Treatment& t) const;

signals:
    void touched(QSet<QString> ids);
    void changed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // How a load ended: a newer one may have begun meanwhile, which then shows its own answer.
    enum class LoadEnd { shown, overtaken, failed };
    QCoro::Task<LoadEnd> load();
    void watchChart();
    void noteTouched(const QString& id);
    void refresh();
    void refreshHeader();
    void refreshSummary();
    void refreshChart();
    void refreshList();
    void setDentitionFromAge();
    void showFailure(const std::exception_ptr& failure);
    QCoro::Task<void> addStored(models::Treatment treatment, QString logTag);
    // Before a paid procedure is revised or deleted: whether the user accepts what the reset takes back.
    QCoro::Task<bool> confirmReset(models::Treatment treatment, bool deleting);
    QCoro::Task<void> reloadShowingFailure();

    cloud::Database m_database;
    const l10n::AppStrings& m_strings;
    TreatmentPlanInputs m_inputs;
    QList<models::Treatment> m_treatments;
    QList<models::DentalProcedure> m_catalog;
    models::ToothChart m_chart;
    models::DentalAccount m_account;
    QString m_currency = QStringLiteral("IQD");
    bool m_loading = true;
    bool m_failed = false;
    bool m_busy = false;
    bool m_bounded = false;
    int m_loadRun = 0;
    int m_headerOneRow = -1;
    std::optional<int> m_selectedTooth;
    models::Dentition m_dentition = models::Dentition::both;
    QSet<QString> m_touched;
    std::unique_ptr<cloud::Subscription> m_chartWatch;

    QStackedWidget* m_pages;
    QPushButton* m_retry = nullptr;
    QWidget* m_headerActions;
    QPushButton* m_history;
    QPushButton* m_quickAddButton;
    QPushButton* m_addButton;
    QWidget* m_summaryTop;
    QWidget* m_listArea = nullptr;
    QScrollArea* m_listScroll = nullptr;
    QWidget* m_summaryInList;
    QFrame* m_divider = nullptr;
    QWidget* m_chartSection;
    QPushButton* m_generalButton;
    QWidget* m_generalChips;
    ArchChoice* m_archChoice;
    DentitionCharts* m_charts;
    QLabel* m_hint;
    ToothChartLegend* m_legend;
    QListView* m_list;
    QStandardItemModel* m_model;
    QLabel* m_empty;
};

} // namespace widgets
