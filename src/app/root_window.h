#pragma once

#include "platform/system/window_manager.h"

#include <QWidget>

class QStackedLayout;

namespace app {

// The one top-level window of a process. Starting a root view replaces whatever it showed before. While a
// screen holds prevent-close on, the close button only tells that screen, which closes the window itself.
class RootWindow : public QWidget, public platform::WindowManager {
    Q_OBJECT
public:
    explicit RootWindow(QWidget* parent = nullptr);
    ~RootWindow() override;

    void setCloseListener(CloseListener listener) override { m_closeListener = std::move(listener); }
    void clearCloseListener() override { m_closeListener = nullptr; }
    void setPreventClose(bool on) override { m_preventClose = on; }
    bool preventClose() const override { return m_preventClose; }
    bool closeWindow() override;
    bool destroyWindow() override;

    void setRootView(QWidget* view);
    QWidget* rootView() const { return m_view; }

signals:
    // The close went through (not held by a screen).
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QStackedLayout* m_layout;
    CloseListener m_closeListener;
    bool m_preventClose = false;
    QWidget* m_view = nullptr;
};

// Shown until the root view of a window kind exists: the edition's logo, nothing else.
QWidget* makePlaceholderView(const QString& logoResource);

} // namespace app
