#pragma once

#include "models/dictionary_entry.h"
#include "platform/storage/local_places.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace services {

// The learned lines of every paper, in the order papers were first given lines.
struct LearnedLines {
    QStringList paperOrder;
    QHash<QString, QList<models::DictionaryEntry>> lists;

    QList<models::DictionaryEntry>& listFor(const QString& paperId);
    // Adds a dictionary file's content (replace: instead of the current lines). Nothing when the text is no
    // dictionary; an entry with a wrongly typed text or time throws RecordTypeError.
    std::optional<int> adopt(const QString& text, bool replace);
    QString toText() const;
};

// The lines a doctor has written on this computer, per paper, ranked by use, offered back while typing.
// Never in the cloud. One per window.
//
// The lines are one person's in one clinic: "dictionary.json" of the signed-in account's own folder of the
// connected clinic (LocalPlaces). Whoever signs in next in this window sees only their own lines, and
// nobody sees any while nobody is signed in. Versions before kept one file for every clinic and account of
// the computer ("dictionary.json" of the application support folder): it is offered to nobody until the
// signed-in person takes its lines as their own (claimShared) or Clear all removes it.
//
// Several windows may learn at once: every change is kept as a step, and saving takes a lock file,
// re-reads the file, applies this window's steps to what it holds and writes it atomically, so no window
// loses another's lines. A file that could not be read at load is moved aside before anything is written
// over it; when even that fails nothing is written.
//
// A full dictionary takes a fifth of a second to read, and as long again to write: it is read at load on a
// worker, and the file is written by a worker of its own, one change after the other in the order they were
// made: the last write wins. A change whose write failed is tried again with the next one. The writes still
// due when the program ends (the service goes, or the application quits) are finished before it does.
class DictionaryService : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimitPerPaper = 2000;

    using OwnerSource = std::function<std::optional<platform::LocalOwner>()>;

    static DictionaryService& instance();
    // No path: the signed-in account's file in the connected clinic. A path: that one file, whoever is in.
    explicit DictionaryService(std::optional<QString> filePath = std::nullopt, QObject* parent = nullptr);
    // The file of whichever account the source names at each call.
    explicit DictionaryService(OwnerSource owner, QObject* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> learn(QString paperId, QString text);
    QCoro::Task<void> learnLine(QString paperId, QString line);
    // The learnable lines of several texts (paper id, text), kept as one change: one write of the file.
    // learn, learnLine, learnAll and restore end once their change is written (or its write failed).
    QCoro::Task<void> learnAll(QList<std::pair<QString, QString>> texts);
    QList<models::DictionaryEntry> suggest(const QString& paperId, const QString& typed, int limit = 8) const;
    QList<models::DictionaryEntry> topFor(const QString& paperId, int count) const;
    QList<models::DictionaryEntry> entriesFor(const QString& paperId) const;
    void edit(const QString& paperId, const models::DictionaryEntry& entry, const QString& newText);
    void remove(const QString& paperId, const models::DictionaryEntry& entry);
    void clear();
    QStringList paperIds() const;
    QString toBackup() const;
    QCoro::Task<std::optional<int>> restore(QString text, bool replace);
    // None while nobody is signed in (per-account dictionary).
    std::optional<QString> filePath() const;
    // Once every change made so far has been written, or its write has failed.
    QCoro::Task<void> written();

    // The file every clinic and account shared before, when it is still there (per-account dictionary only).
    std::optional<QString> sharedFilePath() const;
    // Moves the shared file's lines into the dictionary of forUid, who must be the signed-in account: a
    // person takes them as their own; nobody, an administrator neither, takes them for someone else
    // (cloud::CloudError "permission-denied"). Answers the number of lines taken, or none when the file
    // is no dictionary; the file is removed once its lines are safely written.
    QCoro::Task<std::optional<int>> claimShared(QString forUid);

    ~DictionaryService() override;

signals:
    void changed();

private:
    using Step = std::function<void(LearnedLines&)>;
    struct Write;
    struct Retries;
    // Follows the window to whoever is signed in now: another account's lines are dropped from memory.
    void _follow();
    bool _holdsCurrent() const;
    // The step is taken at once; the answer tells when its write has ended.
    std::shared_ptr<Write> _apply(Step step);
    std::shared_ptr<Write> _save(Step step);
    void _written(const std::shared_ptr<Write>& write);
    std::shared_ptr<Write> _remember(const QList<std::pair<QString, QStringList>>& linesByPaper);
    QCoro::Task<std::pair<std::optional<int>, bool>> _restore(QString text, bool replace);
    void _finishWriting();

    std::optional<QString> m_path;
    OwnerSource m_owner;
    std::optional<platform::LocalOwner> m_loadedFor;
    LearnedLines m_lines;
    // Taken here but not yet written, in order: after each write they go again on top of what the file held.
    QList<Step> m_unsaved;
    bool m_loaded = false;
    bool m_writable = true;
    quint64 m_ownerTurn = 0; // a write for an earlier owner's lines changes nothing in memory
    std::shared_ptr<Write> m_lastWrite;
    std::shared_ptr<QPromise<void>> m_reading; // the file's read at load, while it is under way
    std::shared_ptr<Retries> m_retries; // the worker's own: steps whose write failed, by file
    std::unique_ptr<QThreadPool> m_writer;
};

} // namespace services
