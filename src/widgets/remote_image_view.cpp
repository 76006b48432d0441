/*
 * Shows one hosted picture and keeps its progress in a single state: loading until the fetch ends,
 * then loaded or failed. The first show event starts the fetch, a coroutine passes the bytes to a
 * callback, and the callback decodes them and calls setState, which brings the ring, the layout,
 * the painting and the listeners up to date together. The ring is a child widget, so paintEvent
 * draws nothing of its own while loading.
 */
#include "widgets/remote_image_view.h"
#include "branding/app_colors.h"

#include "services/media/remote_image.h"
#include "widgets/icon_provider.h"
#include "widgets/progress_ring.h"

#include <QCoroTask>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <functional>

namespace widgets {

namespace remote_image_detail {

// The view can be destroyed while the fetch is awaited, so it is held by a QPointer and tested
// before `done` runs. The address is taken by value because the coroutine goes on after its caller
// has returned.
QCoro::Task<void> fetchInto(QPointer<RemoteImageView> view, QString address,
                            std::function<void(RemoteImageView*, std::optional<QByteArray>)> done)
{
    std::optional<QByteArray> bytes = co_await services::RemoteImage::fetch(address);
    if (view)
        done(view, std::move(bytes));
}

} // namespace remote_image_detail

RemoteImageView::RemoteImageView(const QString& address, Fit fit, QWidget* parent)
    : QWidget(parent), m_address(address), m_fit(fit), m_ring(new ProgressRing(this, 20))
{
    setObjectName(QStringLiteral("remoteImage"));
    setMinimumSize(24, 24);
}

void RemoteImageView::setRingColor(const QColor& color)
{
    m_ring->setColor(color);
}

int RemoteImageView::heightForWidth(int width) const
{
    // Without a picture there is no aspect to follow, so the height is a provisional 100, or the
    // maximum where that is smaller.
    if (m_pixmap.isNull() || m_pixmap.width() <= 0)
        return std::min(100, m_heightForWidthMax);
    // Multiplies before dividing, as these are integers: a 400 × 300 picture at width 200 gives
    // 200 * 300 / 400 = 150.
    return std::min(m_heightForWidthMax, width * m_pixmap.height() / m_pixmap.width());
}

QSize RemoteImageView::sizeHint() const
{
    if (m_heightForWidthMax > 0)
        return {200, heightForWidth(200)};
    return {92, 92};
}

void RemoteImageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget is shown again after each hide; the flag keeps that from starting a second fetch,
    // also after a failed one.
    if (!m_started) {
        m_started = true;
        load();
    }
}

void RemoteImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The ring is in no layout, so it is centred by hand at each resize.
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
}

void RemoteImageView::load()
{
    m_ring->show();
    remote_image_detail::fetchInto(this, m_address, [](RemoteImageView* view, std::optional<QByteArray> bytes) {
        QPixmap pixmap;
        // Bytes that arrive but cannot be decoded as a picture count as a failure too.
        if (bytes && pixmap.loadFromData(*bytes)) {
            // Stored before setState, whose geometry update and signal lead others to read the
            // picture.
            view->m_pixmap = pixmap;
            view->setState(State::loaded);
        } else {
            view->setState(State::failed);
        }
    });
}

void RemoteImageView::setState(State state)
{
    m_state = state;
    m_ring->setVisible(state == State::loading);
    updateGeometry();
    update();
    emit stateChanged(state);
}

void RemoteImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_state == State::failed) {
        const QColor red = AppColors::errorInk;
        if (!m_errorText.isEmpty()) {
            painter.setPen(red);
            painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_errorText);
        } else {
            const int side = std::min(28, std::min(width(), height()));
            IconProvider::paint(&painter, QRect((width() - side) / 2, (height() - side) / 2, side, side),
                                QStringLiteral("broken_image"), red);
        }
        return;
    }
    if (m_state != State::loaded || m_pixmap.isNull())
        return;
    // For a 400 × 200 picture in a 100 × 100 view, contain gives 100 × 50 and cover gives 200 ×
    // 100.
    QSize scaled = m_pixmap.size().scaled(size(), m_fit == Fit::contain ? Qt::KeepAspectRatio
                                                                        : Qt::KeepAspectRatioByExpanding);
    // With cover the offset can be negative, (100 - 200) / 2 = -50 in that example, so both sides
    // lose the same amount.
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    QPainterPath clip;
    // The corners are rounded on what is seen: the view's edge for cover, the picture's own edge
    // for contain.
    const QRectF visible = m_fit == Fit::cover ? QRectF(rect()) : QRectF(target);
    clip.addRoundedRect(visible, m_radius, m_radius);
    painter.setClipPath(clip);
    painter.drawPixmap(target, m_pixmap);
}

} // namespace widgets
