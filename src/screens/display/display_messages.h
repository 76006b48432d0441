#pragma once

#include "models/display_settings.h"

#include <QList>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace l10n {
class AppStrings;
}

namespace screens {

// The clinic's messages, one at a time: every ten seconds the next one, by a counter that is never reset,
// so a changed list goes on at the counter modulo its new length. Without messages, the catalogue's
// welcome. A new title or body fades in over half a second.
class DisplayMessages : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickMs = 10000;
    static constexpr int kFadeMs = 500;
    static constexpr int kSmallestTitlePixels = 18;
    static constexpr int kSmallestBodyPixels = 14;

    DisplayMessages(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    void setMessages(const QList<models::DisplayMessage>& messages);
    // One more tick, as the timer gives every ten seconds.
    void advance();

    int tick() const { return m_tick; }
    models::DisplayMessage shown() const;
    QString titleText() const;
    QString bodyText() const; // empty when the body is hidden
    const QTimer& timer() const { return m_timer; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showCurrent();
    static void fadeIn(QLabel* label);

    const l10n::AppStrings& m_strings;
    QList<models::DisplayMessage> m_messages;
    int m_tick = 0;
    QTimer m_timer;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_body;
};

} // namespace screens
