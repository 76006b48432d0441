#pragma once

#include "platform/cloud/internal/change_set.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace cloud {

// What one notification on a project's change channel says: the project's change number (one more
// than the one before it) and what changed. Its text is the number, a record separator and either
// "d" and the document paths, "D" and the documents themselves (a path with the document as it now
// stands, or alone when it was removed; fields with group separators between), "c" and the collection
// paths (each list with unit separators between), or "*" for "anything may have changed". The text "moved" (no number) is the channel's last: the
// project's channel has a new name, to be asked for again, and nobody hears this one any more.
struct PgChangeNotice {
    qint64 number = 0;
    ChangeSet changes;
    bool moved = false;

    // nullopt when the text is not such a notification.
    static std::optional<PgChangeNotice> parse(const QByteArray& payload);
};

// Which documents a channel's notices are believed to carry. Anyone who hears a channel can send on it,
// so a notice's document is taken only where every listener of the channel could have written it for
// real (the server says which rule keys those are when listening starts); any other document a notice
// claims to carry is read instead. Knowing no rules, nothing carried is believed.
class PgCarriedRules {
public:
    void clear() { m_rules.clear(); }
    // For a rule key ("*": every key not listed) whether its documents as they stand and its removals carry.
    void set(const QString& ruleKey, bool changes, bool removals) { m_rules.insert(ruleKey, {changes, removals}); }
    // Drops from changes.carried what the channel may not carry (those documents stay named, to be read).
    void keepBelieved(ChangeSet& changes) const;

    // The rule key of a document path: a document of clinic_settings by its path, any other by its
    // collection's id.
    static QString ruleKey(const QString& documentPath);

private:
    struct Carries {
        bool changes = false;
        bool removals = false;
    };
    QHash<QString, Carries> m_rules;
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
