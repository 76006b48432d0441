#pragma once
// A patient's tooth chart as one panel: read once, drawn by the patient's age and the user's arch choice,
// and edited a tooth at a time, shown at once and put back when the write fails.

#include "models/tooth_chart.h"
#include "platform/cloud/database.h"
#include "widgets/teeth/tooth_edit_command.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

class ArchChoice;
class LoadFailedView;
class DentitionCharts;
class ToothChartLegend;

class ToothChartPanel : public QWidget {
    Q_OBJECT
public:
    ToothChartPanel(cloud::Database database, const l10n::AppStrings& strings, QString patientId, bool readOnly,
        std::optional<QString> dateOfBirth, QWidget* parent = nullptr);

    // What the embedding screen hands over again: a new patient reads the chart again, a new birth date
    // resets the arch choice, read-only applies at once.
    void setInputs(const QString& patientId, bool readOnly, const std::optional<QString>& dateOfBirth);

    // The edit cycle of one tap: the editor, then the write. Public for the embedding screens' tests.
    QCoro::Task<void> editTooth(int tooth);
    // Shows the edit and writes it; a failed write puts that tooth back and shows the red bar.
    QCoro::Task<void> applyEdit(ToothEditCommand command);

    bool loading() const { return m_loading; }
    bool failed() const { return m_failed; }
    const models::ToothChart& chart() const { return m_chart; }
    models::Dentition dentition() const { return m_dentition; }
    DentitionCharts* charts() const { return m_charts; }
    ArchChoice* archChoice() const { return m_archChoice; }
    QLabel* emptyText() const { return m_empty; }
    ToothChartLegend* legend() const { return m_legend; }
    QPushButton* retryButton() const { return m_retry; }

private:
    QCoro::Task<void> load();
    void showChart(const models::ToothChart& chart);
    void refresh();
    void setDentitionFromAge();

    cloud::Database m_database;
    const l10n::AppStrings& m_strings;
    QString m_patientId;
    bool m_readOnly;
    std::optional<QString> m_dateOfBirth;
    models::ToothChart m_chart;
    bool m_loading = true;
    bool m_failed = false;
    int m_loadRun = 0;
    models::Dentition m_dentition = models::Dentition::both;

    QStackedWidget* m_pages;
    LoadFailedView* m_failure;
    QPushButton* m_retry;
    ArchChoice* m_archChoice;
    DentitionCharts* m_charts;
    QLabel* m_empty;
    ToothChartLegend* m_legend;
};

} // namespace widgets
