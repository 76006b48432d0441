#pragma once

#include "platform/cloud/internal/change_set.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace cloud {

// What one notification on a project's change channel says: the project's change number (one more
// than the one before it) and what changed. Its text is the number, a record separator and either
// "d" and the document paths, "c" and the collection paths (each list with unit separators between), or
// "*" for "anything may have changed"; servers of earlier versions also sent "D" with documents, of which
// only the paths are taken. The text "moved" (no number) is the channel's last: the project's channel has a
// new name, to be asked for again, and nobody hears this one any more. A notice is a hint, never data.
struct PgChangeNotice {
    qint64 number = 0;
    ChangeSet changes;
    bool moved = false;

    // nullopt when the text is not such a notification.
    static std::optional<PgChangeNotice> parse(const QByteArray& payload);
};

// Follows the numbers of one channel's notifications: a number that is not the next one means some
// were missed (or the counter started over), and then anything may have changed.
class PgChangeSequence {
public:
    // True when the notice follows the last one seen (or is the first).
    bool follows(qint64 number);
    void restart() { m_last.reset(); }

private:
    std::optional<qint64> m_last;
};

} // namespace cloud
