#pragma once

#include <QColor>
#include <QScrollArea>
#include <optional>

class QToolButton;

namespace widgets {

// What of an item of a strip's row is drawn: a label's text, a button whole; none for the widgets that hold
// them. The strip hides an item whose drawn part an edge cuts, and the layout audit looks for such items.
std::optional<QRect> drawnPartOf(const QWidget* item);

// Holds a ribbon or tab strip wider than the window: it can be dragged sideways, and a plain vertical wheel
// moves it sideways (wheel down towards the end). Wheel events with a horizontal part keep the usual
// handling. When the row is cut, an arrow button stands at each end ("ribbonMoreAtStart", "ribbonMoreAtEnd")
// beside the row, never over it: a click on one moves the row most of a view towards that end and does
// nothing else. The offset a person chose stays while the content is replaced or the strip is resized for a
// moment (the row made again on an edit). An item of the row half in sight at an edge (a button, a label's text)
// is not shown at all: half a label reads as another word, and half a button takes clicks for a command that
// is not seen whole.
class RibbonScroller : public QScrollArea {
    Q_OBJECT
public:
    explicit RibbonScroller(QWidget* content = nullptr, QWidget* parent = nullptr);
    ~RibbonScroller() override;

    // Puts new content in place of the old, keeping the offset (clamped to the new extent).
    void setContent(QWidget* content);
    // Gives the focus back to a button of the row made again, leaving the row where it was scrolled to.
    void giveFocusInPlace(QWidget* button);
    // The colour behind the row, which the arrows stand on, and the arrows' colour (a light row by default).
    void setEdgeColours(const QColor& ground, const QColor& mark);
    QColor edgeColour() const { return m_edgeColour; }
    QColor edgeMarkColour() const { return m_edgeMarkColour; }

    QToolButton* startArrow() const { return m_startArrow; }
    QToolButton* endArrow() const { return m_endArrow; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kArrowWidth = 24;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void bringIntoSight(QWidget* focused);
    void placeArrows();
    void styleArrows();
    void step(int direction);
    void keepWanted(int minimum, int maximum);
    void hideHalfShown();

    QColor m_edgeColour;
    QColor m_edgeMarkColour;
    QToolButton* m_startArrow = nullptr;
    QToolButton* m_endArrow = nullptr;
    int m_wanted = 0; // the offset last chosen, by a person or by the code
    bool m_keeping = false; // the offset is being put back after the extent changed
    bool m_placing = false; // the arrows' room is being taken (which changes the extent and comes back)
    bool m_inPlace = false; // the focus is being given back: the offset stays
    QMetaObject::Connection m_focusFollowed;
};

} // namespace widgets
