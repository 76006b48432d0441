/*
 * Keeps learned lines in memory and in a JSON file, and lets several windows change that file
 * without undoing each other. A change is a function over LearnedLines: _apply runs it on the
 * lines in memory, and _save queues it for a single writer thread, which replays it over a fresh
 * read of the file. _written then brings the merged result back to the service's thread. The
 * learning and restoring coroutines await load, make their change and await its write. m_ownerTurn
 * ties each read and write to the account it began for, so a late answer cannot mix two accounts'
 * lines.
 */
#include "services/visits/dictionary_service.h"

#include "models/record_mapping.h"
#include "platform/system/off_thread.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/private_files.h"
#include "services/local_owner.h"
#include "services/signed_in_staff.h"
#include "utils/note_line_format.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

namespace services {

namespace dictionary_detail {

const QString kFileName = QStringLiteral("dictionary.json");
// Waited on the writer's thread, so a held lock delays the queued writes rather than typing. After
// it the write counts as failed and its steps wait for the next one.
constexpr int kLockWaitMs = 2000;

// More uses come first, and the later lastUsed decides a tie: 5 uses last week go before 3 uses
// today. Two entries equal in both compare false either way, so a stable sort leaves them in list
// order.
bool byUse(const models::DictionaryEntry& a, const models::DictionaryEntry& b)
{
    if (a.uses != b.uses)
        return a.uses > b.uses;
    return a.lastUsed > b.lastUsed;
}

// A list within the limit returns unsorted and keeps the order its lines were learned in. Beyond
// it the list is ranked and cut, so of 2001 entries exactly the lowest ranked one goes.
void trimToLimit(QList<models::DictionaryEntry>& list)
{
    if (list.size() <= DictionaryService::kLimitPerPaper)
        return;
    std::stable_sort(list.begin(), list.end(), byUse);
    list.resize(DictionaryService::kLimitPerPaper);
}

// Only the case is levelled here; spaces count as they stand. The first match wins, and -1 means
// the line is not held.
qsizetype indexOfText(const QList<models::DictionaryEntry>& list, const QString& text)
{
    const QString key = text.toLower();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).key() == key)
            return i;
    }
    return -1;
}

// A line given twice in one batch counts twice: the first pass appends it with 1 use, the second
// finds it and makes that 2. Trimming waits until the end, so the list may exceed the limit for a
// moment. The reference stays good because no other paper is added meanwhile.
void rememberLines(LearnedLines& lines, const QString& paperId, const QStringList& texts, const QDateTime& now)
{
    QList<models::DictionaryEntry>& list = lines.listFor(paperId);
    for (const QString& text : texts) {
        const qsizetype at = indexOfText(list, text);
        if (at >= 0) {
            list[at].uses += 1;
            list[at].lastUsed = now;
        } else {
            list << models::DictionaryEntry{text, 1, now};
        }
    }
    trimToLimit(list);
}

// A file's lines, or why they could not be read (empty when they were).
struct FileRead {
    LearnedLines lines;
    QString failure;
};

// An empty or blank file is no failure: it reads as a dictionary without lines. Exceptions from
// adopt become a failure text here, so both callers have a single field to test.
FileRead readFile(const QString& path)
{
    FileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.failure = file.errorString();
        return read;
    }
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    if (text.trimmed().isEmpty())
        return read;
    try {
        // The test is for a missing answer, not for zero: a proper dictionary without entries
        // gives 0 and passes.
        if (!read.lines.adopt(text, true))
            read.failure = QStringLiteral("not a dictionary");
    } catch (const std::exception& e) {
        read.failure = QString::fromUtf8(e.what());
    }
    return read;
}

