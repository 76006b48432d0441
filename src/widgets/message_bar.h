#pragma once

#include "branding/app_colors.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QTimer;

namespace widgets {

// The short message that floats above the bottom of a window and hides by itself: red (AppColors::kErrorInk) with white
// text for a failure, the theme's primary with onPrimary text for information. A window shows one at a
// time; a new message replaces the one on screen. A click dismisses it early. Over a dialog it never covers
// the dialog's buttons: the dialog grows by the bar's room below its content while the bar shows.
class MessageBar : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Info, Error };

    static constexpr int kDefaultDurationMs = 4000;

    // Shows text (already localised) over the window that holds anchor; answers the bar, or nullptr
    // when there is no anchor.
    static MessageBar* showError(QWidget* anchor, const QString& text, int durationMs = kDefaultDurationMs);
    static MessageBar* showInfo(QWidget* anchor, const QString& text, int durationMs = kDefaultDurationMs);
    static MessageBar* showMessage(
        QWidget* anchor, Kind kind, const QString& text, int durationMs = kDefaultDurationMs);

    // The bar shown over the window that holds anchor, if any.
    static MessageBar* current(QWidget* anchor);
    // Takes away the bar shown over the window that holds anchor.
    static void clear(QWidget* anchor);

    Kind kind() const { return m_kind; }
    QString text() const;
    QColor backgroundColor() const;

    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    MessageBar(QWidget* host, Kind kind, const QString& text, int durationMs);
    void place();
    // Room below a dialog's content for the bar (0 gives it back); nothing for other windows.
    void reserveRoom(int room);

    Kind m_kind;
    QLabel* m_label;
    QTimer* m_timer;
    int m_reserved = 0;
    int m_bottomMargin = 0;
    int m_heightBefore = 0;
};

} // namespace widgets
