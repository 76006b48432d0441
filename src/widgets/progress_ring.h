#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

namespace widgets {

// A small spinning ring for "busy": in buttons while their action runs, and wherever a wait is shown in place.
// It turns only while visible.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr, int diameter = 20);

    // An invalid colour (the default) draws in the palette's text colour.
    void setColor(const QColor& color);
    QColor color() const { return m_color; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    QColor m_color;
    QVariantAnimation* m_spin;
};

} // namespace widgets
