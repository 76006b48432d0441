#pragma once

#include <QColor>
#include <QToolButton>

class QPainter;
class QStylePainter;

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
    // A label that does not fit in one line goes on to a second one (the button grows to hold it) instead of
    // being cut: for a row whose words must all show, at the largest text size too.
    void setWrapsLabel(bool wraps);
    // Less room above and below the label: for a column of rows that must all show on a short screen.
    void setCompact(bool compact);
    // The height the button takes with its usual room round the label, compact or not.
    int usualHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

    // Where the icon and the label sit, mirrored in right-to-left layouts; an icon-only button centres its icon.
    QRect iconArea() const;
    QRect labelArea() const;
    // The label in one line at the start side, cut with an ellipsis when it does not fit.
    void paintLabel(QPainter& painter, const QColor& color, const QFont& font) const;
    // The frame and background as the style draws them (hover, press), without icon or label.
    void paintFrame(QStylePainter& painter) const;

private:
    int labelRoom(int buttonWidth) const;
    int verticalRoom() const;
    bool wrapsAt(int buttonWidth) const;

    int m_startPadding = 12;
    bool m_wraps = false;
    bool m_compact = false;
    static constexpr int kGap = 12;
};

} // namespace widgets
