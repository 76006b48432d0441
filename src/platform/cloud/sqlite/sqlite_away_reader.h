#pragma once

#include "platform/cloud/field_path.h"
#include "platform/cloud/sqlite/sqlite_query_reader.h"

#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QString>
#include <QThreadPool>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {

class SqliteConnection;
class SqliteDecodedDocuments;

// Thrown on the worker by a read that needs a field (or pair) not yet indexed and filled: the window's
// thread enters or waits for it, then asks again. Nothing was read.
struct SqliteIndexNotReady {
    SqliteIndexScope scope;
    FieldPath field;
    std::optional<FieldPath> orderField;
};

// Reads of the embedded file on one worker thread, through a connection and decoded documents of its own,
// so that a year of documents is read and decoded while the window goes on painting. Reads run one after
// another, in the order they were asked, each inside one read transaction (one consistent state of the
// file). The worker never writes: a field index it finds missing or still filling is reported back.
class SqliteAwayReader {
public:
    template <class T> struct Outcome {
        std::optional<T> answer;
        std::optional<SqliteIndexNotReady> missing;
        std::exception_ptr error;
    };

    explicit SqliteAwayReader(QString filePath);
    // Waits for the read under way.
    ~SqliteAwayReader();
    SqliteAwayReader(const SqliteAwayReader&) = delete;
    SqliteAwayReader& operator=(const SqliteAwayReader&) = delete;

    // A read under way: done once its outcome is in the slot. The outcome is moved out of the slot, not kept
    // by the future: a future's copy of a year of documents would be freed when its last watcher goes, from
    // the event loop, on the window's thread.
    template <class T> struct Running {
        QFuture<void> done;
        std::shared_ptr<Outcome<T>> outcome;
    };

    template <class T> Running<T> run(std::function<T(SqliteQueryReader&)> read)
    {
        auto promise = std::make_shared<QPromise<void>>();
        Running<T> running { promise->future(), std::make_shared<Outcome<T>>() };
        promise->start();
        m_pool.start([this, promise, slot = running.outcome, read = std::move(read)] {
            try {
                slot->answer.emplace(inReadTransaction<T>(read));
            } catch (const SqliteIndexNotReady& missing) {
                slot->missing = missing;
            } catch (...) {
                slot->error = std::current_exception();
            }
            promise->finish();
        });
        return running;
    }

private:
    template <class T> T inReadTransaction(const std::function<T(SqliteQueryReader&)>& read)
    {
        SqliteQueryReader& reader = open();
        begin();
        try {
            T answer = read(reader);
            end();
            return answer;
        } catch (...) {
            end();
            throw;
        }
    }
    // On the worker only.
    SqliteQueryReader& open();
    void begin();
    void end();
    qint64 indexedField(const SqliteIndexScope& scope, const FieldPath& field, const FieldPath* orderField);

    QString m_filePath;
    QThreadPool m_pool;
    std::unique_ptr<SqliteConnection> m_db;
    std::unique_ptr<SqliteDecodedDocuments> m_decoded;
    std::unique_ptr<SqliteQueryReader> m_reader;
    QHash<QString, qint64> m_indexed; // fields found filled, by sqlite_index::cacheKey
};

} // namespace cloud