// What the file holds once the steps are on top of it (what other windows wrote since, with this window's
// changes), written; none when it could not be.
std::optional<LearnedLines> writeSteps(const QString& path, const QList<std::function<void(LearnedLines&)>>& steps)
{
    // The lock is a file of its own, because the commit below replaces the dictionary file itself.
    // It is held from the read to the commit; otherwise another window could write in between and
    // lose its lines.
    QLockFile lock(path + QStringLiteral(".lock"));
    // Zero turns off expiry by age, so a slow write does not lose its lock to a waiting window.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(kLockWaitMs)) {
        qDebug().noquote() << "[Dictionary] save failed: the file is locked by another window";
        return std::nullopt;
    }
    LearnedLines merged;
    if (QFile::exists(path)) {
        FileRead current = readFile(path);
        // Giving up leaves the file as it is. Going on with empty lines would replace content that
        // could not be read with nothing but these steps.
        if (!current.failure.isEmpty()) {
            qDebug().noquote() << "[Dictionary] save failed: " + current.failure;
            return std::nullopt;
        }
        merged = std::move(current.lines);
    }
    // Order matters: a step may rename or remove a line that an earlier one added.
    for (const auto& step : steps)
        step(merged);
    QSaveFile file(path);
    const QByteArray bytes = merged.toText().toUtf8();
    // QSaveFile collects the bytes in a temporary file and puts it in place only at commit, so a
    // failure at any of the three points leaves the old content whole.
    if (!platform::PrivateFiles::open(file) || file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug().noquote() << "[Dictionary] save failed: " + file.errorString();
        return std::nullopt;
    }
    return merged;
}

} // namespace dictionary_detail

// Shared by the writer's job, the service and the waiting coroutines, so it lives until the last
// of them lets go. The writer sets ok before it finishes done, so whoever awaits done reads the
// final answer; ok stays false when nothing was queued.
struct DictionaryService::Write {
    QString path;
    // The value of m_ownerTurn when the write was queued; _written compares it with the current
    // one.
    quint64 ownerTurn = 0;
    bool ok = false;
    std::optional<LearnedLines> merged; // what the file held once written, until taken on the window's thread
    QPromise<void> done;
};

// Steps whose write failed, by file, to go first in the next write of that file. Touched by the writer only.
struct DictionaryService::Retries {
    // Keyed by path, so a step that failed for one account's file is never replayed into
    // another's.
    QHash<QString, QList<Step>> byFile;
};

// Asking for an unknown paper creates it and notes its place in paperOrder, so code that must not
// add a paper checks lists.contains first. The reference holds only until the hash is changed.
QList<models::DictionaryEntry>& LearnedLines::listFor(const QString& paperId)
{
    if (!lists.contains(paperId))
        paperOrder << paperId;
    return lists[paperId];
}

// The text is decoded and checked before anything is cleared, so text that is no dictionary leaves
// the lines untouched. The count is of entries read, not of lines added: "Rest" with 2 uses and
// "rest" with 3 count as 2 but end as one line with 5. An entry that throws midway leaves the
// earlier ones already merged.
std::optional<int> LearnedLines::adopt(const QString& text, bool replace)
{
    const std::optional<cloud::Value> decoded = models::fromJsonText(text);
    if (!decoded || !decoded->isMap())
        return std::nullopt;
    const cloud::ValueMap root = decoded->toMap();
    const cloud::Value entries = root.value(QStringLiteral("entries"));
    if (!entries.isMap())
        return std::nullopt;
    if (replace) {
        paperOrder.clear();
        lists.clear();
    }
    int count = 0;
    QHash<QString, QDateTime> times;
    const cloud::ValueMap papers = entries.toMap();
    const QStringList keys = papers.keys();
    for (const QString& key : keys) {
        const QString paperId = key.trimmed();
        const cloud::Value value = papers.value(key);
        // Checked before listFor, which would otherwise leave an empty paper behind.
        if (paperId.isEmpty() || !value.isArray())
            continue;
        QList<models::DictionaryEntry>& list = listFor(paperId);
        // Lines by their case-folded text, first occurrence: a file of thousands of lines per paper is merged
        // in one pass instead of a scan of the list for every line.
        QHash<QString, qsizetype> byKey;
        byKey.reserve(list.size());
        // Runs backwards because insert overwrites: for a key held twice the first position is
        // stored last and stays, the same one indexOfText would find.
        for (qsizetype i = list.size() - 1; i >= 0; --i)
            byKey.insert(list.at(i).key(), i);
        for (const cloud::Value& element : value.toList()) {
            const std::optional<models::DictionaryEntry> entry = models::DictionaryEntry::fromMap(element, times);
            if (!entry)
                continue;
            ++count;
            const QString key = entry->key();
            const auto found = byKey.constFind(key);
            if (found != byKey.constEnd()) {
                models::DictionaryEntry& held = list[*found];
                held.uses += entry->uses;
                held.lastUsed = std::max(held.lastUsed, entry->lastUsed);
            } else {
                // The size before the append is the position the new entry is about to get.
                byKey.insert(key, list.size());
                list << *entry;
            }
        }
        dictionary_detail::trimToLimit(list);
    }
    return count;
}

