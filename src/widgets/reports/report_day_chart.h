#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

namespace widgets::reports {

// The overview's bars of patients seen per day: one bar per day (at most 62), a scale from 0 to maxY with
// four grid bands, whole-number labels on the start side and a "dd/MM" label under every ceil(n / 8)-th bar.
// Hovering a bar shows its value. New values grow from the ones shown before over 150 ms, linearly.
class ReportDayChart : public QWidget {
    Q_OBJECT
public:
    explicit ReportDayChart(QWidget* parent = nullptr);

    // `days` are day keys; `values` their counts, in the same order.
    void setBars(const QStringList& days, const QList<int>& values);

    static int maxYFor(int largest); // 10 up to 4, else ceil(largest × 1.3)
    static int barWidthFor(int bars); // 16 below 21 bars, else 6
    static int labelStep(int bars); // ceil(bars / 8)

    // The bar under a point of the widget, or -1.
    int barAt(const QPoint& point) const;
    // Where a bar ends once its change has played.
    QRectF barRect(int index) const;
    // How far the last change has played, 0 to 1.
    double progress() const { return m_progress; }

    static constexpr int kChangeMs = 150;

    QSize sizeHint() const override { return {600, 280}; }
    QSize minimumSizeHint() const override { return {200, 280}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRectF plotArea() const;
    QRectF barRectAt(int index, double value) const;

    QStringList m_days;
    QList<int> m_values;
    int m_maxY = 10;
    QList<double> m_from; // each bar's value as shown when the change began (0 for a new bar)
    double m_progress = 1.0;
    QVariantAnimation* m_change;
};

} // namespace widgets::reports
