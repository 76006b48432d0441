/*
 * Shows a list of pictures one page at a time in a modal dialog, with zooming, panning and swiping
 * on each page. ZoomableImagePage keeps its zoom and pan in one transform, which the mouse
 * handlers change and paintEvent applies to the fitted picture. It reports to ImageViewerDialog by
 * signals: zoomChanged keeps the dialog's own zoom flag current, and swiped asks for a
 * neighbouring page. Buttons, arrow keys and swipes go through step, which checks the range, to
 * showIndex, which resets the zoom and brings the title, counter and buttons in line.
 */
#include "widgets/patients/image_viewer_dialog.h"

#include "l10n/app_strings.h"
#include "widgets/icon_provider.h"
#include "widgets/remote_image_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace widgets {

ZoomableImagePage::ZoomableImagePage(const QString& address, const l10n::AppStrings& strings, QWidget* parent)
    : QWidget(parent), m_image(new RemoteImageView(address, RemoteImageView::Fit::contain, this))
{
    m_image->setErrorText(strings.error());
    m_image->setRingColor(Qt::white);
    // The view loads and reports; once there is a picture this page paints it with its own zoom.
    connect(m_image, &RemoteImageView::stateChanged, this, [this](RemoteImageView::State state) {
        // A child widget is drawn over its parent, so the view must hide once loaded or it would
        // cover the zoomed picture painted here.
        m_image->setVisible(state != RemoteImageView::State::loaded);
        update();
    });
}

// The view is in no layout, so it is sized by hand to fill the page.
void ZoomableImagePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_image->setGeometry(rect());
}

// The picture's place at zoom 1: as large as fits, centred, in page coordinates. A 2000x1000
// picture on an 800x600 page gives 800x400 at (0, 100). Small pictures are enlarged too, and a
// null pixmap gives an empty rectangle.
QRectF ZoomableImagePage::fittedRect() const
{
    const QPixmap pixmap = m_image->pixmap();
    if (pixmap.isNull())
        return {};
    const QSizeF scaled = QSizeF(pixmap.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
}

void ZoomableImagePage::paintEvent(QPaintEvent*)
{
    if (m_image->state() != RemoteImageView::State::loaded)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The transform works on page coordinates, so the fitted rectangle is drawn unchanged and the
    // zoom and pan come on top of it.
    painter.setTransform(m_transform);
    painter.drawPixmap(fittedRect(), m_image->pixmap(), QRectF(m_image->pixmap().rect()));
}

// Signals only a real change, so resetting a page that is not zoomed tells the dialog nothing.
void ZoomableImagePage::setZoomed(bool zoomed)
{
    if (m_zoomed == zoomed)
        return;
    m_zoomed = zoomed;
    emit zoomChanged(zoomed);
}

// QTransform applies the last added step first: move the point to the origin, scale, move back.
// With a click at (100, 50), the spot at (140, 50) goes to (40, 0), then (100, 0), then (200, 50),
// while (100, 50) itself does not move.
void ZoomableImagePage::toggleZoomAt(const QPointF& point)
{
    if (m_zoomed) {
        resetZoom();
        return;
    }
    // The point under the pointer stays where it is.
    m_transform = QTransform::fromTranslate(point.x(), point.y()).scale(2.5, 2.5).translate(-point.x(), -point.y());
    update();
    setZoomed(true);
}

// Clears the pan along with the zoom, as both live in the one transform; the picture is centred
// again.
void ZoomableImagePage::resetZoom()
{
    m_transform = QTransform();
    update();
    setZoomed(false);
}

// Qt sends this in place of the second press. m_dragging therefore stays false, and the release
// that follows can neither pan nor count as a swipe.
void ZoomableImagePage::mouseDoubleClickEvent(QMouseEvent* event)
{
    toggleZoomAt(event->position());
}

void ZoomableImagePage::mousePressEvent(QMouseEvent* event)
{
    // Two positions are kept: m_pressAt stays put for the swipe distance, while m_lastDrag follows
    // the pointer for panning.
    m_pressAt = event->position();
    m_lastDrag = event->position();
    m_dragging = true;
}

void ZoomableImagePage::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !m_zoomed)
        return;
    const QPointF delta = event->position() - m_lastDrag;
    m_lastDrag = event->position();
    // Multiplied on the right, the move is applied after the scaling, so a drag of 10 pixels
    // shifts the picture 10 pixels at any zoom.
    m_transform = m_transform * QTransform::fromTranslate(delta.x(), delta.y());
    update();
}