// Walks paperOrder, not the hash, so a paper missing from paperOrder would not be saved. Whatever
// changes one of the two must change the other, as listFor and clear do.
QString LearnedLines::toText() const
{
    cloud::ValueMap entries;
    for (const QString& paperId : paperOrder) {
        cloud::ValueList list;
        for (const models::DictionaryEntry& e : lists.value(paperId))
            list << e.toMap();
        entries.insert(paperId, list);
    }
    const cloud::ValueMap root{
        {QStringLiteral("version"), 1},
        {QStringLiteral("savedAt"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
        {QStringLiteral("entries"), entries},
    };
    return models::toJsonText(root, {QStringLiteral("version"), QStringLiteral("savedAt"), QStringLiteral("entries"),
                                     QStringLiteral("text"), QStringLiteral("uses"), QStringLiteral("lastUsed")},
                              0);
}

DictionaryService& DictionaryService::instance()
{
    static DictionaryService service;
    return service;
}

// With a path the owner source stays empty, and calling an empty std::function throws. That is why
// the methods test m_path before they ask m_owner.
DictionaryService::DictionaryService(std::optional<QString> filePath, QObject* parent)
    : DictionaryService(OwnerSource(), parent)
{
    m_path = std::move(filePath);
    if (!m_path)
        m_owner = &currentLocalOwner;
}

DictionaryService::DictionaryService(OwnerSource owner, QObject* parent)
    : QObject(parent)
    , m_owner(std::move(owner))
    , m_retries(std::make_shared<Retries>())
    , m_writer(std::make_unique<QThreadPool>())
{
    m_writer->setMaxThreadCount(1); // one write after the other, in the order the changes were made
    // The shared instance is a static and is destroyed only at program exit, so the queue is also
    // emptied here, while the application object still exists.
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { _finishWriting(); });
}

DictionaryService::~DictionaryService()
{
    _finishWriting();
}

// Blocks the calling thread until the queue is empty. Answers posted to _written may then go
// undelivered, which costs nothing on disk: the files were written before the answers were posted.
void DictionaryService::_finishWriting()
{
    m_writer->waitForDone();
}

// Asks for the owner anew at each call, so the path can already be another account's while m_lines
// is not. Run _follow before pairing the two.
std::optional<QString> DictionaryService::filePath() const
{
    if (m_path)
        return m_path;
    const std::optional<platform::LocalOwner> owner = m_owner();
    if (!owner)
        return std::nullopt;
    return QDir(platform::LocalPlaces::accountFolder(*owner)).filePath(dictionary_detail::kFileName);
}

std::optional<QString> DictionaryService::sharedFilePath() const
{
    if (m_path)
        return std::nullopt;
    const QString path = QDir(platform::AppFolders::applicationSupport()).filePath(dictionary_detail::kFileName);
    if (!QFile::exists(path))
        return std::nullopt;
    return path;
}

// The const readers cannot call _follow, which changes state and emits. They compare instead and
// answer with nothing until a load or a change has followed the new account.
bool DictionaryService::_holdsCurrent() const
{
    return m_path || m_loadedFor == m_owner();
}

// Raising the turn makes reads and writes under way harmless to memory: with turn 3 queued and
// turn 4 current, the write still reaches its own file but _written ignores it. Clearing m_loaded
// makes the next load read the new account's file, and m_writable starts afresh because it spoke
// of the old one.
void DictionaryService::_follow()
{
    if (m_path)
        return;
    std::optional<platform::LocalOwner> owner = m_owner();
    if (owner == m_loadedFor)
        return;
    m_loadedFor = std::move(owner);
    m_lines = LearnedLines();
    // The writes under way still go to the earlier owner's file; their answers change nothing here.
    m_unsaved.clear();
    ++m_ownerTurn;
    m_loaded = false;
    m_writable = true;
    emit changed();
}

QString DictionaryService::toBackup() const
{
    return _holdsCurrent() ? m_lines.toText() : LearnedLines().toText();
}

// One read serves all callers: the first starts it and the others wait on m_reading. A failed read
// is logged and not thrown, so callers go on with the lines in memory.
QCoro::Task<void> DictionaryService::load()
{
    _follow();
    if (m_loaded) {
        // Another caller's read is under way: its lines are here once it ends.
        if (const std::shared_ptr<QPromise<void>> reading = m_reading) {
            QFuture<void> done = reading->future();
            co_await done;
        }
        co_return;
    }
    // Set before the first suspension, so that a second call arriving during the read does not
    // start another.
    m_loaded = true;
    const std::optional<QString> path = filePath();
    if (path && QFile::exists(*path)) {
        const auto reading = std::make_shared<QPromise<void>>();
        reading->start();
        m_reading = reading;
        // The service may be destroyed while the worker reads, so after the await members are
        // reached through this pointer only once it has been tested.
        const QPointer<DictionaryService> self(this);
        const quint64 ownerTurn = m_ownerTurn;
        // A full dictionary takes a fifth of a second to read and take apart: on a worker.
        auto readFile = [file = *path] { return dictionary_detail::readFile(file); };
        dictionary_detail::FileRead read = co_await platform::offThread(std::move(readFile));
        // Finished before the checks below, so waiting callers are released even when the result
        // is dropped.
        reading->finish();
        if (!self)
            co_return;
        // After a change of account a newer read may have taken this place, and that one must
        // stay.
        if (self->m_reading == reading)
            self->m_reading.reset();
        if (ownerTurn != self->m_ownerTurn)
            co_return; // read for whoever was signed in before
        if (!read.failure.isEmpty()) {
            qDebug().noquote() << "[Dictionary] load failed: " + read.failure;
            // Kept beside, so that learning again never writes over lines that could not be read.
            const QString aside = *path + QStringLiteral(".unreadable-")
                                  + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
            // Once the file is moved, the next write finds none and starts a new one. If the move
            // fails, _save refuses to queue writes for this account.
            self->m_writable = QFile::rename(*path, aside);
            if (!self->m_writable)
                qDebug().noquote() << "[Dictionary] load failed: could not move the file aside; it stays unwritten";
        } else {
            // Changes taken meanwhile and not yet written go on top, as after a write.
            for (const Step& step : std::as_const(self->m_unsaved))
                step(read.lines);
            platform::letGoOffThread(std::exchange(self->m_lines, std::move(read.lines)));
        }
    }
    emit changed();
}

// A step runs more than once: here on memory, on the writer's thread over the file's content, and
// perhaps again in load or _written. It must therefore own copies of what it needs and cope with a
// target that lacks the paper or the line.
std::shared_ptr<DictionaryService::Write> DictionaryService::_apply(Step step)
{
    _follow();
    step(m_lines);
    emit changed();
    return _save(std::move(step));
}

// Always returns a write that can be awaited: without a path, or with an unwritable file, it is
// already finished with ok false, and the change lives in memory only. The path is settled here on
// the service's thread, so the writer never asks who is signed in.
std::shared_ptr<DictionaryService::Write> DictionaryService::_save(Step step)
{
    auto write = std::make_shared<Write>();
    write->done.start();
    const std::optional<QString> path = filePath();
    if (!path || !m_writable) {
        if (path)
            qDebug().noquote() << "[Dictionary] save failed: the file could not be read at load";
        write->done.finish();
        return write;
    }
    write->path = *path;
    write->ownerTurn = m_ownerTurn;
    // One entry for each queued write, in queue order; _written relies on this when it removes the
    // first.
    m_unsaved << step;
    m_lastWrite = write;
    // The service waits for its writer before it goes, so the answer always finds it.
    m_writer->start([this, write, step, retries = m_retries] {
        QList<Step>& failed = retries->byFile[write->path];
        QList<Step> steps = failed;
        steps << step;
        write->merged = dictionary_detail::writeSteps(write->path, steps);
        write->ok = write->merged.has_value();
        // A failure keeps the whole row, old and new: if A and then B fail, C's write carries A, B
        // and C. A success empties it, so no step reaches the file twice.
        failed = write->ok ? QList<Step>() : steps;
        // Posted before done is finished, so the merged lines are already on their way when
        // waiters are told.
        QMetaObject::invokeMethod(this, [this, write] { _written(write); }, Qt::QueuedConnection);
        write->done.finish();
    });
    return write;
}

// Takes the merged lines out of the write, since m_lastWrite may keep that object, and with it a
// whole dictionary, alive. With A, B and C queued, A's answer drops A from m_unsaved and replays B
// and C over what the file held, so memory shows all three beside other windows' lines.
void DictionaryService::_written(const std::shared_ptr<Write>& write)
{
    std::optional<LearnedLines> merged = std::exchange(write->merged, std::nullopt);
    if (write->ownerTurn != m_ownerTurn || m_unsaved.isEmpty())
        return;
    // Failed, the step stays in memory and goes again with the next write.
    m_unsaved.removeFirst();
    if (!merged)
        return;
    // What the file holds now, with the changes still being written on top.
    for (const Step& step : std::as_const(m_unsaved))
        step(*merged);
    platform::letGoOffThread(std::exchange(m_lines, std::move(*merged)));
}

// The writer runs one job at a time, so once the last write has ended the earlier ones have too.
// The local pointer keeps that write alive if newer changes replace m_lastWrite. Success is not
// reported.
QCoro::Task<void> DictionaryService::written()
{
    if (const std::shared_ptr<Write> last = m_lastWrite) {
        QFuture<void> done = last->done.future();
        co_await done;
    }
}

// Answers null when no paper is left with lines, so callers must test it before awaiting.
std::shared_ptr<DictionaryService::Write> DictionaryService::_remember(
    const QList<std::pair<QString, QStringList>>& linesByPaper)
{
    QList<std::pair<QString, QStringList>> kept;
    for (const auto& [paperId, lines] : linesByPaper) {
        const QString id = paperId.trimmed();
        if (!id.isEmpty() && !lines.isEmpty())
            kept.append({id, lines});
    }
    if (kept.isEmpty())
        return nullptr;
    // Taken once and captured, so each replay of the step stamps the same time.
    const QDateTime now = QDateTime::currentDateTime();
    return _apply([kept, now](LearnedLines& target) {
        for (const auto& [id, lines] : kept)
            dictionary_detail::rememberLines(target, id, lines, now);
    });
}

// The texts come by value because a coroutine can outlive its caller's variables once it suspends.
QCoro::Task<void> DictionaryService::learn(QString paperId, QString text)
{
    QList<std::pair<QString, QString>> texts{{paperId, text}};
    co_await learnAll(std::move(texts));
}

QCoro::Task<void> DictionaryService::learnAll(QList<std::pair<QString, QString>> texts)
{
    QList<std::pair<QString, QStringList>> linesByPaper;
    for (const auto& [paperId, text] : texts) {
        QStringList lines;
        // The words of each line, not the list marks and separators the text tab writes around them.
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const QString content = utils::lineContent(line);
            if (models::isLearnableLine(content))
                lines << content;
        }
        if (!lines.isEmpty())
            linesByPaper.append({paperId, lines});
    }
    if (linesByPaper.isEmpty())
        co_return;
    // Comes after the lines are collected, so text with nothing to learn causes no read, and
    // before the change, because load settles whether the file may be written.
    co_await load();
    if (const std::shared_ptr<Write> write = _remember(linesByPaper)) {
        QFuture<void> done = write->done.future();
        co_await done;
    }
}

