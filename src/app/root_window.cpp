#include "app/root_window.h"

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
