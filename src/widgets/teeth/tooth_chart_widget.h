#pragma once
// One dentition of a patient as two rows of tooth cells in FDI order, upper jaw above lower jaw. Reports
// taps only; the caller decides what a tap does. The dental edition draws each tooth as its illustration,
// the medical edition as a five-surface square.

#include "models/tooth_chart.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QWidget>

class QScrollArea;

namespace l10n {
class AppStrings;
}

namespace widgets {

class ToothChartCell;

class ToothChartWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double kGap = 3;
    static constexpr double kMidlineExtra = 6;
    static constexpr double kMaxCell = 46;
    static constexpr double kMinCell = 32;
    static constexpr double kMinTouchCell = 44;

    ToothChartWidget(const l10n::AppStrings& strings, bool primary, QWidget* parent = nullptr);
    ~ToothChartWidget() override;

    void setChart(const models::ToothChart& chart);
    void setSelected(const QSet<int>& teeth);
    void setDone(const QSet<int>& teeth);
    void setPlanned(const QSet<int>& teeth);
    void setToothLabels(const QMap<int, QStringList>& labels);
    // Every tooth as a plain healthy one whose tooltip names only the tooth.
    void setHideRecords(bool hide);
    // Without taps the cells do not react and are not announced as buttons.
    void setTappable(bool tappable);
    void setPrimary(bool primary);

    bool primary() const { return m_primary; }
    bool tappable() const { return m_tappable; }
    const models::ToothChart& chart() const { return m_chart; }

    // The rows in layout order, from the left end of a left-to-right row.
    static QList<int> upperRow(bool primary);
    static QList<int> lowerRow(bool primary);
    static bool isChartTooth(int tooth);
    // The gaps of one row: (n - 1) x 3 between cells, 6 more at the midline.
    static double rowGaps(int perRow) { return (perRow - 1) * kGap + kMidlineExtra; }
    static double cellSize(double width, int perRow, bool touch);
    static bool touchPlatform();
    // The least width at which the rows show whole, without scrolling sideways.
    static int wholeWidth(bool primary);
    // The widget's height, the same at every width.
    static int fixedHeight(bool dental);

    double cellSize() const { return m_cell; }
    double contentWidth() const;
    bool scrolls() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // Tests and the benchmark: the cell of a tooth, its tooltip and how often it was painted.
    QWidget* cellOf(int tooth) const;
    QString toothText(int tooth) const;
    int paintCount(int tooth) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void toothTapped(int tooth);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildCells();
    void refreshCells();
    void relayout();

    const l10n::AppStrings& m_strings;
    bool m_primary;
    models::ToothChart m_chart;
    QSet<int> m_selected;
    QSet<int> m_done;
    QSet<int> m_planned;
    QMap<int, QStringList> m_labels;
    bool m_hideRecords = false;
    bool m_tappable = false;
    double m_cell = kMaxCell;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QMap<int, ToothChartCell*> m_cells;
};

} // namespace widgets
