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

    template <class T> QFuture<Outcome<T>> run(std::function<T(SqliteQueryReader&)> read)
    {
        auto promise = std::make_shared<QPromise<Outcome<T>>>();
        QFuture<Outcome<T>> future = promise->future();
        promise->start();
        m_pool.start([this, promise, read = std::move(read)] {
            Outcome<T> outcome;
            try {
                outcome.answer.emplace(inReadTransaction<T>(read));
            } catch (const SqliteIndexNotReady& missing) {
                outcome.missing = missing;
            } catch (...) {
                outcome.error = std::current_exception();
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        });
        return future;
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