QCoro::Task<void> DictionaryService::learnLine(QString paperId, QString line)
{
    const QString content = utils::lineContent(line);
    if (!models::isLearnableLine(content))
        co_return;
    co_await load();
    if (const std::shared_ptr<Write> write = _remember({ { paperId, { content } } })) {
        QFuture<void> done = write->done.future();
        co_await done;
    }
}

// Lines that start with the typed text go before lines that merely contain it, whatever their use:
// for "ta", "Tablet" used once precedes "Metal splint" used 50 times. A negative limit counts as
// 0.
QList<models::DictionaryEntry> DictionaryService::suggest(const QString& paperId, const QString& typed, int limit) const
{
    const QString query = typed.trimmed().toLower();
    if (query.isEmpty() || !_holdsCurrent())
        return {};
    QList<models::DictionaryEntry> starts;
    QList<models::DictionaryEntry> contains;
    for (const models::DictionaryEntry& e : m_lines.lists.value(paperId)) {
        const QString key = e.key();
        if (key.startsWith(query))
            starts << e;
        else if (key.contains(query))
            contains << e;
    }
    std::stable_sort(starts.begin(), starts.end(), dictionary_detail::byUse);
    std::stable_sort(contains.begin(), contains.end(), dictionary_detail::byUse);
    return (starts + contains).mid(0, std::max(0, limit));
}

