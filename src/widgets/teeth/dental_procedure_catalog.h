#pragma once
// The left-hand panel of the quick procedure page: a tooth chart to choose a tooth on, above a grid of
// procedure tiles and their search field, all scrolling together.

#include "models/tooth_chart.h"

#include <QMap>
#include <QScrollArea>
#include <QSet>
#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

class ToothChartWidget;

class DentalProcedureCatalog : public QScrollArea {
    Q_OBJECT
public:
    struct Inputs {
        bool primary = false;
        std::optional<int> patientAge; // none: the adult/child choice is offered
        std::optional<int> selectedTooth;
        models::ToothChart chart; // the patient's, with completed procedures applied
        QSet<int> done;
        QSet<int> planned;
        QMap<int, QStringList> toothLabels;
        QStringList generalLabels;
        // None: teeth are not tappable and the chosen tooth cannot be removed.
        std::function<void(std::optional<int>)> onToothSelected;
        // None: the adult/child chips do not react.
        std::function<void(bool)> onPrimaryChanged;
        int itemCount = 0;
        std::function<QWidget*(int index)> itemBuilder;
    };

    // The search field is the caller's; the panel shows it above the tiles.
    DentalProcedureCatalog(const l10n::AppStrings& strings, QWidget* searchField, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);

    static int gridColumns(int width);
    // The width at which the permanent teeth's chart shows whole beside the panel's own scroll bar.
    int wholeChartWidth() const;
    static int tileHeight(int columns) { return columns == 1 ? 92 : 108; }

    int columns() const { return m_columns; }
    ToothChartWidget* chart() const { return m_chart; }
    QPushButton* adultChip() const { return m_adult; }
    QPushButton* childChip() const { return m_child; }
    QWidget* toothChip() const { return m_toothChip; }
    QPushButton* toothChipRemove() const { return m_toothChipRemove; }
    QList<QWidget*> tiles() const { return m_tiles; }
    QLabel* emptyText() const { return m_empty; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildChips();
    void rebuildTiles();

    const l10n::AppStrings& m_strings;
    Inputs m_inputs;
    int m_columns = 1;
    QWidget* m_chipsRow;
    QPushButton* m_adult;
    QPushButton* m_child;
    QWidget* m_toothChip;
    QLabel* m_toothChipText;
    QPushButton* m_toothChipRemove;
    QWidget* m_generalRow;
    ToothChartWidget* m_chart;
    QWidget* m_grid;
    QGridLayout* m_gridLayout;
    QLabel* m_empty;
    QList<QWidget*> m_tiles;
};

} // namespace widgets
