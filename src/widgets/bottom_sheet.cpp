/*
 * Keeps a frameless dialog standing on the bottom edge of its owner's window. Showing it, moving
 * or resizing the owner, growing content and the setters lead to place(), which measures the
 * content, gets a rectangle from placement() and applies it. Grab bar events reach the sheet
 * through its event filter: a drag sets the geometry directly, and the release picks one of the
 * two shares and calls place() again. The curved top is a window mask, rebuilt at each resize.
 */
#include "widgets/bottom_sheet.h"

#include "branding/app_colors.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace widgets {

namespace bottom_sheet_detail {

// The pill at the top of the sheet that says it can be pulled.
class GrabBar : public QWidget {
public:
    explicit GrabBar(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("sheetGrabBar"));
        setFixedHeight(22);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(AppColors::withOpacity(AppColors::onSurface, 0.25));
        // Centred across the bar: at a width of 400 the pill starts at x = 180. Its 4 pixels of
        // height have 9 above and 9 below, which makes up the bar's 22.
        const QRectF pill(width() / 2.0 - 20, 9, 40, 4);
        painter.drawRoundedRect(pill, 2, 2);
    }
};

// Rebuilds the mask whenever the watched window is resized. It is a child of that window, so it is
// deleted along with it.
class RoundedTopKeeper : public QObject {
public:
    RoundedTopKeeper(QWidget* window, int radius) : QObject(window), m_radius(radius) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            auto* window = static_cast<QWidget*>(watched);
            window->setMask(roundedTopShape(window->size(), m_radius));
        }
        // The resize is only observed; the window still has to handle it.
        return false;
    }

private:
    int m_radius;
};

} // namespace bottom_sheet_detail

QRegion roundedTopShape(const QSize& size, int radius)
{
    const int w = size.width();
    const int h = size.height();
    // Held to half the width so the two corner circles cannot overlap, and to the height: a window
    // 10 wide and 100 high asked for 16 gets 5.
    const int r = std::min({radius, w / 2, h});
    if (r <= 0)
        return QRegion(0, 0, w, h);
    // Adds up the part below the curve, the strip between the corners and a circle in each corner.
    // For 100 by 50 with radius 16 the lower part starts at y = 16, the strip runs from x = 16 to
    // 84, and the circles start at x = 0 and 68.
    QRegion shape(0, r, w, h - r);
    shape += QRegion(r, 0, w - 2 * r, r);
    shape += QRegion(0, 0, 2 * r, 2 * r, QRegion::Ellipse);
    shape += QRegion(w - 2 * r, 0, 2 * r, 2 * r, QRegion::Ellipse);
    return shape;
}

void keepRoundedTop(QWidget* window, int radius)
{
    window->installEventFilter(new bottom_sheet_detail::RoundedTopKeeper(window, radius));
    // The filter acts on later resizes only, so the present size needs its mask now.
    window->setMask(roundedTopShape(window->size(), radius));
}

BottomSheet::BottomSheet(QWidget* parent, double heightFraction)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_grab(new bottom_sheet_detail::GrabBar(this)),
      m_body(new QVBoxLayout), m_fraction(heightFraction)
{
    setObjectName(QStringLiteral("bottomSheet"));
    setModal(true);
    keepRoundedTop(this, kCornerRadius);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_grab);
    m_body->setContentsMargins(20, 0, 20, 16);
    m_body->setSpacing(8);
    // The body layout was made without a parent; the column takes it over here and gives it all
    // the height the grab bar leaves.
    column->addLayout(m_body, 1);
    m_grab->installEventFilter(this);
    // Watches the top-level window and not the parent itself, because the sheet is placed against
    // that window's geometry.
    if (parent)
        parent->window()->installEventFilter(this);
}

void BottomSheet::setHeightFraction(double fraction)
{
    m_fraction = fraction;
    if (isVisible())
        place();
}

void BottomSheet::setDragFractions(double low, double high)
{
    // Puts swapped shares in order, since std::clamp in the drag needs the low bound first: (0.9,
    // 0.5) is stored as 0.5 and 0.9, and the sheet starts at 0.5.
    m_drag = std::pair{std::min(low, high), std::max(low, high)};
    m_fraction = m_drag->first;
    if (isVisible())
        place();
}

void BottomSheet::setFillsShare(bool fills)
{
    m_fills = fills;
    if (isVisible())
        place();
}