void ZoomableImagePage::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    if (m_zoomed)
        return;
    const double dx = event->position().x() - m_pressAt.x();
    // Only the sideways distance from press to release counts. A drag of 80 pixels to the left
    // gives +1, the next page; exactly 60 does nothing.
    if (std::abs(dx) > 60)
        emit swiped(dx < 0 ? 1 : -1);
}

void ZoomableImagePage::wheelEvent(QWheelEvent* event)
{
    if (!m_zoomed)
        return;
    const double factor = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
    // The new scale is limited first and the step worked out from it: from 4.6 the wheel would
    // reach 5.29, so it stops at 5 and the step is about 1.087 rather than 1.15.
    const double next = std::clamp(scale() * factor, 1.0, 5.0);
    const double applied = next / scale();
    const QPointF at = event->position();
    // Here the factors act from left to right: pointer to the origin, scale, and back, so the spot
    // under the pointer stays in place.
    m_transform = m_transform * QTransform::fromTranslate(-at.x(), -at.y()) * QTransform::fromScale(applied, applied)
        * QTransform::fromTranslate(at.x(), at.y());
    // Seven steps down from 2.5 end at 1. The small margin absorbs rounding, and the reset also
    // removes leftover panning, which would keep the whole picture off centre.
    if (scale() <= 1.01)
        resetZoom();
    update();
}