// Sorts a copy, so the held order stays as it was.
QList<models::DictionaryEntry> DictionaryService::topFor(const QString& paperId, int count) const
{
    if (!_holdsCurrent())
        return {};
    QList<models::DictionaryEntry> list = m_lines.lists.value(paperId);
    std::stable_sort(list.begin(), list.end(), dictionary_detail::byUse);
    return list.mid(0, std::max(0, count));
}

QList<models::DictionaryEntry> DictionaryService::entriesFor(const QString& paperId) const
{
    if (!_holdsCurrent())
        return {};
    return m_lines.lists.value(paperId);
}

// Blank new text means removal. A line not held in memory ends the call without a write.
void DictionaryService::edit(const QString& paperId, const models::DictionaryEntry& entry, const QString& newText)
{
    _follow();
    const QString text = newText.trimmed();
    if (text.isEmpty()) {
        remove(paperId, entry);
        return;
    }
    if (dictionary_detail::indexOfText(m_lines.lists.value(paperId), entry.text) < 0)
        return;
    const QString old = entry.text;
    _apply([paperId, old, text](LearnedLines& target) {
        if (!target.lists.contains(paperId))
            return;
        QList<models::DictionaryEntry>& list = target.listFor(paperId);
        // Looked up again within the step, since in the file the line may stand elsewhere or be
        // gone.
        const qsizetype at = dictionary_detail::indexOfText(list, old);
        if (at >= 0)
            list[at] = list.at(at).renamed(text);
    });
}

