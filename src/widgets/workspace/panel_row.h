#pragma once

#include <QList>
#include <QMargins>
#include <QWidget>
#include <utility>

class QLabel;

namespace widgets {

// One label-and-value line in a panel card: the value semi-bold at the end, wrapping under itself.
class PanelRow : public QWidget {
    Q_OBJECT
public:
    PanelRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    QLabel* labelLabel() const { return m_label; }
    QLabel* valueLabel() const { return m_value; }
    void setValue(const QString& value);

    // A column of rows for these lines, in a widget of its own.
    static QWidget* column(const QList<std::pair<QString, QString>>& lines, const QMargins& margins, int spacing,
        QWidget* parent = nullptr);
    // Gives the rows directly in `rows` these values when they are the same lines (labels, in order) and
    // nothing else: a tab switch keeps the rows in place. Answers whether it did; otherwise the caller makes
    // the rows again.
    static bool refillInPlace(QWidget* rows, const QList<std::pair<QString, QString>>& lines);

protected:
    void changeEvent(QEvent* event) override;

private:
    void alignToDirection();
    void keepValueWordsWhole();

    QLabel* m_label;
    QLabel* m_value;
};

} // namespace widgets
