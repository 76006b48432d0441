#pragma once
// The arch choice and the charts of the arches a dentition shows, each under its label when both show.
// Shared by every view that lays out a whole mouth.

#include "models/tooth_chart.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class ToothChartWidget;

// Two segments, "Adult" and "Child", of which one or both are chosen.
class ArchChoice : public QWidget {
    Q_OBJECT
public:
    ArchChoice(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    void setDentition(models::Dentition dentition);
    // What an empty choice falls back to (the age's dentition).
    void setFallback(models::Dentition fallback) { m_fallback = fallback; }
    // A read-only view shows the choice but does not react.
    void setInteractive(bool interactive);
    models::Dentition dentition() const { return m_dentition; }
    QPushButton* permanentSegment() const { return m_permanent; }
    QPushButton* primarySegment() const { return m_primary; }

signals:
    void dentitionChosen(models::Dentition dentition);

private:
    void segmentToggled();

    QPushButton* m_permanent;
    QPushButton* m_primary;
    models::Dentition m_dentition = models::Dentition::both;
    models::Dentition m_fallback = models::Dentition::both;
    bool m_interactive = true;
};

class DentitionCharts : public QWidget {
    Q_OBJECT
public:
    DentitionCharts(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    void setDentition(models::Dentition dentition);
    models::Dentition dentition() const { return m_dentition; }
    ToothChartWidget* permanentChart() const { return m_permanentChart; }
    ToothChartWidget* primaryChart() const { return m_primaryChart; }
    QList<ToothChartWidget*> charts() const { return { m_permanentChart, m_primaryChart }; }
    bool labelsShown() const;

signals:
    void toothTapped(int tooth);

private:
    QLabel* m_permanentLabel;
    QLabel* m_primaryLabel;
    ToothChartWidget* m_permanentChart;
    ToothChartWidget* m_primaryChart;
    models::Dentition m_dentition = models::Dentition::both;
};

} // namespace widgets
