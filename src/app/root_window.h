#pragma once

#include <QWidget>

class QStackedLayout;

namespace app {

// The one top-level window of a process. Starting a root view replaces whatever it showed before.
class RootWindow : public QWidget {
    Q_OBJECT
public:
    explicit RootWindow(QWidget* parent = nullptr);

    void setRootView(QWidget* view);
    QWidget* rootView() const { return m_view; }

private:
    QStackedLayout* m_layout;
    QWidget* m_view = nullptr;
};

// Shown until the root view of a window kind exists: the edition's logo, nothing else.
QWidget* makePlaceholderView(const QString& logoResource);

} // namespace app
