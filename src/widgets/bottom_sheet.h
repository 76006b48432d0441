#pragma once

#include <QDialog>
#include <optional>
#include <utility>

class QRegion;
class QSize;
class QVBoxLayout;

namespace widgets {

// The shape of a window whose top corners curve: a window of its own has no see-through corners without a
// compositing window manager (they show black), so its shape itself leaves them out. Follows its resizes.
void keepRoundedTop(QWidget* window, int radius);
QRegion roundedTopShape(const QSize& size, int radius);

// A modal sheet that rises from the bottom edge of the window it is opened from: curved top corners, a small
// grab bar, and a body for the caller's content. It takes the height its content asks for, at most the given
// share of the window's height; a sheet with two drag fractions opens at the first, fills exactly that share,
// and dragging its grab bar moves it to the nearer of the two when released.
//
//     widgets::BottomSheet sheet(this, 0.9);
//     sheet.body()->addWidget(content);
//     sheet.exec();
class BottomSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 760;
    static constexpr int kCornerRadius = 16;

    explicit BottomSheet(QWidget* parent, double heightFraction = 0.9);

    // The sheet's content goes here.
    QVBoxLayout* body() const { return m_body; }
    QWidget* grabBar() const { return m_grab; }

    double heightFraction() const { return m_fraction; }
    void setHeightFraction(double fraction);
    // Lets the grab bar drag the sheet between two shares of the window's height; it opens at `low`.
    void setDragFractions(double low, double high);
    std::optional<std::pair<double, double>> dragFractions() const { return m_drag; }
    // Takes its whole share of the window's height whatever its content asks for (a list that scrolls).
    void setFillsShare(bool fills);

    // Where the sheet goes in the window it belongs to, in global coordinates, for a content height.
    static QRect placement(const QRect& window, int contentHeight, double fraction, bool fill);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void place();
    QRect windowRect() const;

    QWidget* m_grab;
    QVBoxLayout* m_body;
    double m_fraction;
    std::optional<std::pair<double, double>> m_drag;
    bool m_fills = false;
    std::optional<int> m_dragStartY;
    int m_dragStartHeight = 0;
    bool m_placing = false;
};

} // namespace widgets