// For a window at (100, 50) of 1000 by 800, content 300 high and fraction 0.9, the limit is 720,
// so the sheet is 760 by 300 at (220, 550). With fill it is 720 high and starts at y = 130.
QRect BottomSheet::placement(const QRect& window, int contentHeight, double fraction, bool fill)
{
    const int most = int(std::lround(window.height() * fraction));
    const int height = fill ? most : std::min(contentHeight, most);
    const int width = std::min(window.width(), kMaximumWidth);
    const int x = window.x() + (window.width() - width) / 2;
    return QRect(x, window.y() + window.height() - height, width, height);
}

QRect BottomSheet::windowRect() const
{
    if (const QWidget* owner = parentWidget())
        return owner->window()->geometry();
    // Without a parent the primary screen's free area stands in for the window, and a fixed size
    // if there is no screen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

void BottomSheet::place()
{
    // Setting the geometry can raise events that lead back here; the flag turns such nested calls
    // away.
    if (m_placing)
        return;
    m_placing = true;
    const QRect window = windowRect();
    const int width = std::min(window.width(), kMaximumWidth);
    // Content that wraps (chips in lines) asks in its size hint for the height of its narrowest form; at the
    // sheet's own width it needs only its height for that width.
    int content = sizeHint().height();
    if (layout() && layout()->hasHeightForWidth())
        content = layout()->totalHeightForWidth(width);
    const QRect wanted = placement(window, content, m_fraction, m_drag.has_value() || m_fills);
    setGeometry(wanted);
    // Content whose minimum is taller than the share given to it makes the sheet taller than asked: it still
    // stands on the window's bottom edge instead of hanging below it.
    if (height() != wanted.height())
        move(wanted.x(), window.y() + window.height() - height());
    m_placing = false;
}

bool BottomSheet::event(QEvent* event)
{
    // Content that grows after a load makes the sheet taller, up to its share of the window.
    if (event->type() == QEvent::LayoutRequest && isVisible() && !m_drag && !m_dragStartY) {
        // Sheets with drag shares do not come here, as their height does not depend on their
        // content.
        const bool handled = QDialog::event(event);
        place();
        return handled;
    }
    return QDialog::event(event);
}

// Serves two watched objects: the grab bar, whose mouse events drag the sheet, and the owner's
// window, whose moves and resizes the sheet follows.
bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The bar also gets events of other kinds (a polish, a hover), which are no mouse events.
    if (watched == m_grab && m_drag
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect window = windowRect();
        switch (type) {
        case QEvent::MouseButtonPress:
            // Global coordinates are needed because the bar moves along with the sheet, which
            // would shift local ones during the drag.
            m_dragStartY = int(mouse->globalPosition().y());
            m_dragStartHeight = height();
            return true;
        case QEvent::MouseMove:
            if (m_dragStartY) {
                const int lowest = int(std::lround(window.height() * m_drag->first));
                const int highest = int(std::lround(window.height() * m_drag->second));
                // Moving up makes the sheet taller. With a window 800 high and shares 0.5 and 0.9
                // the range is 400 to 720: a press at y = 500 on a sheet 400 high, moved to 350,
                // gives 550, and moved to 100 gives 800, held to 720. The bottom edge stays put.
                const int wanted = m_dragStartHeight - (int(mouse->globalPosition().y()) - *m_dragStartY);
                const int h = std::clamp(wanted, lowest, highest);
                setGeometry(x(), window.y() + window.height() - h, width(), h);
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (m_dragStartY) {
                m_dragStartY.reset();
                // The sheet settles on the nearer share: with 0.5 and 0.9 the middle is 0.7, so
                // 550 of 800 (0.69) falls back to 0.5 and 600 (0.75) goes up to 0.9. A window
                // without height counts as the low share, which avoids dividing by zero.
                const double share = window.height() > 0 ? double(height()) / window.height() : m_drag->first;
                const double middle = (m_drag->first + m_drag->second) / 2;
                m_fraction = share >= middle ? m_drag->second : m_drag->first;
                place();
            }
            return true;
        default:
            break;
        }
    } else if (parentWidget() && watched == parentWidget()->window() && (type == QEvent::Resize || type == QEvent::Move)
        && isVisible()) {
        place();
    }
    return QDialog::eventFilter(watched, event);
}

void BottomSheet::showEvent(QShowEvent* event)
{
    // Comes before the base class, because QDialog picks a position itself for a dialog that has
    // not been given one.
    place();
    QDialog::showEvent(event);
}

void BottomSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppColors::cardBackground);
    // Only the top corners curve: the bottom ones sit below the window's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kCornerRadius), kCornerRadius, kCornerRadius);
}

} // namespace widgets
