/*
 * Puts a message over a window as a direct child of it, found again by object name rather than
 * through a stored pointer. Showing one dismisses the bar before it, then places, shows and raises
 * the new one. An event filter on the window places the bar again as the window changes, and a
 * timer or a click ends it through dismiss. In a dialog with a layout, placing also widens the
 * bottom margin, and dismissing gives that room back.
 */
#include "widgets/message_bar.h"

#include "branding/app_colors.h"
#include "theme/app_theme.h"

#include <QDialog>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <algorithm>

namespace widgets {
namespace {

const char* const kBarName = "messageBar";
constexpr int kOuterMargin = 16;
constexpr int kMaxWidth = 640;

} // namespace

MessageBar* MessageBar::showError(QWidget* anchor, const QString& text, int durationMs)
{
    return showMessage(anchor, Kind::Error, text, durationMs);
}

MessageBar* MessageBar::showInfo(QWidget* anchor, const QString& text, int durationMs)
{
    return showMessage(anchor, Kind::Info, text, durationMs);
}

MessageBar* MessageBar::showMessage(QWidget* anchor, Kind kind, const QString& text, int durationMs)
{
    if (!anchor)
        return nullptr;
    QWidget* host = anchor->window();
    // The old bar has to return its room first: otherwise the new one would record the widened
    // margin and the grown height as the dialog's own.
    clear(host);
    auto* bar = new MessageBar(host, kind, text, durationMs);
    bar->place();
    bar->show();
    bar->raise();
    return bar;
}

MessageBar* MessageBar::current(QWidget* anchor)
{
    if (!anchor)
        return nullptr;
    // A dismissed bar stays a child until the event loop deletes it, so the property tells it from
    // a live one. Looking at direct children only leaves out the bars of dialogs opened from this
    // window.
    const auto bars = anchor->window()->findChildren<MessageBar*>(QLatin1String(kBarName), Qt::FindDirectChildrenOnly);
    for (MessageBar* bar : bars) {
        if (!bar->property("dismissed").toBool())
            return bar;
    }
    return nullptr;
}

void MessageBar::clear(QWidget* anchor)
{
    if (MessageBar* bar = current(anchor))
        bar->dismiss();
}

MessageBar::MessageBar(QWidget* host, Kind kind, const QString& text, int durationMs)
    : QFrame(host)
    , m_kind(kind)
    , m_label(new QLabel(text, this))
    , m_timer(new QTimer(this))
{
    setObjectName(QLatin1String(kBarName));
    setProperty("role", QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground);
    const QColor background = backgroundColor();
    const QColor foreground = kind == Kind::Error ? QColor(Qt::white) : AppColors::onPrimary;
    // Its own colours, so the bar looks right in windows whatever style sheet their screens carry.
    setStyleSheet(QStringLiteral("QFrame#messageBar { background: %1; border: none; border-radius: 6px; }"
                                 " QFrame#messageBar QLabel { color: %2; background: transparent; }")
                      .arg(background.name(), foreground.name()));
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignVCenter | Qt::AlignLeading);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(m_label);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);

    host->installEventFilter(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &MessageBar::dismiss);
    // With a duration of 0 or less the timer never starts, and the bar stays until it is clicked
    // or replaced.
    if (durationMs > 0)
        m_timer->start(durationMs);
}

QString MessageBar::text() const
{
    return m_label->text();
}

QColor MessageBar::backgroundColor() const
{
    return m_kind == Kind::Error ? theme::AppTheme::errorColor() : AppColors::primary;
}

void MessageBar::dismiss()
{
    if (property("dismissed").toBool())
        return;
    // Marked before the room is given back: that resizes the dialog, the resize comes back through
    // eventFilter to place, and an unmarked bar would reserve its room again.
    setProperty("dismissed", true);
    m_timer->stop();
    reserveRoom(0);
    hide();
    deleteLater();
}

bool MessageBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    else if (watched == parentWidget() && event->type() == QEvent::ChildAdded)
        raise();
    return QFrame::eventFilter(watched, event);
}

void MessageBar::mousePressEvent(QMouseEvent* event)
{
    QFrame::mousePressEvent(event);
    dismiss();
}

void MessageBar::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    // A host 1000 wide gives a bar of 640 at x 180; one 400 wide gives 368 at x 16. Below 32 the
    // width stops at 0 instead of going negative.
    const int width = std::max(0, std::min(host->width() - 2 * kOuterMargin, kMaxWidth));
    const int height = std::max(heightForWidth(width), minimumSizeHint().height());
    // Comes before setGeometry because it may change the dialog's height, from which the bar's
    // position is then read.
    if (!property("dismissed").toBool())
        reserveRoom(height + kOuterMargin);
    setGeometry((host->width() - width) / 2, host->height() - height - kOuterMargin, width, height);
}

void MessageBar::reserveRoom(int room)
{
    auto* dialog = qobject_cast<QDialog*>(parentWidget());
    QLayout* layout = dialog ? dialog->layout() : nullptr;
    if (!layout || room == m_reserved)
        return;
    QMargins margins = layout->contentsMargins();
    // The dialog's own margin and height are recorded only when going from no room to some, so
    // later changes start from them and don't add up. With margin 16 and height 300, room 64 gives
    // 80 and 364; room 84 after that gives 100 and 384.
    if (m_reserved == 0) {
        m_bottomMargin = margins.bottom();
        m_heightBefore = dialog->height();
    }
    // Set before the resize below, so that the nested call from place finds the same room and
    // returns at once.
    m_reserved = room;
    margins.setBottom(m_bottomMargin + room);
    layout->setContentsMargins(margins);
    layout->activate();
    // The content keeps its height where the dialog may grow; where it may not, the layout lifts it.
    const int height = std::min(m_heightBefore + room, dialog->maximumHeight());
    dialog->resize(dialog->width(), std::max(height, dialog->minimumHeight()));
}

} // namespace widgets
