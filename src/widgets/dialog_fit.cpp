#include "widgets/dialog_fit.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace widgets {

namespace {

constexpr int kWindowMargin = 32; // the dialog stays clear of its window's edges

// Where the dialog may stand, frame included: over the window it opens from, as far as that window is on its
// screen (a window larger than the screen, or partly off it, gives no more room than the screen shows), or the
// screen's whole free area for a dialog with no window shown. Less a margin on each side.
QRect areaFor(const QDialog* dialog)
{
    const QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const QScreen* screen = window ? window->screen() : dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    if (window && window->isVisible() && !window->size().isEmpty() && area.intersects(window->geometry()))
        area &= window->geometry();
    return area.adjusted(kWindowMargin / 2, kWindowMargin / 2, -kWindowMargin / 2, -kWindowMargin / 2);
}

// What the window system adds around the dialog (its title bar). Until the dialog is first shown its own frame is
// unknown; its window's frame stands in, so a dialog about to be shown leaves room for its title bar.
QSize frameOf(const QDialog* dialog)
{
    const QWidget* window = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    const QWidget* framed = dialog->isVisible() || !window ? static_cast<const QWidget*>(dialog) : window;
    return framed->frameGeometry().size() - framed->geometry().size();
}

// The size the dialog itself (inside its frame) may take.
QSize roomFor(const QDialog* dialog)
{
    return areaFor(dialog).size() - frameOf(dialog);
}

// One side of a rectangle placed on a line: inside [low, high] when it fits there, otherwise centred on it.
int placed(int start, int length, int low, int high)
{
    const int room = high - low + 1;
    if (length > room)
        return low + (room - length) / 2;
    return std::clamp(start, low, high - length + 1);
}

// Follows the layout's changes (a language switch, a step of the dialog, an error line shown).
class MinimumWidthKeeper : public QObject {
public:
    MinimumWidthKeeper(QWidget* dialog, int width) : QObject(dialog), m_dialog(dialog), m_width(width) {}

    void apply()
    {
        // The style's minimum button width is smaller than most labels: a button is never narrower than its
        // label, or a dialog dragged to its smallest cuts the labels of its row of buttons.
        for (QPushButton* button : m_dialog->findChildren<QPushButton*>()) {
            if (!button->text().isEmpty() && button->minimumWidth() < button->sizeHint().width())
                button->setMinimumWidth(button->sizeHint().width());
        }
        const QLayout* layout = m_dialog->layout();
        if (!layout) {
            m_dialog->setMinimumWidth(m_width);
            return;
        }
        // Never narrower than the layout itself allows (long labels of some languages), and as high as the
        // content needs at that width.
        const int width = std::max(m_width, layout->totalMinimumSize().width());
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                       : layout->totalMinimumSize().height();
        const QSize wanted(width, std::max(height, layout->totalMinimumSize().height()));
        if (m_dialog->minimumSize() != wanted)
            m_dialog->setMinimumSize(wanted);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show))
            apply();
        return false;
    }

private:
    QWidget* m_dialog;
    int m_width;
};

} // namespace

void setDialogMinimumWidth(QWidget* dialog, int width)
{
    auto* keeper = new MinimumWidthKeeper(dialog, width);
    dialog->installEventFilter(keeper);
    keeper->apply();
}

void fitDialogToContent(QDialog* dialog, QScrollArea* scroll)
{
    const QSize room = roomFor(dialog);
    if (scroll && scroll->widget()) {
        QWidget* content = scroll->widget();
        content->adjustSize();
        // Whatever the rest of the dialog needs besides the scrolled content.
        const int others = dialog->sizeHint().height() - scroll->sizeHint().height();
        const QMargins margins = scroll->contentsMargins();
        const int wanted = content->sizeHint().expandedTo(content->minimumSizeHint()).height() + margins.top()
            + margins.bottom() + 2 * scroll->frameWidth() + 2;
        const int height = std::min(wanted, std::max(0, room.height() - others));
        scroll->setMinimumHeight(height);
        // A minimum width set on the content counts as much as its layout's own.
        scroll->setMinimumWidth(content->minimumSizeHint().expandedTo(content->minimumSize()).width()
                                + 2 * scroll->frameWidth()
                                + (height < wanted ? scroll->verticalScrollBar()->sizeHint().width() : 0));
    }
    if (dialog->layout())
        dialog->layout()->activate();
    const QSize wanted = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    dialog->resize(wanted.boundedTo(room));
    // Wrapped text tells the height it needs at a new width only once it has been laid out at that width (a step
    // that swaps wide content for narrow): measured again, the dialog grows to show every line.
    if (QLayout* layout = dialog->layout(); layout && layout->hasHeightForWidth()) {
        layout->activate();
        const int needed = std::max(dialog->sizeHint().height(), layout->totalHeightForWidth(dialog->width()));
        if (needed > dialog->height())
            dialog->resize(dialog->width(), std::min(needed, room.height()));
    }
    // A scroll area shows or hides its bars a turn after its range changes: settled now, nothing is drawn with a
    // bar the content no longer needs, standing over the start of a line in a right-to-left dialog.
    if (scroll)
        QCoreApplication::sendPostedEvents(scroll, QEvent::MetaCall);
    // A shown dialog that grew keeps over its window: it moves up rather than past the window's bottom. Larger
    // than the room (its content cannot shrink so far), it stands centred there, its title bar kept on the screen.
    if (!dialog->isVisible())
        return;
    const QRect area = areaFor(dialog);
    const QRect at = dialog->frameGeometry();
    QPoint to(placed(at.left(), at.width(), area.left(), area.right()),
              placed(at.top(), at.height(), area.top(), area.bottom()));
    if (const QScreen* screen = dialog->screen()) {
        const QRect free = screen->availableGeometry();
        to.setX(std::max(free.left(), std::min(to.x(), free.right() + 1 - at.width())));
        to.setY(std::max(free.top(), std::min(to.y(), free.bottom() + 1 - at.height())));
    }
    if (to != at.topLeft())
        dialog->move(to);
}

} // namespace widgets
