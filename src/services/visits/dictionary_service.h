#pragma once

#include "models/dictionary_entry.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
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
// Kept in "dictionary.json" of the application support folder, never in the cloud. One per window.
//
// Several windows may learn at once: every change is kept as a step, and saving takes a lock file,
// re-reads the file, applies this window's steps to what it holds and writes it atomically, so no window
// loses another's lines. A file that could not be read at load is moved aside before anything is written
// over it; when even that fails nothing is written.
class DictionaryService : public QObject {
    Q_OBJECT
public:
    static constexpr int kLimitPerPaper = 2000;

    static DictionaryService& instance();
    // No path: "dictionary.json" of the application support folder.
    explicit DictionaryService(std::optional<QString> filePath = std::nullopt, QObject* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> learn(QString paperId, QString text);
    QCoro::Task<void> learnLine(QString paperId, QString line);
    // The learnable lines of several texts (paper id, text), kept as one change: one write of the file.
    QCoro::Task<void> learnAll(QList<std::pair<QString, QString>> texts);
    QList<models::DictionaryEntry> suggest(const QString& paperId, const QString& typed, int limit = 8) const;
    QList<models::DictionaryEntry> topFor(const QString& paperId, int count) const;
    QList<models::DictionaryEntry> entriesFor(const QString& paperId) const;
    void edit(const QString& paperId, const models::DictionaryEntry& entry, const QString& newText);
    void remove(const QString& paperId, const models::DictionaryEntry& entry);
    void clear();
    QStringList paperIds() const;
    QString toBackup() const { return m_lines.toText(); }
    QCoro::Task<std::optional<int>> restore(QString text, bool replace);
    std::optional<QString> filePath() const;

signals:
    void changed();

private:
    using Step = std::function<void(LearnedLines&)>;
    void _apply(Step step);
    void _save();
    void _remember(const QList<std::pair<QString, QStringList>>& linesByPaper);

    std::optional<QString> m_path;
    LearnedLines m_lines;
    QList<Step> m_unsaved;
    bool m_loaded = false;
    bool m_writable = true;
};

} // namespace services
