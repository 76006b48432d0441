#pragma once

#include <QScrollArea>

namespace widgets {

// Holds a ribbon or tab strip wider than the window: it can be dragged sideways, and a plain vertical wheel
// moves it sideways (wheel down towards the end). Wheel events with a horizontal part keep the usual
// handling. The scroll position stays while the content is replaced.
class RibbonScroller : public QScrollArea {
    Q_OBJECT
public:
    explicit RibbonScroller(QWidget* content = nullptr, QWidget* parent = nullptr);

    // Puts new content in place of the old, keeping the offset (clamped to the new extent).
    void setContent(QWidget* content);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace widgets
