#pragma once

#include "models/workspace_layout.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace services {

// Where the layouts of the signed-in user live: whose they are and the clinic's database. Each member left
// empty takes the default app's signed-in user and database.
struct LayoutBackends {
    std::function<std::optional<QString>()> currentUid;
    std::function<std::optional<cloud::Database>()> database;
};

// The signed-in doctor's four saved workspace layouts and the last board shape of this computer. The slots
// live in the preference store under the user's id and in the user's settings/workspace document, where
// the cloud wins whenever it holds an array; the last board never leaves this computer. One per window,
// loaded again when another user signs in, so that one doctor's slots never reach another's document.
class LayoutService : public QObject {
    Q_OBJECT
public:
    static constexpr int kSlots = 4;

    static LayoutService& instance();
    explicit LayoutService(LayoutBackends backends = {}, QObject* parent = nullptr);

    // The preference keys of a user (none: nobody signed in).
    static QString layoutsKey(const std::optional<QString>& uid);
    static QString lastBoardKey(const std::optional<QString>& uid);

    // Reads this user's preferences, notifies, then pulls the user's document. Only the first call for a
    // user does anything; a call after another user signed in starts over for that user.
    QCoro::Task<void> load();
    bool loaded() const { return m_loaded; }
    QList<std::optional<models::WorkspaceLayout>> layoutSlots() const { return m_slots; }
    QList<models::StartingBlock> lastBoard() const { return m_lastBoard; }

    // A slot outside 0..3 changes nothing.
    QCoro::Task<void> save(int slot, models::WorkspaceLayout layout);
    QCoro::Task<void> clear(int slot);
    // Keeps and writes the board when it differs from the stored one; never notifies, never sent away.
    void saveLastBoard(const QList<models::StartingBlock>& blocks);

    static bool _sameBoard(const QList<models::StartingBlock>& a, const QList<models::StartingBlock>& b);

signals:
    void changed();

private:
    std::optional<QString> _uid() const;
    std::optional<cloud::DocumentRef> _doc(const std::optional<QString>& uid) const;
    void _startOver(const std::optional<QString>& uid);
    void _readSlots(const QString& text);
    static QList<models::StartingBlock> _boardFrom(const std::optional<QString>& text);
    cloud::ValueList _slotsValue() const;
    QCoro::Task<void> _set(int slot, std::optional<models::WorkspaceLayout> layout);
    QCoro::Task<void> _persist();
    void _persistLocal();
    QCoro::Task<void> _pushToCloud();
    QCoro::Task<void> _pullFromCloud();

    LayoutBackends m_backends;
    QList<std::optional<models::WorkspaceLayout>> m_slots;
    QList<models::StartingBlock> m_lastBoard;
    bool m_loaded = false;
    // Whose slots these are: the user signed in at the last load.
    std::optional<QString> m_uid;
};

} // namespace services
