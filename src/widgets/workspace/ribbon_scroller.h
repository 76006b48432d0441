#pragma once

#include <QColor>
#include <QScrollArea>

namespace widgets {

class RibbonEdgeCue;

// Holds a ribbon or tab strip wider than the window: it can be dragged sideways, and a plain vertical wheel
// moves it sideways (wheel down towards the end). Wheel events with a horizontal part keep the usual
// handling. The scroll position stays while the content is replaced. A cut edge past which the row goes on
// fades out under a small chevron ("ribbonMoreAtStart", "ribbonMoreAtEnd"); the cues take no input.
class RibbonScroller : public QScrollArea {
    Q_OBJECT
public:
    explicit RibbonScroller(QWidget* content = nullptr, QWidget* parent = nullptr);

    // Puts new content in place of the old, keeping the offset (clamped to the new extent).
    void setContent(QWidget* content);
    // The colour behind the row, which the cues fade into, and the chevrons' colour (a light row by default).
    void setEdgeColours(const QColor& ground, const QColor& mark);
    QColor edgeColour() const { return m_edgeColour; }
    QColor edgeMarkColour() const { return m_edgeMarkColour; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kCueWidth = 40;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeCues();

    QColor m_edgeColour;
    QColor m_edgeMarkColour;
    RibbonEdgeCue* m_startCue = nullptr;
    RibbonEdgeCue* m_endCue = nullptr;
};

} // namespace widgets
