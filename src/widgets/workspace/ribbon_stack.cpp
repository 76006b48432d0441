/*
 * Lines the children up in one box layout whose direction, spacing and alignment all follow the
 * compact flag.
 */
#include "widgets/workspace/ribbon_stack.h"

#include <QBoxLayout>

namespace widgets {

RibbonStack::RibbonStack(const QList<QWidget*>& children, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_compact(compact)
    , m_items(children)
{
    auto* layout = new QBoxLayout(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(compact ? 2 : 0);
    for (QWidget* child : children)
        layout->addWidget(child, 0, compact ? Qt::AlignVCenter : Qt::AlignLeading);
    // Spare height goes below the last button, so the column stays packed at the top.
    if (!compact)
        layout->addStretch(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

} // namespace widgets
