#pragma once

#include <QList>
#include <QWidget>

class QLabel;

namespace widgets {

// A titled run of ribbon buttons and stacks, opened by a thin vertical line at its start edge. A compact
// ribbon drops the title. Takes the children over.
class RibbonGroup : public QWidget {
    Q_OBJECT
public:
    RibbonGroup(const QString& title, const QList<QWidget*>& children, bool compact, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return m_title; } // none in a compact ribbon
    QList<QWidget*> items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title = nullptr;
    QList<QWidget*> m_items;
};

} // namespace widgets
