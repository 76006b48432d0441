/*
 * Keeps one user's workspace slots in memory and mirrors them to the local preference store and a
 * cloud document. Loading empties the memory, reads the local copy, emits changed() and then lets
 * the cloud array replace the slots; if the cloud has no array, filled local slots are sent up
 * instead. A change to a slot runs the other way: memory, changed(), preferences, cloud. m_uid
 * records whose slots are in memory, and the asynchronous steps compare it with the user at hand
 * before they go on. Storage errors are logged and the slots in memory stay in use.
 */
#include "services/workspace/layout_service.h"

#include "models/record_mapping.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/local_places.h"
#include "platform/storage/preference_store.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

namespace services {

namespace {

const QString kLayouts = QStringLiteral("layouts");

QString layoutErrorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

const QString kLayoutsKey = QStringLiteral("workspace_layouts");
const QString kLastBoardKey = QStringLiteral("workspace_last_board");

// Where older versions kept an account's layouts: by its id alone, whatever the clinic.
QString sharedKey(const QString& key, const std::optional<QString>& uid)
{
    // For the uid "u1" the layouts key becomes workspace_layouts.u1; with nobody signed in it
    // stays workspace_layouts.
    return uid ? key + QLatin1Char('.') + *uid : key;
}

// An account's own, in the clinic this window is connected to (account ids of two clinics may be alike).
QString ownedKey(const QString& key, const std::optional<QString>& uid)
{
    const cloud::CloudApp* app = cloud::CloudApp::find();
    // Without a user or an app there is no project id to scope by, so the result equals
    // sharedKey(), which load() takes as nothing to move.
    if (!uid || !app)
        return sharedKey(key, uid);
    return platform::LocalPlaces::accountPreference(platform::LocalOwner{app->options().projectId, *uid}, key);
}

} // namespace

LayoutService& LayoutService::instance()
{
    static LayoutService service;
    return service;
}

LayoutService::LayoutService(LayoutBackends backends, QObject* parent)
    : QObject(parent)
    , m_backends(std::move(backends))
{
    // The list gets its kSlots entries here and is never resized, so m_slots[i] is valid for each
    // i from 0 to 3.
    for (int i = 0; i < kSlots; ++i)
        m_slots << std::nullopt;
}

QString LayoutService::layoutsKey(const std::optional<QString>& uid)
{
    return ownedKey(kLayoutsKey, uid);
}

QString LayoutService::lastBoardKey(const std::optional<QString>& uid)
{
    return ownedKey(kLastBoardKey, uid);
}

std::optional<QString> LayoutService::_uid() const
{
    if (m_backends.currentUid)
        return m_backends.currentUid();
    cloud::CloudApp* app = cloud::CloudApp::find();
    if (!app)
        return std::nullopt;
    const std::optional<cloud::User> user = app->directory().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

// Gives nullopt for no user, no database or an exception while the reference is built; the callers
// take each of these as no cloud copy and leave it at the local one.
std::optional<cloud::DocumentRef> LayoutService::_doc(const std::optional<QString>& uid) const
{
    if (!uid)
        return std::nullopt;
    try {
        std::optional<cloud::Database> db;
        if (m_backends.database) {
            db = m_backends.database();
        } else if (cloud::CloudApp* app = cloud::CloudApp::find()) {
            db = app->database();
        }
        if (!db)
            return std::nullopt;
        return db->collection(QStringLiteral("users"))
            .doc(*uid)
            .collection(QStringLiteral("settings"))
            .doc(QStringLiteral("workspace"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// m_loaded turns true before anything has been read, so a second load() for the same user returns
// at once even while the first still waits for the cloud. Emptying the slots keeps the previous
// user's layouts from showing where the new user has none stored.
void LayoutService::_startOver(const std::optional<QString>& uid)
{
    m_uid = uid;
    m_loaded = true;
    for (auto& slot : m_slots)
        slot.reset();
    m_lastBoard.clear();
}

QCoro::Task<void> LayoutService::load()
{
    const std::optional<QString> uid = _uid();
    // Two absent ids compare equal, so with nobody signed in a repeated call also ends here.
    if (m_loaded && uid == m_uid)
        co_return;
    _startOver(uid);
    try {
        platform::PreferenceStore& store = platform::PreferenceStore::instance();
        // What an older version kept under the account's id alone belongs to this clinic's account of that id.
        for (const QString& key : {kLayoutsKey, kLastBoardKey}) {
            // The move has to come before the reads below, which look only under the owned key.
            const QString owned = ownedKey(key, uid);
            if (owned != sharedKey(key, uid))
                store.moveShared(sharedKey(key, uid), owned);
        }
        const std::optional<QString> layouts = store.getString(layoutsKey(uid));
        if (layouts)
            _readSlots(*layouts);
        m_lastBoard = _boardFrom(store.getString(lastBoardKey(uid)));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[Layouts] load failed: ") + layoutErrorText(e);
    }
    // The local slots are announced without waiting for the network; the pull emits again if it
    // replaces them.
    emit changed();
    co_await _pullFromCloud();
}

void LayoutService::_readSlots(const QString& text)
{
    if (text.trimmed().isEmpty())
        return;
    const std::optional<cloud::Value> decoded = models::fromJsonText(text);
    if (!decoded || !decoded->isArray())
        return;
    const cloud::ValueList list = decoded->toList();
    // A shorter stored list leaves the remaining slots empty, as _startOver() left them; entries
    // past the fourth are ignored.
    for (int i = 0; i < kSlots && i < list.size(); ++i)
        m_slots[i] = models::WorkspaceLayout::fromMap(list.at(i));
}

QList<models::StartingBlock> LayoutService::_boardFrom(const std::optional<QString>& text)
{
    QList<models::StartingBlock> board;
    if (!text || text->trimmed().isEmpty())
        return board;
    const std::optional<cloud::Value> decoded = models::fromJsonText(*text);
    if (!decoded || !decoded->isArray())
        return board;
    for (const cloud::Value& element : decoded->toList()) {
        try {
            if (std::optional<models::StartingBlock> block = models::StartingBlock::fromMap(element))
                board << *block;
        } catch (const std::exception&) {
            // A block that cannot be read is left out; the others keep their order.
        }
    }
    return board;
}

// An empty slot is written as a null value, not left out, because the index is the slot number:
// with slots 0 and 2 filled the list is [map, null, map, null].
cloud::ValueList LayoutService::_slotsValue() const
{
    cloud::ValueList list;
    for (const auto& slot : m_slots)
        list << (slot ? cloud::Value(slot->toMap()) : cloud::Value());
    return list;
}

QCoro::Task<void> LayoutService::_pullFromCloud()
{
    // Copied because m_uid can change while the read below is awaited.
    const std::optional<QString> uid = m_uid;
    const std::optional<cloud::DocumentRef> doc = _doc(uid);
    if (!doc)
        co_return;
    // The service may be destroyed during the wait, so this guard is tested before m_uid or
    // another member is touched.
    QPointer<LayoutService> self(this);
    try {
        const cloud::DocumentSnapshot snapshot = co_await doc->get();
        // Another user signed in meanwhile: what was read is not theirs.
        if (!self || m_uid != uid)
            co_return;
        const std::optional<cloud::Value> field = snapshot.exists() ? snapshot.get(kLayouts) : std::nullopt;
        if (!field || !field->isArray()) {
            // With no array in the cloud yet, the local slots become its first content; four empty
            // slots are not uploaded.
            const bool anyFilled
                = std::any_of(m_slots.begin(), m_slots.end(), [](const auto& slot) { return slot.has_value(); });
            if (anyFilled)
                co_await _pushToCloud();
            co_return;
        }
        const cloud::ValueList list = field->toList();
        // Unlike _readSlots(), this overwrites all four slots: a cloud list of two entries empties
        // slots 2 and 3 even if they were filled locally.
        for (int i = 0; i < kSlots; ++i)
            m_slots[i] = i < list.size() ? models::WorkspaceLayout::fromMap(list.at(i)) : std::nullopt;
        emit changed();
        _persistLocal();
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[Layouts] cloud load failed: ") + layoutErrorText(e);
    }
}

QCoro::Task<void> LayoutService::save(int slot, models::WorkspaceLayout layout)
{
    std::optional<models::WorkspaceLayout> value = std::move(layout);
    co_await _set(slot, std::move(value));
}

QCoro::Task<void> LayoutService::clear(int slot)
{
    std::optional<models::WorkspaceLayout> none;
    co_await _set(slot, std::move(none));
}

QCoro::Task<void> LayoutService::_set(int slot, std::optional<models::WorkspaceLayout> layout)
{
    if (slot < 0 || slot >= kSlots)
        co_return;
    // The slots shown belong to whoever signed in at the last load; a change made after another user
    // signed in lands in that user's slots, read first.
    if (!m_loaded || _uid() != m_uid)
        co_await load();
    // Assigned only after the load above has finished its pull, which would otherwise replace the
    // new layout with the cloud's.
    m_slots[slot] = std::move(layout);
    emit changed();
    co_await _persist();
}

QCoro::Task<void> LayoutService::_persist()
{
    _persistLocal();
    co_await _pushToCloud();
}

// Writes under m_uid, the owner of the slots, not under whoever is signed in now. A failure is
// logged and not passed on, so the cloud push in _persist() still runs.
void LayoutService::_persistLocal()
{
    try {
        const QString text = models::toJsonText(cloud::Value(_slotsValue()), {}, 0);
        if (!platform::PreferenceStore::instance().setString(layoutsKey(m_uid), text))
            qDebug().noquote() << QStringLiteral("[Layouts] save failed: ") + QStringLiteral("the store refused");
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[Layouts] save failed: ") + layoutErrorText(e);
    }
}

QCoro::Task<void> LayoutService::_pushToCloud()
{
    // Only into the document of the user the slots belong to, and only while that user is signed in.
    if (_uid() != m_uid)
        co_return;
    const std::optional<cloud::DocumentRef> doc = _doc(m_uid);
    if (!doc)
        co_return;
    const cloud::ValueMap data { { kLayouts, cloud::Value(_slotsValue()) },
        { QStringLiteral("updatedAt"), cloud::FieldValue::serverTimestamp() } };
    const cloud::SetOptions merge = cloud::SetOptions::merge();
    try {
        co_await doc->set(data, merge);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[Layouts] cloud save failed: ") + layoutErrorText(e);
    }
}

// Order counts, and an absent paperId or name equals an empty one, so such a difference alone
// causes no new write.
bool LayoutService::_sameBoard(const QList<models::StartingBlock>& a, const QList<models::StartingBlock>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const models::StartingBlock& x = a.at(i);
        const models::StartingBlock& y = b.at(i);
        if (x.type != y.type || x.w != y.w || x.h != y.h
            || x.paperId.value_or(QString()) != y.paperId.value_or(QString())
            || x.name.value_or(QString()) != y.name.value_or(QString()))
            return false;
    }
    return true;
}

void LayoutService::saveLastBoard(const QList<models::StartingBlock>& blocks)
{
    if (_sameBoard(blocks, m_lastBoard))
        return;
    m_lastBoard = blocks;
    try {
        cloud::ValueList list;
        for (const models::StartingBlock& block : blocks)
            list << cloud::Value(block.toMap());
        const QString text = models::toJsonText(cloud::Value(list), {}, 0);
        // The signed-in user's, also before the first load of this window.
        if (!platform::PreferenceStore::instance().setString(lastBoardKey(_uid()), text))
            qDebug().noquote() << QStringLiteral("[Layouts] board save failed: ") + QStringLiteral("the store refused");
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[Layouts] board save failed: ") + layoutErrorText(e);
    }
}

} // namespace services
