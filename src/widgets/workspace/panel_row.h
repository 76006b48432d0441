#pragma once

#include <QWidget>

class QLabel;

namespace widgets {

// One label-and-value line in a panel card: the value semi-bold at the end, wrapping under itself.
class PanelRow : public QWidget {
    Q_OBJECT
public:
    PanelRow(const QString& label, const QString& value, QWidget* parent = nullptr);

    QLabel* labelLabel() const { return m_label; }
    QLabel* valueLabel() const { return m_value; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void alignToDirection();
    void keepValueWordsWhole();

    QLabel* m_label;
    QLabel* m_value;
};

} // namespace widgets
