/*
 * Holds two fields in one box layout and turns its direction on resize, by the new width alone: at
 * 479 they stand one under the other, at 480 side by side.
 */
#include "widgets/field_pair.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace widgets {

FieldPair::FieldPair(QWidget* first, QWidget* second, QWidget* parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::TopToBottom, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    for (QWidget* field : {first, second}) {
        field->setMinimumWidth(60); // so that the pair may narrow below its switching width
        m_layout->addWidget(field, 1);
    }
}

bool FieldPair::sideBySide() const
{
    return m_layout->direction() == QBoxLayout::LeftToRight;
}

void FieldPair::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QBoxLayout::Direction wanted =
        event->size().width() >= kSideBySideFrom ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // A resize that stays on one side of the limit leaves the layout alone.
    if (m_layout->direction() != wanted)
        m_layout->setDirection(wanted);
}

} // namespace widgets
