#pragma once

#include <QWidget>

namespace widgets {

// Holds a page over the whole of its window (a page opened from another, with its own way back) and keeps it
// sized with the window. The page goes into its layout.
class PageOverlay : public QWidget {
    Q_OBJECT
public:
    PageOverlay(QWidget* window, const QString& objectName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace widgets
