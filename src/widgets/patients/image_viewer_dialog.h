#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTransform>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

class RemoteImageView;

// One picture that a double click zooms (2.5 times around the clicked point) and a second double click
// returns to the whole picture; while zoomed the wheel scales between 1 and 5 times and dragging pans.
// Ending at 1.01 times or less leaves the zoom.
class ZoomableImagePage : public QWidget {
    Q_OBJECT
public:
    ZoomableImagePage(const QString& address, const l10n::AppStrings& strings, QWidget* parent = nullptr);

    bool isZoomed() const { return m_zoomed; }
    double scale() const { return m_transform.m11(); }
    RemoteImageView* image() const { return m_image; }
    void toggleZoomAt(const QPointF& point);
    void resetZoom();

signals:
    void zoomChanged(bool zoomed);
    // A sideways drag of the whole picture: +1 to the next page, -1 to the previous one.
    void swiped(int step);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setZoomed(bool zoomed);
    QRectF fittedRect() const;

    RemoteImageView* m_image; // loads the picture and shows the ring or the error until it is there
    QTransform m_transform;
    bool m_zoomed = false;
    QPointF m_pressAt;
    QPointF m_lastDrag;
    bool m_dragging = false;
};

// Pictures over the whole window, one page at a time, in the order given, left to right whatever the text
// direction: a title row (title, "2 / 5" counter, close), previous and next buttons at the sides and the
// arrow keys. While the page shown is zoomed, dragging does not change the page.
class ImageViewerDialog : public QDialog {
    Q_OBJECT
public:
    struct Options {
        QStringList titles; // one a picture; an empty one shows fallbackTitle
        QString fallbackTitle;
        bool swipeHint = false; // the "swipe to see more (n)" label of the result gallery
    };

    ImageViewerDialog(const QStringList& addresses, int startIndex, const Options& options,
                      const l10n::AppStrings& strings, QWidget* parent = nullptr);

    int index() const { return m_index; }
    int count() const { return int(m_addresses.size()); }
    bool pageZoomed() const { return m_zoomed; }
    QLabel* counterLabel() const { return m_counter; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    ZoomableImagePage* currentPage() const;

    // One page along (+1 or -1); nothing past either end.
    void step(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showIndex(int index);

    QStringList m_addresses;
    Options m_options;
    int m_index = 0;
    bool m_zoomed = false;
    QLabel* m_title;
    QLabel* m_counter;
    QToolButton* m_previous;
    QToolButton* m_next;
    QStackedWidget* m_pages;
};

} // namespace widgets