// Every entry with the same key goes. The paper itself stays, even without lines, so paperIds
// still names it.
void DictionaryService::remove(const QString& paperId, const models::DictionaryEntry& entry)
{
    const QString key = entry.key();
    _apply([paperId, key](LearnedLines& target) {
        if (!target.lists.contains(paperId))
            return;
        target.listFor(paperId).removeIf([&key](const models::DictionaryEntry& e) { return e.key() == key; });
    });
}

// Being a step, it wipes whatever the file holds when its write comes up, including lines other
// windows saved by then.
void DictionaryService::clear()
{
    // Everything goes, the papers' ids too: a paper that only the dictionary still knew is not left behind.
    _apply([](LearnedLines& target) {
        target.lists.clear();
        target.paperOrder.clear();
    });
    // The file all accounts once shared goes too: wiping is the other way to settle it than taking it.
    if (const std::optional<QString> shared = sharedFilePath()) {
        if (!QFile::remove(*shared))
            qDebug().noquote() << "[Dictionary] could not remove the shared file: " + *shared;
    }
}

QStringList DictionaryService::paperIds() const
{
    if (!_holdsCurrent())
        return {};
    QStringList ids = m_lines.paperOrder;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Passes on the count alone; claimShared calls _restore directly because it also needs to know
// whether the write succeeded.
QCoro::Task<std::optional<int>> DictionaryService::restore(QString text, bool replace)
{
    const std::pair<std::optional<int>, bool> restored = co_await _restore(std::move(text), replace);
    co_return restored.first;
}

// The lines taken, and whether they are in the file.
QCoro::Task<std::pair<std::optional<int>, bool>> DictionaryService::_restore(QString text, bool replace)
{
    co_await load();
    // Tried on a copy first, so a bad entry or a text that is no dictionary reaches the caller
    // before memory or file is touched. The step below adopts the text again instead of installing
    // this copy, which would lack lines other windows wrote.
    LearnedLines trial = m_lines;
    const std::optional<int> count = trial.adopt(text, replace); // throws to the caller for a bad entry
    if (!count)
        co_return std::pair<std::optional<int>, bool>(std::nullopt, false);
    const std::shared_ptr<Write> write = _apply([text, replace](LearnedLines& target) { target.adopt(text, replace); });
    QFuture<void> done = write->done.future();
    co_await done;
    co_return std::pair<std::optional<int>, bool>(count, write->ok);
}

// Answers 0 when there is no shared file and none when it is no dictionary, in which case the file
// stays. The file is removed only after the write succeeded; until then it may be the only copy on
// disk.
QCoro::Task<std::optional<int>> DictionaryService::claimShared(QString forUid)
{
    const std::optional<platform::LocalOwner> owner = m_path ? std::nullopt : m_owner();
    // Only for oneself: an administrator's rights over the clinic's records are no right to a person's lines.
    SignedInStaff::check(owner && !forUid.isEmpty() && owner->uid == forUid,
        QStringLiteral("the shared dictionary is taken only by the signed-in account, for itself"));
    const std::optional<QString> shared = sharedFilePath();
    if (!shared)
        co_return 0;
    QFile file(*shared);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    const std::pair<std::optional<int>, bool> restored = co_await _restore(text, false);
    const std::optional<int> count = restored.first;
    if (!count)
        co_return std::nullopt;
    if (!restored.second)
        throw std::runtime_error("the lines could not be written to the account's dictionary");
    if (!QFile::remove(*shared))
        qDebug().noquote() << "[Dictionary] could not remove the shared file: " + *shared;
    co_return count;
}

} // namespace services
