#pragma once

class QWidget;

namespace widgets {

// Fills owner with a frameless scroll area whose page holds card centred, so a card taller or wider than the
// window scrolls instead of being cut. Answers the page (the card's background), for styling.
QWidget* placeCentredCard(QWidget* owner, QWidget* card);

} // namespace widgets
