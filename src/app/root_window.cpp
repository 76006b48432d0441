#include "app/root_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPixmap>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace app {

RootWindow::RootWindow(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QStackedLayout(this))
{
}

// The screens it shows talk to it as their window as they go (a workspace gives up its hold on the close
// button): they go first, while all of it is still there, not with the children the widget part deletes after
// this part and the window manager part are gone.
RootWindow::~RootWindow()
{
    m_view = nullptr;
    // One at a time: one that goes may take another with it.
    while (QWidget* child = findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
}

void RootWindow::setRootView(QWidget* view)
{
    if (m_view) {
        m_layout->removeWidget(m_view);
        m_view->deleteLater();
    }
    m_view = view;
    m_layout->addWidget(view);
    m_layout->setCurrentWidget(view);
}

void RootWindow::closeEvent(QCloseEvent* event)
{
    if (m_preventClose) {
        event->ignore();
        // The listener may close the window from within; it runs after this event is done.
        if (m_closeListener)
            QMetaObject::invokeMethod(this, [this] {
                if (m_closeListener)
                    m_closeListener();
            }, Qt::QueuedConnection);
        return;
    }
    QWidget::closeEvent(event);
    emit closed();
}

bool RootWindow::closeWindow()
{
    return close();
}

bool RootWindow::destroyWindow()
{
    hide();
    deleteLater();
    return true;
}

QWidget* makePlaceholderView(const QString& logoResource)
{
    auto* view = new QWidget;
    auto* layout = new QVBoxLayout(view);
    auto* logo = new QLabel(view);
    logo->setPixmap(QPixmap(logoResource).scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    return view;
}

} // namespace app
