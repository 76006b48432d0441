/*
 * Records ink from one pointer at a time, shows it on a white pad and hands it on as fractional
 * points or a PNG. The pad holds points in logical pixels with a history of whole drawings. The
 * canvas converts between those pixels and fractions using the last measured size, so stored
 * points reach the pad only after its first valid resize has been handled on the event loop.
 * Strokes, undo and clear end in the changed signal, while a resize or a new pen width redraws
 * without emitting it.
 */
#include "widgets/visit_editor/handwriting_canvas.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"

#include <QBuffer>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSlider>
#include <QTabletEvent>
#include <QTimer>
#include <QToolButton>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace handwriting_detail {

const QColor kPrimary(0x0D, 0x47, 0xA1);
const QColor kRed(0x9C, 0x1C, 0x1C);

// The first half of the pair in m_pointer. Ids are unique only within one kind, so a mouse with id
// 0 and a finger with id 0 must stay distinct.
enum PointerKind { mouse = 0, tablet = 1, touch = 2 };

} // namespace handwriting_detail

// ---- pad ------------------------------------------------------------------------------------------------

HandwritingPad::HandwritingPad(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("handwritingPad"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt skips erasing the background for this widget, so paintEvent must cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Restarts the undo history with the given points as its single entry. An empty list leaves the
// history empty, so undoDepth is then 0.
void HandwritingPad::reset(const QList<PadPoint>& points)
{
    m_points = points;
    m_history.clear();
    if (!points.isEmpty())
        m_history << points;
    update();
}

// Drops the history along with the points, so a following undo finds nothing to bring back.
void HandwritingPad::clearAll()
{
    m_points.clear();
    m_history.clear();
    update();
}

// The last history entry is the drawing as it stands, so it is removed and the one before it
// shown. With entries A, AB and ABC an undo leaves AB on the pad; undoing the only entry leaves
// the pad empty.
void HandwritingPad::undo()
{
    if (!m_history.isEmpty())
        m_history.removeLast();
    m_points = m_history.isEmpty() ? QList<PadPoint>() : m_history.last();
    update();
}

void HandwritingPad::setPenWidth(double width)
{
    m_penWidth = width;
    update();
}

// The borders count as outside: on a pad 40 wide, x must lie strictly between 0 and 40.
bool HandwritingPad::inside(const QPointF& at) const
{
    return at.x() > 0 && at.y() > 0 && at.x() < width() && at.y() < height();
}

// Points outside the pad are dropped but remembered through m_brokeOut, and the next point inside
// is stored with move false. A line that leaves on the right and returns at the top therefore
// becomes two strokes, not one joined by a straight cut across the pad.
void HandwritingPad::record(const QPointF& at, bool move, double pressure)
{
    Q_UNUSED(pressure); // every point is drawn at full pressure
    if (!inside(at)) {
        m_brokeOut = true;
        return;
    }
    m_points << PadPoint { at, move && !m_brokeOut, 1.0 };
    m_brokeOut = false;
    update();
}

// A break left over from earlier input is cleared first. If the press itself falls outside, record
// sets the flag again and the first move inside begins the stroke.
void HandwritingPad::press(const QPointF& at, double pressure)
{
    m_brokeOut = false;
    record(at, false, pressure);
}

void HandwritingPad::moveTo(const QPointF& at, double pressure)
{
    record(at, true, pressure);
}

// The release point is stored with move false, so it is not joined to the point before it. The
// history gets a full copy of the points even when the release fell outside and added none.
void HandwritingPad::lift(const QPointF& at, double pressure)
{
    record(at, false, pressure);
    m_brokeOut = false;
    m_history << m_points;
    emit strokeEnded();
}

// Routes the three kinds of input to press, moveTo and lift. The pointer that presses while
// m_pointer is empty owns the pad until it lifts; events of others are consumed without effect.
// Everything else goes to QWidget::event, which is what reaches paintEvent and resizeEvent.
bool HandwritingPad::event(QEvent* e)
{
    using namespace handwriting_detail;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Pen and finger arrive on their own; the mouse events made from them are not a second pointer.
        if (me->source() != Qt::MouseEventNotSynthesized)
            return true;
        const QPointF at = me->position();
        if (e->type() == QEvent::MouseButtonPress) {
            if (m_pointer || me->button() != Qt::LeftButton)
                return true;
            m_pointer = std::pair(int(mouse), 0);
            press(at, 1);
        } else if (e->type() == QEvent::MouseMove) {
            if (m_pointer == std::pair(int(mouse), 0))
                moveTo(at, 1);
        } else if (m_pointer == std::pair(int(mouse), 0) && me->button() == Qt::LeftButton) {
            // The pointer is released before lift, because lift emits strokeEnded and its
            // listeners should find the pad free for the next stroke.
            m_pointer.reset();
            lift(at, 1);
        }
        return true;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
        auto* te = static_cast<QTabletEvent*>(e);
        // An accepted tablet event keeps Qt from sending a mouse event in its place.
        te->accept();
        const QPointF at = te->position();
        // The pen's unique id tells two pens apart; without a pointing device the id is 0.
        const std::pair<int, int> me(
            int(tablet), int(te->pointingDevice() ? te->pointingDevice()->uniqueId().numericId() : 0));
        if (e->type() == QEvent::TabletPress) {
            if (m_pointer)
                return true;
            m_pointer = me;
            press(at, te->pressure());
        } else if (e->type() == QEvent::TabletMove) {
            if (m_pointer == me)
                moveTo(at, te->pressure());
        } else if (m_pointer == me) {
            m_pointer.reset();
            lift(at, te->pressure());
        }
        return true;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* te = static_cast<QTouchEvent*>(e);
        // A widget that does not accept TouchBegin gets no updates for that touch sequence.
        te->accept();
        // One touch event carries several fingers. The first pressed one is followed and the rest
        // are skipped by id; a cancelled touch ends its stroke like a release.
        for (const QEventPoint& point : te->points()) {
            const std::pair<int, int> me(int(touch), point.id());
            if (point.state() == QEventPoint::Pressed) {
                if (!m_pointer) {
                    m_pointer = me;
                    press(point.position(), 1);
                }
            } else if (m_pointer == me) {
                if (point.state() == QEventPoint::Released || e->type() == QEvent::TouchCancel) {
                    m_pointer.reset();
                    lift(point.position(), 1);
                } else if (point.state() == QEventPoint::Updated) {
                    moveTo(point.position(), 1);
                }
            }
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::event(e);
}

// Used for both the screen and the exported picture, so the two draw the same points by the same
// routine.
void HandwritingPad::paintStrokes(QPainter& painter, double penWidth, const QPointF& offset, double scale) const
{
    services::paintInk(painter, m_points, penWidth, offset, scale);
}

void HandwritingPad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    paintStrokes(painter, m_penWidth, QPointF(), 1.0);
}

void HandwritingPad::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    emit sized(QSizeF(size()));
}

// ---- canvas ---------------------------------------------------------------------------------------------

HandwritingCanvas::HandwritingCanvas(QList<models::HandwritingPoint> initialPoints, Labels labels, QWidget* parent)
    : QWidget(parent)
    , m_initial(std::move(initialPoints))
{
    setObjectName(QStringLiteral("handwritingCanvas"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("handwritingToolbar"));
    toolbar->setStyleSheet(QStringLiteral("#handwritingToolbar { border-bottom: 1px solid #DDDDDD; }"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 4, 8, 4);
    m_penLabel = new QLabel(labels.pen, toolbar);
    m_penLabel->setObjectName(QStringLiteral("handwritingPen"));
    row->addWidget(m_penLabel);
    m_slider = new QSlider(Qt::Horizontal, toolbar);
    m_slider->setRange(1, 8);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(1);
    // Matches the initial m_penWidth of canvas and pad. It is set before valueChanged is
    // connected, so it does not run setPenWidth.
    m_slider->setValue(2);
    m_slider->setToolTip(QString::number(2));
    m_slider->setFixedWidth(100);
    row->addWidget(m_slider);
    row->addStretch(1);
    m_undo = new QToolButton(toolbar);
    m_undo->setObjectName(QStringLiteral("handwritingUndo"));
    m_undo->setIcon(IconProvider::icon(QStringLiteral("undo"), handwriting_detail::kPrimary, 20, layoutDirection()));
    m_undo->setText(labels.undo);
    m_undo->setToolTip(labels.undo);
    // A frame of their own replaces the theme's, so the focus ring is given here.
    const QString ring = QStringLiteral(" QToolButton:focus { border: 2px solid %1; border-radius: 4px; }")
                             .arg(AppColors::primary.name());
    m_undo->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; }").arg(AppColors::infoInk.name()) + ring);
    row->addWidget(m_undo);
    m_clear = new QToolButton(toolbar);
    m_clear->setObjectName(QStringLiteral("handwritingClear"));
    m_clear->setIcon(IconProvider::icon(QStringLiteral("delete"), handwriting_detail::kRed, 20));
    m_clear->setText(labels.clear);
    m_clear->setToolTip(labels.clear);
    m_clear->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; }").arg(AppColors::errorInk.name()) + ring);
    row->addWidget(m_clear);
    column->addWidget(toolbar);

    auto* frame = new QWidget(this);
    frame->setObjectName(QStringLiteral("handwritingArea"));
    frame->setStyleSheet(QStringLiteral("#handwritingArea { border: 1px solid #DDDDDD; background: white; }"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    m_pad = new HandwritingPad(frame);
    frameLayout->addWidget(m_pad);
    column->addWidget(frame, 1);
    // Needs the label, slider and both buttons to exist already, since it touches each of them.
    setCompact(false);

    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { setPenWidth(value); });
    connect(m_undo, &QToolButton::clicked, this, [this] { undo(); });
    connect(m_clear, &QToolButton::clicked, this, [this] { clear(); });
    connect(m_pad, &HandwritingPad::strokeEnded, this, [this] { emitChange(); });
    connect(m_pad, &HandwritingPad::sized, this, [this](const QSizeF& size) { syncCanvasSize(size); });
}

HandwritingCanvas::~HandwritingCanvas() = default;

void HandwritingCanvas::setCompact(bool compact)
{
    m_compact = compact;
    m_penLabel->setVisible(!compact);
    m_slider->setFixedWidth(compact ? 70 : 100);
    const Qt::ToolButtonStyle style = compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon;
    m_undo->setToolButtonStyle(style);
    m_clear->setToolButtonStyle(style);
}

// The layout is switched only when the width crosses kCompactBelow: 449 is compact, 450 is not.
void HandwritingCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool compact = width() < kCompactBelow;
    if (compact != m_compact)
        setCompact(compact);
}

void HandwritingCanvas::emitChange()
{
    emit changed(exportPoints());
}

// Until a size is measured there is nothing to divide by. The initial points are then returned
// while the pad is empty, so an export before layout still yields the stored drawing. Afterwards a
// point at x 200 on a pad 800 wide becomes 0.25; the clamp matters for stored points, which never
// pass the pad's inside check.
QList<models::HandwritingPoint> HandwritingCanvas::exportPoints() const
{
    if (!m_measured || m_measured->width() <= 0 || m_measured->height() <= 0)
        return m_pad->points().isEmpty() ? m_initial : QList<models::HandwritingPoint>();
    QList<models::HandwritingPoint> out;
    out.reserve(m_pad->points().size());
    for (const PadPoint& p : m_pad->points()) {
        out << models::HandwritingPoint { std::clamp(p.position.x() / m_measured->width(), 0.0, 1.0),
            std::clamp(p.position.y() / m_measured->height(), 0.0, 1.0), p.move, p.pressure };
    }
    return out;
}

std::optional<QByteArray> HandwritingCanvas::exportImage() const
{
    const QList<PadPoint>& points = m_pad->points();
    if (points.isEmpty())
        return std::nullopt;
    // QRectF::united ignores empty rectangles, so the box of the points is taken by hand.
    double left = points.first().position.x();
    double top = points.first().position.y();
    double right = left;
    double bottom = top;
    for (const PadPoint& p : points) {
        left = std::min(left, p.position.x());
        top = std::min(top, p.position.y());
        right = std::max(right, p.position.x());
        bottom = std::max(bottom, p.position.y());
    }
    // The pen width is added on every side so that ink at the outermost points is not cut off.
    const QRectF box(QPointF(left - m_penWidth, top - m_penWidth), QPointF(right + m_penWidth, bottom + m_penWidth));
    const double boxW = std::floor(box.width());
    const double boxH = std::floor(box.height());
    // A drawing larger than the picture is scaled down to fit, its proportions kept.
    const double scale = std::min({ 1.0, kExportWidth / std::max(1.0, boxW), kExportHeight / std::max(1.0, boxH) });
    // Centres the box in the picture. Points from (10, 10) to (110, 60) with pen width 2 give a
    // box of 104 by 54 starting at (8, 8); the scale is 1 and the offset is (440, 265).
    const QPointF offset(
        (kExportWidth - boxW * scale) / 2 - box.left() * scale, (kExportHeight - boxH * scale) / 2 - box.top() * scale);
    // Opaque: ink on white needs no alpha channel, and the picture encodes in a fraction of the time.
    QImage image(kExportWidth, kExportHeight, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it must be filled before painting.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        m_pad->paintStrokes(painter, m_penWidth, offset, scale);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Light compression: the image host's upload compresses the picture again, and the save waits for this.
    if (!image.save(&buffer, "PNG", kExportPngQuality))
        return std::nullopt;
    return bytes;
}

void HandwritingCanvas::clear()
{
    m_pad->clearAll();
    emitChange();
}

void HandwritingCanvas::undo()
{
    m_pad->undo();
    emitChange();
}

QList<PadPoint> HandwritingCanvas::rawPoints() const
{
    return m_pad->points();
}

bool HandwritingCanvas::isEmpty() const
{
    return m_pad->points().isEmpty();
}

int HandwritingCanvas::undoDepth() const
{
    return m_pad->historySize();
}

// Moving the slider calls this method again, and that inner call does the work; the outer one then
// finds the width unchanged and returns. A new width applies to the whole drawing and restarts the
// undo history from the current points.
void HandwritingCanvas::setPenWidth(int width)
{
    const int clamped = std::clamp(width, 1, 8);
    if (m_slider->value() != clamped)
        m_slider->setValue(clamped); // comes back here through valueChanged
    m_slider->setToolTip(QString::number(clamped));
    if (m_penWidth == clamped)
        return;
    m_penWidth = clamped;
    m_pad->setPenWidth(clamped);
    m_pad->reset(m_pad->points());
}

// Unusable sizes are ignored. The rest wait for the event loop, so several resizes in a row are
// handled once with the latest size; the timers left over find m_pending empty.
void HandwritingCanvas::syncCanvasSize(const QSizeF& size)
{
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 0 || size.height() <= 0)
        return;
    if (m_pending && *m_pending == size)
        return;
    if (m_measured && *m_measured == size && m_seeded)
        return;
    m_pending = size;
    QPointer<HandwritingCanvas> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->applyPendingSize();
    });
}

// The first size turns the initial fractions into pixels: 0.5 on a pad 800 wide becomes 400. Later
// sizes scale the pad's own points, so 400 becomes 200 when the width halves. m_measured must
// change only after that, as it is the size the old points refer to. The reset at the end leaves
// one undo entry.
void HandwritingCanvas::applyPendingSize()
{
    if (!m_pending)
        return;
    const QSizeF size = *m_pending;
    m_pending.reset();
    QList<PadPoint> kept;
    if (!m_seeded) {
        for (const models::HandwritingPoint& p : m_initial)
            kept << PadPoint { QPointF(p.x * size.width(), p.y * size.height()), p.move, p.p };
        m_seeded = true;
    } else if (m_measured && m_measured->width() > 0 && m_measured->height() > 0) {
        for (const PadPoint& p : m_pad->points()) {
            kept << PadPoint { QPointF(p.position.x() * size.width() / m_measured->width(),
                                   p.position.y() * size.height() / m_measured->height()),
                p.move, p.pressure };
        }
    } else {
        kept = m_pad->points();
    }
    m_measured = size;
    m_pad->reset(kept);
}

} // namespace widgets