ImageViewerDialog::ImageViewerDialog(const QStringList& addresses, int startIndex, const Options& options,
                                     const l10n::AppStrings& strings, QWidget* parent)
    : QDialog(parent), m_addresses(addresses), m_options(options)
{
    setObjectName(QStringLiteral("imageViewer"));
    setModal(true);
    setStyleSheet(QStringLiteral("QDialog#imageViewer { background: black; border-radius: 12px; }"
                                 "QLabel { color: white; }"));
    // A parent window of 1200x800 gives a viewer of 1168x768; without a parent it takes 80 percent
    // of the primary screen.
    if (parent && parent->window())
        resize(parent->window()->size() - QSize(32, 32));
    else if (QScreen* screen = QApplication::primaryScreen())
        resize(screen->availableSize() * 0.8);
    // Pages run left to right in every language.
    setLayoutDirection(Qt::LeftToRight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    auto* top = new QHBoxLayout;
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("viewerTitle"));
    m_title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    m_counter = new QLabel(this);
    m_counter->setObjectName(QStringLiteral("viewerCounter"));
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("viewerClose"));
    close->setIcon(IconProvider::icon(QStringLiteral("close"), Qt::white, 30));
    close->setIconSize(QSize(30, 30));
    close->setToolTip(strings.close());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    top->addWidget(m_title, 1);
    top->addWidget(m_counter);
    top->addWidget(close);
    column->addLayout(top);

    auto* middle = new QHBoxLayout;
    const auto sideButton = [this](const QString& icon, const QString& tip, const QString& name) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(IconProvider::icon(icon, Qt::white, 28));
        b->setIconSize(QSize(28, 28));
        b->setToolTip(tip);
        b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,0.15); border-radius: 22px;"
                                        " min-width: 44px; min-height: 44px; }"
                                        "QToolButton:disabled { background: rgba(255,255,255,0.05); }"));
        return b;
    };
    m_previous = sideButton(QStringLiteral("chevron_left"), strings.previous(), QStringLiteral("viewerPrevious"));
    m_next = sideButton(QStringLiteral("chevron_right"), strings.next(), QStringLiteral("viewerNext"));
    connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_next, &QToolButton::clicked, this, [this] { step(1); });
    m_pages = new QStackedWidget(this);
    // Pages are added in the order of the addresses, so one index serves the stack, the addresses
    // and the titles.
    for (int i = 0; i < m_addresses.size(); ++i) {
        auto* page = new ZoomableImagePage(m_addresses.at(i), strings, m_pages);
        connect(page, &ZoomableImagePage::zoomChanged, this, [this, page](bool zoomed) {
            // Only the page shown speaks for the zoom, and only a real change counts.
            if (page == currentPage() && zoomed != m_zoomed)
                m_zoomed = zoomed;
        });
        connect(page, &ZoomableImagePage::swiped, this, [this](int delta) {
            // A second check on the dialog's own flag; the page does not send swipes while zoomed
            // either.
            if (!m_zoomed)
                step(delta);
        });
        m_pages->addWidget(page);
    }
    const bool several = m_addresses.size() > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    middle->addWidget(m_previous, 0, Qt::AlignVCenter);
    middle->addWidget(m_pages, 1);
    middle->addWidget(m_next, 0, Qt::AlignVCenter);
    column->addLayout(middle, 1);
    if (m_options.swipeHint && several) {
        auto* hint = new QLabel(strings.swipeForMore() + QStringLiteral(" (") + QString::number(m_addresses.size())
                                    + QStringLiteral(")"),
                                this);
        hint->setObjectName(QStringLiteral("viewerSwipeHint"));
        hint->setStyleSheet(QStringLiteral("background: rgba(0,0,0,0.6); border-radius: 20px; padding: 8px 16px;"));
        column->addWidget(hint, 0, Qt::AlignHCenter);
        column->addSpacing(20);
    }
    // A start of 9 with 5 pictures becomes 4. The inner max keeps the upper bound at 0 for an
    // empty list, as std::clamp must not get a bound below the lower one. This comes last because
    // showIndex writes to the labels, buttons and pages made above.
    showIndex(std::clamp(startIndex, 0, std::max(0, int(m_addresses.size()) - 1)));
    setFocusPolicy(Qt::StrongFocus);
    // The dialog takes the focus itself so that the arrow keys reach keyPressEvent.
    setFocus();
}

// Null when there are no pictures, since the stack then has no current widget.
ZoomableImagePage* ImageViewerDialog::currentPage() const
{
    return qobject_cast<ZoomableImagePage*>(m_pages->currentWidget());
}

// Does not wrap round: on the last of 5 pages, +1 gives 5 and is ignored. The zoom is not checked
// here, so the buttons and arrow keys also leave a zoomed page.
void ImageViewerDialog::step(int delta)
{
    const int target = m_index + delta;
    if (target < 0 || target >= m_addresses.size())
        return;
    showIndex(target);
}

void ImageViewerDialog::showIndex(int index)
{
    if (m_addresses.isEmpty())
        return;
    // Reset before the switch, while the old page is still the current one and its zoomChanged is
    // heard. Coming back to it later shows the whole picture.
    if (ZoomableImagePage* old = currentPage())
        old->resetZoom();
    m_index = index;
    m_zoomed = false;
    m_pages->setCurrentIndex(index);
    // value() answers an empty string past the end, so a titles list shorter than the pictures
    // falls back to the common title.
    const QString title = m_options.titles.value(index);
    m_title->setText(title.isEmpty() ? m_options.fallbackTitle : title);
    const bool several = m_addresses.size() > 1;
    m_counter->setVisible(several);
    m_counter->setText(QString::number(index + 1) + QStringLiteral(" / ") + QString::number(m_addresses.size()));
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(index + 1 < m_addresses.size());
}

void ImageViewerDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left) {
        step(-1);
        return;
    }
    if (event->key() == Qt::Key_Right) {
        step(1);
        return;
    }
    // Other keys keep their dialog meaning, such as Escape to close.
    QDialog::keyPressEvent(event);
}

} // namespace widgets
