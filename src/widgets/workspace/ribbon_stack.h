#pragma once

#include <QList>
#include <QWidget>

namespace widgets {

// Two or three small ribbon buttons together: a column aligned to the start edge, or in a compact ribbon a
// row of their natural width. Takes the children over.
class RibbonStack : public QWidget {
    Q_OBJECT
public:
    RibbonStack(const QList<QWidget*>& children, bool compact, QWidget* parent = nullptr);

    bool isCompact() const { return m_compact; }
    QList<QWidget*> items() const { return m_items; }

private:
    bool m_compact;
    QList<QWidget*> m_items;
};

} // namespace widgets
