#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

namespace widgets::desk {

// Remembers the last tapped row of a desk table or list, so that a second tap on the same row within
// 400 ms counts as a double tap. Times come from utils::Clock, so tests move the clock instead of waiting.
class ClickTracker {
public:
    static constexpr qint64 kDoubleTapMs = 400;

    // Whether this tap completes a double tap (same id, less than 400 ms after the previous tap). After a
    // double tap the remembered id is cleared, so a third quick tap starts a new pair.
    bool tap(const QString& id);

private:
    std::optional<QString> m_lastId;
    std::optional<QDateTime> m_lastAt;
};

// The tap rule of the desk's tables and lists: a tap on a row that is not the selected one reports it as
// selected; the second tap of a double tap reports it as activated. Either callback may be empty.
void applyDeskTap(ClickTracker& tracker, const QString& id, const std::optional<QString>& selectedId,
                  const std::function<void(const QString&)>& onSelect,
                  const std::function<void(const QString&)>& onActivate);

} // namespace widgets::desk
