#pragma once
// The drawing area of a block that takes handwriting: a toolbar (pen width, undo, clear) over a white pad
// that follows one pointer (mouse, pen or finger). Strokes are reported after every stroke as fractions of
// the area, so a drawing keeps its place whatever the tile's size, and can be rendered as a PNG.

#include "models/visit.h"
#include "services/visits/handwriting_picture.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QWidget>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace widgets {

// One point of the pad in logical pixels of the drawing area.
using PadPoint = services::InkPoint;

class HandwritingPad;

class HandwritingCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExportWidth = 1000;
    static constexpr int kExportHeight = 600;
    // QImage's PNG quality: 80 is zlib level 1, the fastest that still compresses.
    static constexpr int kExportPngQuality = 80;
    static constexpr int kCompactBelow = 450;
    static constexpr QRgb kInk = services::kHandwritingInk;

    // The toolbar's texts, in the interface language.
    struct Labels {
        QString pen;
        QString undo;
        QString clear;
    };

    HandwritingCanvas(QList<models::HandwritingPoint> initialPoints, Labels labels, QWidget* parent = nullptr);
    ~HandwritingCanvas() override;

    QList<models::HandwritingPoint> exportPoints() const;
    // The PNG of the drawing; none when the pad holds no points.
    std::optional<QByteArray> exportImage() const;
    void clear();
    QList<PadPoint> rawPoints() const;
    bool isEmpty() const;
    double penWidth() const { return m_penWidth; }
    void setPenWidth(int width);
    int undoDepth() const;
    bool isCompact() const { return m_compact; }
    HandwritingPad* pad() const { return m_pad; }
    QSlider* slider() const { return m_slider; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* clearButton() const { return m_clear; }
    void undo();

    // What the pad's points refer to (none until laid out).
    std::optional<QSizeF> measuredSize() const { return m_measured; }

signals:
    void changed(const QList<models::HandwritingPoint>& points);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void emitChange();
    void syncCanvasSize(const QSizeF& size);
    void applyPendingSize();
    void setCompact(bool compact);

    QList<models::HandwritingPoint> m_initial;
    double m_penWidth = 2;
    std::optional<QSizeF> m_measured;
    std::optional<QSizeF> m_pending;
    bool m_seeded = false;
    bool m_compact = false;
    QLabel* m_penLabel;
    QSlider* m_slider;
    QToolButton* m_undo;
    QToolButton* m_clear;
    HandwritingPad* m_pad;
    friend class HandwritingPad;
};

// The pad itself: records the points of one pointer at a time and keeps an undo history.
class HandwritingPad : public QWidget {
    Q_OBJECT
public:
    explicit HandwritingPad(QWidget* parent = nullptr);

    const QList<PadPoint>& points() const { return m_points; }
    // A fresh pad state holding these points; they are the first entry of the undo history.
    void reset(const QList<PadPoint>& points);
    void clearAll();
    void undo();
    int historySize() const { return int(m_history.size()); }
    void setPenWidth(double width);
    // Paints the strokes into a painter at the given scale and offset.
    void paintStrokes(QPainter& painter, double penWidth, const QPointF& offset, double scale) const;

signals:
    void strokeEnded();
    void sized(const QSizeF& size);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void press(const QPointF& at, double pressure);
    void moveTo(const QPointF& at, double pressure);
    void lift(const QPointF& at, double pressure);
    void record(const QPointF& at, bool move, double pressure);
    bool inside(const QPointF& at) const;

    QList<PadPoint> m_points;
    QList<QList<PadPoint>> m_history;
    double m_penWidth = 2;
    // The pointer being followed: its kind and id; others are ignored until it lifts.
    std::optional<std::pair<int, int>> m_pointer;
    bool m_brokeOut = false; // a point fell outside: the next recorded one begins a stroke
};

} // namespace widgets
