#pragma once

#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>
#include <utility>

namespace widgets::reports {

// Label/value lines on a card that scrolls sideways when the values are long: the label in a fixed box, the
// value never cut. Its horizontal position is kept under its key in `positions` across rebuilds of the page,
// so a table that takes the place of one with another key starts at its start.
class ReportHorizontalMetricRows : public QScrollArea {
    Q_OBJECT
public:
    ReportHorizontalMetricRows(const QList<std::pair<QString, QString>>& pairs, const QString& key,
                               QHash<QString, int>* positions, bool narrow, QWidget* parent = nullptr);

    QString key() const { return m_key; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QString m_key;
};

} // namespace widgets::reports
