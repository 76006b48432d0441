#pragma once

#include <QPointer>
#include <QPushButton>

class QStylePainter;

namespace widgets {

class ProgressRing;

// A themed push button that shows a progress ring in place of its label while its action runs, and cannot be
// pressed then. It keeps its size, so the layout does not move when it turns busy.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    explicit BusyButton(const QString& text = QString(), QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRing();
    void paintRightToLeftLabel(QStylePainter& painter, const QString& label, const QSize& iconSize);

    ProgressRing* m_ring;
    bool m_busy = false;
    bool m_enabledBeforeBusy = true;
    bool m_focusedBeforeBusy = false;
    QPointer<QWidget> m_focusWhileBusy;
};

} // namespace widgets
