/*
 * Nests the card in a page that fills the scroll area, which centres it while there is room.
 */
#include "widgets/centred_card.h"

#include <QFrame>
#include <QGridLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

QWidget* placeCentredCard(QWidget* owner, QWidget* card)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->addWidget(card, 0, 0, Qt::AlignCenter);
    auto* scroll = new QScrollArea(owner);
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The owner must not have a layout yet, as a widget takes only one.
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    return page;
}

} // namespace widgets
