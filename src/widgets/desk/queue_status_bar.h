#pragma once

#include "branding/app_colors.h"
#include "widgets/desk/desk_values.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace widgets::desk {

// The 28-pixel bar of figures under a desk: each stat as icon, faded label and bold value in the stat's
// colour, then, at the end, a bold trailing text (onSurface at 70 % unless given a colour):
//
//     status->setStats({{"groups", s.waiting(), QString::number(waiting), AppColors::primary}});
//     status->setTrailing(formatCurrencyAmount(total, currency), AppColors::successInk);
class QueueStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit QueueStatusBar(QWidget* parent = nullptr);

    void setStats(const QList<QueueStat>& stats);
    void setTrailing(const QString& text, const QColor& color = QColor());

    QLabel* trailingLabel() const { return m_trailing; }
    // The label and value texts of the shown stats, in order.
    QList<QPair<QString, QString>> shownStats() const;

    static constexpr int kHeight = 28;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A bar narrower than its figures keeps every value: the first stats' labels give way to their tooltips,
    // the last stat (the day's money) keeps its label, and the trailing text goes last.
    void fit();

    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QList<QueueStat> m_stats;
    QLabel* m_trailing;
};

} // namespace widgets::desk
