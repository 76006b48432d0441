#include "widgets/dialog_fit.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace widgets {

namespace {

constexpr int kWindowMargin = 32; // the dialog stays clear of its window's edges

QSize roomFor(const QDialog* dialog)
{
    const QWidget* parent = dialog->parentWidget();
    QSize room = parent ? parent->window()->size() : QSize();
    if (room.isEmpty() || !parent->window()->isVisible()) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        room = screen ? screen->availableSize() : QSize(1280, 800);
    }
    return room - QSize(kWindowMargin, kWindowMargin);
}

} // namespace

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
        scroll->setMinimumWidth(content->minimumSizeHint().width() + 2 * scroll->frameWidth()
                                + (height < wanted ? scroll->verticalScrollBar()->sizeHint().width() : 0));
    }
    if (dialog->layout())
        dialog->layout()->activate();
    const QSize wanted = dialog->sizeHint().expandedTo(dialog->minimumSizeHint());
    dialog->resize(wanted.boundedTo(room));
}

} // namespace widgets
