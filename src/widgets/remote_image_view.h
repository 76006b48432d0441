#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace widgets {

class ProgressRing;

// A picture from a hosted address: a progress ring while it loads, then the picture fitted (whole picture,
// aspect kept) or cropped to fill the view, with rounded corners; when it cannot be loaded, a red
// broken-image icon or the given error text. Loading starts when the view is first shown.
class RemoteImageView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { contain, cover };
    enum class State { loading, loaded, failed };

    RemoteImageView(const QString& address, Fit fit, QWidget* parent = nullptr);

    void setCornerRadius(int radius) { m_radius = radius; }
    // Shown in red instead of the broken-image icon.
    void setErrorText(const QString& text) { m_errorText = text; }
    void setRingColor(const QColor& color);
    // Width-bound pictures take the height their aspect asks for, up to maxHeight.
    void setHeightForWidthMode(int maxHeight) { m_heightForWidthMax = maxHeight; updateGeometry(); }

    QString address() const { return m_address; }
    State state() const { return m_state; }
    QPixmap pixmap() const { return m_pixmap; }

    bool hasHeightForWidth() const override { return m_heightForWidthMax > 0; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void stateChanged(State state);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void setState(State state);

    QString m_address;
    Fit m_fit;
    State m_state = State::loading;
    bool m_started = false;
    int m_radius = 6;
    int m_heightForWidthMax = 0;
    QString m_errorText;
    QPixmap m_pixmap;
    ProgressRing* m_ring;
};

} // namespace widgets
