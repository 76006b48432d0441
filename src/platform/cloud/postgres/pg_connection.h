#pragma once

#include "platform/cloud/internal/wakeup.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

struct pg_conn;
struct pg_result;
class QSocketNotifier;
class QTimer;

namespace cloud {

// One parameter of a statement: text (sent as text), bytes (sent as binary bytea) or a one-dimensional
// array (sent in binary form, so a whole batch of rows travels in one statement through unnest()).
struct PgParam {
    QByteArray data;
    bool binary = false;
    bool null = false;
    unsigned type = 0; // the type's oid when sent in binary form; 0 lets the server infer it

    static PgParam text(const QString& s) { return {s.toUtf8(), false, false}; }
    static PgParam number(qint64 n) { return {QByteArray::number(n), false, false}; }
    static PgParam bytes(const QByteArray& b) { return {b, true, false}; }
    static PgParam textArray(const QStringList& values);
    static PgParam bytesArray(const QList<QByteArray>& values);
    static PgParam smallintArray(const QList<int>& values);
};

// The parameters of one statement (a function, not a braced list: braced lists inside co_await
// expressions miscompile with GCC 12).
template <class... P>
QList<PgParam> pgParams(P&&... params)
{
    QList<PgParam> list;
    list.reserve(qsizetype(sizeof...(P)));
    (list.append(std::forward<P>(params)), ...);
    return list;
}

// One statement of several sent together.
struct PgStatement {
    QByteArray sql;
    QList<PgParam> params;
};

// A statement's rows, all columns in binary form.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* result);
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult();

    int rows() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    const char* data(int row, int column) const;
    int size(int row, int column) const;
    qint64 int64(int row, int column) const; // an int8 column
    qint64 affectedRows() const;

private:
    pg_result* m_result = nullptr;
};

// One libpq connection driven without blocking: every statement is sent asynchronously and its answer
// awaited on the socket, so the event loop keeps running. One statement at a time: callers hold the
// connection through a Lease for as long as their statements belong together (a transaction).
// Failures are CloudErrors: "unavailable" when the server cannot be reached or the connection breaks,
// "aborted" for serialization failures, deadlocks and unique-key races, "internal" for anything else.
class PgConnection : public QObject {
    Q_OBJECT
public:
    // Connects to the address ("postgresql://host:port/dbname?sslmode=...") as the role, which replaces
    // any user the address names. The password is given separately and never becomes part of any text
    // that is logged or kept. A refused sign-in is "invalid-credential".
    static QCoro::Task<std::shared_ptr<PgConnection>> open(QString url, QString role = {}, QString password = {});
    // open() in two steps, for a caller that may have to give the connection up while it is being made:
    // start() begins (and fails as open() does), finishOpening() waits until the server took the sign-in.
    // A connection abandoned meanwhile fails it with "unavailable".
    static std::shared_ptr<PgConnection> start(
        const QString& url, const QString& role = {}, const QString& password = {});
    QCoro::Task<void> finishOpening();
    // The SCRAM-SHA-256 verifier of a password, made here so that the password itself never reaches
    // the server.
    QString scramVerifier(const QString& role, const QString& password) const;
    ~PgConnection() override;

    class Lease {
    public:
        Lease() = default;
        explicit Lease(PgConnection* connection) : m_connection(connection) {}
        Lease(Lease&& other) noexcept : m_connection(std::exchange(other.m_connection, nullptr)) {}
        Lease& operator=(Lease&& other) noexcept;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();

    private:
        PgConnection* m_connection = nullptr;
    };
    QCoro::Task<Lease> lease();

    // Runs one statement ($1.. are the parameters). The caller holds a lease.
    QCoro::Task<PgResult> exec(QByteArray sql, QList<PgParam> params = {});
    // Sends the statements at once and waits for their answers together (one round trip instead of
    // one each); their results in order. The server skips the statements after a failing one, and the
    // first failure is thrown. The caller holds a lease.
    QCoro::Task<std::vector<PgResult>> execAll(QList<PgStatement> statements);
    bool isBroken() const { return m_broken; }
    // Without asking the server: whether it ended this connection while nobody used it (a restart, an
    // administrator's command), as it says on the socket before it closes. Such a connection is given up
    // quietly, so that the next statement opens another instead of failing; one in use is left to its
    // statement.
    bool endedWhileIdle();
    // Gives the connection up: a readInput() or finishOpening() under way (or the next one) fails with
    // "unavailable".
    void abandon();
    pg_conn* handle() const { return m_conn; }
    // Statements sent by every connection of this process so far (tests count what a feature costs).
    static quint64 statementsSent();
    // Round trips to the server made by every connection of this process so far: a statement, a batch
    // of statements sent together, or the preparing of a statement this connection has not seen.
    static quint64 exchanges();
    // Microseconds during which some connection of this process had sent a statement (or statements sent
    // together) and not yet taken all of its answer, overlapping waits counted once: the server's part of
    // what a caller waited for (a benchmark sets it beside the whole).
    static qint64 waitedForServerMicros();

    // Waits until the socket has data and reads it; fails with "unavailable" when the connection broke.
    QCoro::Task<void> readInput();
    // readInput() for a connection that waits for the server to speak (the change feed): after silentMs of
    // silence the server is asked a trivial question, and when that too is met by silentMs of silence the
    // connection is taken as lost ("unavailable", wentSilent() true). A network that drops everything
    // without refusing (which TCP's keepalives do not see when something on the way still answers them) is
    // found within twice silentMs.
    QCoro::Task<void> readInputAlive(int silentMs);
    bool wentSilent() const { return m_silent; }
    // Statements whose answer does not begin within ms are taken as lost with their connection, as above
    // (0, the default: waited for as long as the server takes).
    void setAnswerDeadline(int ms) { m_answerDeadlineMs = ms; }
    // How long opening a connection may take before it is given up as "unavailable": libpq leaves a
    // connection made without blocking to its caller's own clock.
    static constexpr int kOpeningDeadlineMs = 10000;

signals:
    // The server could not be reached any more (emitted once, before the failing call throws).
    void connectionLost();

private:
    explicit PgConnection(pg_conn* conn);
    QCoro::Task<void> waitReadable();
    // Waits until the socket has data (true) or ms passed (false).
    QCoro::Task<bool> waitReadableFor(int ms);
    QCoro::Task<void> waitWritable();
    QCoro::Task<void> flush();
    struct Bound;
    struct Failure {
        QByteArray state; // SQLSTATE of the first error, empty when none
        QString message;
        void raise(PgConnection& connection) const;
    };
    void ensureOpen();
    QCoro::Task<QByteArray> preparedName(const QByteArray& sql, const Bound& bound);
    void send(const QByteArray& sql, const QByteArray& name, const Bound& bound);
    QCoro::Task<PgResult> collect();
    QCoro::Task<PgResult> collectInto(Failure& failure);
    [[noreturn]] void failConnection(const char* what);
    [[noreturn]] void failSilent();
    void markLost();
    void setUpNotifiers();

    pg_conn* m_conn = nullptr;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    Wakeup m_readable;
    Wakeup m_writable;
    Wakeup m_released; // the lease is free again
    QHash<QByteArray, QByteArray> m_prepared; // statement text -> name
    bool m_busy = false;
    bool m_broken = false;
    bool m_probing = false; // readInputAlive() asked the server whether it is there
    bool m_silent = false;
    int m_answerDeadlineMs = 0;
    QTimer* m_deadline = nullptr;
    bool m_deadlinePassed = false;
};

} // namespace cloud
