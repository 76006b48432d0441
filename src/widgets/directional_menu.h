#pragma once

#include <QMenu>

namespace widgets {

// A menu whose items stand the way its own layout direction reads. The application stays left to right and
// each screen turns itself over; the style-sheet layer paints menu items with a painter that keeps the
// application's direction, so a right-to-left menu would show its icons at the right and its labels at the far
// left edge.
class DirectionalMenu : public QMenu {
    Q_OBJECT
public:
    explicit DirectionalMenu(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace widgets
