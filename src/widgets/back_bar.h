#pragma once

#include <QWidget>

class QToolButton;

namespace widgets {

// One back-arrow button at the start side of a row, in the primary colour, with the label as its tooltip.
// The arrow points against the reading direction (leftwards in left-to-right layouts).
class BackBar : public QWidget {
    Q_OBJECT
public:
    BackBar(const QString& label, Qt::LayoutDirection direction, QWidget* parent = nullptr);

    QToolButton* button() const { return m_button; }

signals:
    void back();

private:
    QToolButton* m_button;
};

} // namespace widgets
