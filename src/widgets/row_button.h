#pragma once

#include <QColor>
#include <QToolButton>

namespace widgets {

// A full-width button whose icon and label sit together at its start side: the left in left-to-right
// layouts, the right in right-to-left ones. The toolkit's own text-beside-icon button puts them at opposite
// edges once the layout runs right to left. Background, hover and text colour still come from the style
// sheet; a label that does not fit is cut with an ellipsis.
class RowButton : public QToolButton {
    Q_OBJECT
public:
    explicit RowButton(QWidget* parent = nullptr);

    void setStartPadding(int padding);
    // A short rounded bar at the end side marking the chosen row; an invalid colour hides it.
    void setEndMarker(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_startPadding = 12;
    QColor m_endMarker;
    static constexpr int kGap = 12;
};

} // namespace widgets
