#include "platform/cloud/postgres/pg_connection.h"

#include "platform/cloud/postgres/pg_transport.h"
#include "platform/cloud/value.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <libpq-fe.h>
#include <mutex>
#include <vector>

namespace cloud {

namespace {

constexpr Oid byteaOid = 17;
constexpr Oid textOid = 25;

// Server messages may quote statement text; only the first line reaches an error message.
QString firstLine(const char* message)
{
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    return nl < 0 ? text : text.left(nl);
}

// The server's notices (and its last word when it ends a connection, which arrives as one) go to the
// debug log rather than straight to the terminal; an ended connection is reported by the failing call.
void logServerNotice(void*, const char* message)
{
    qDebug().noquote() << "[cloud] database server:" << firstLine(message);
}

QString codeForState(const QByteArray& state)
{
    if (state == "40001" || state == "40P01" || state == "23505")
        return QStringLiteral("aborted");
    if (state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03")
        return QStringLiteral("unavailable");
    if (state == "42501")
        return QStringLiteral("permission-denied");
    // The role's statement or lock time-out ended the statement (the server is there, just busy).
    if (state == "57014" || state == "55P03")
        return QStringLiteral("deadline-exceeded");
    if (state.startsWith("28"))
        return QStringLiteral("unauthenticated");
    // A row the server's own limits refuse (the document size), or a value a function refuses.
    if (state == "23514" || state == "22023")
        return QStringLiteral("invalid-argument");
    // Raised by the clinic schema's account functions.
    if (state == "OV001")
        return QStringLiteral("email-already-in-use");
    if (state == "OV002")
        return QStringLiteral("not-found");
    // A staff account asked for an e-mail a patient's portal login holds.
    if (state == "OV003")
        return QStringLiteral("email-held-by-portal-login");
    // An account asked for under a uid that has one.
    if (state == "OV004")
        return QStringLiteral("uid-already-exists");
    // A kept write whose id the server has recorded: it was applied before.
    if (state == "OV009")
        return QStringLiteral("already-applied");
    // A kept write first sent before the server forgot which writes it applied then: it may have been.
    if (state == "OV010")
        return QStringLiteral("failed-precondition");
    // A staff record that is not the caller's own to take: another role's, or kept under another address.
    if (state == "OV011")
        return QStringLiteral("failed-precondition");
    return QStringLiteral("internal");
}

constexpr Oid int2Oid = 21;
// Prepared statements kept per connection; statements past that are planned each time.
constexpr qsizetype maxPreparedStatements = 256;
constexpr Oid int2ArrayOid = 1005;
constexpr Oid textArrayOid = 1009;
constexpr Oid byteaArrayOid = 1001;

// The binary form of a one-dimensional array without nulls, each element already in binary form.
PgParam binaryArray(Oid arrayType, Oid elementType, const QList<QByteArray>& elements)
{
    QByteArray out;
    const auto put = [&out](qint32 n) {
        char b[4];
        qToBigEndian(n, b);
        out.append(b, 4);
    };
    put(elements.isEmpty() ? 0 : 1);
    put(0); // no nulls
    put(qint32(elementType));
    if (!elements.isEmpty()) {
        put(qint32(elements.size()));
        put(1); // lower bound
    }
    for (const QByteArray& e : elements) {
        put(qint32(e.size()));
        out.append(e);
    }
    PgParam p{out, true, false};
    p.type = arrayType;
    return p;
}

} // namespace

PgParam PgParam::textArray(const QStringList& values)
{
    QList<QByteArray> elements;
    elements.reserve(values.size());
    for (const QString& v : values)
        elements.append(v.toUtf8());
    return binaryArray(textArrayOid, textOid, elements);
}

PgParam PgParam::bytesArray(const QList<QByteArray>& values)
{
    return binaryArray(byteaArrayOid, byteaOid, values);
}

PgParam PgParam::smallintArray(const QList<int>& values)
{
    QList<QByteArray> elements;
    elements.reserve(values.size());
    for (int v : values) {
        char b[2];
        qToBigEndian(qint16(v), b);
        elements.append(QByteArray(b, 2));
    }
    return binaryArray(int2ArrayOid, int2Oid, elements);
}

PgResult::PgResult(pg_result* result)
    : m_result(result)
{
}

PgResult::PgResult(PgResult&& other) noexcept
    : m_result(std::exchange(other.m_result, nullptr))
{
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        if (m_result)
            PQclear(m_result);
        m_result = std::exchange(other.m_result, nullptr);
    }
    return *this;
}

PgResult::~PgResult()
{
    if (m_result)
        PQclear(m_result);
}

int PgResult::rows() const
{
    return m_result ? PQntuples(m_result) : 0;
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(m_result, row, column);
}

const char* PgResult::data(int row, int column) const
{
    return PQgetvalue(m_result, row, column);
}

int PgResult::size(int row, int column) const
{
    return PQgetlength(m_result, row, column);
}

QString PgResult::text(int row, int column) const
{
    return QString::fromUtf8(data(row, column), size(row, column));
}

QByteArray PgResult::bytes(int row, int column) const
{
    return QByteArray(data(row, column), size(row, column));
}

qint64 PgResult::int64(int row, int column) const
{
    if (isNull(row, column) || size(row, column) != 8)
        return 0;
    return qFromBigEndian<qint64>(data(row, column));
}

qint64 PgResult::affectedRows() const
{
    const char* n = m_result ? PQcmdTuples(m_result) : "";
    return n && *n ? QByteArray(n).toLongLong() : 0;
}

PgConnection::Lease& PgConnection::Lease::operator=(Lease&& other) noexcept
{
    if (this != &other) {
        if (m_connection) {
            m_connection->m_busy = false;
            m_connection->m_released.wakeOne();
        }
        m_connection = std::exchange(other.m_connection, nullptr);
    }
    return *this;
}

PgConnection::Lease::~Lease()
{
    if (m_connection) {
        m_connection->m_busy = false;
        m_connection->m_released.wakeOne();
    }
}

PgConnection::PgConnection(pg_conn* conn)
    : m_conn(conn)
    , m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    // Exactly one of the socket and the deadline wakes a waiter: whichever comes first turns the other off.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (!m_readNotifier || !m_readNotifier->isEnabled())
            return;
        m_readNotifier->setEnabled(false);
        m_deadlinePassed = true;
        m_readable.wakeOne();
    });
}

PgConnection::~PgConnection()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_conn)
        PQfinish(m_conn);
}

void PgConnection::setUpNotifiers()
{
    const int fd = PQsocket(m_conn);
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    m_readNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] {
        m_readNotifier->setEnabled(false);
        m_readable.wakeOne();
    });
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] {
        m_writeNotifier->setEnabled(false);
        m_writable.wakeOne();
    });
}

QCoro::Task<void> PgConnection::waitReadable()
{
    m_readNotifier->setEnabled(true);
    co_await m_readable.wait();
}

QCoro::Task<bool> PgConnection::waitReadableFor(int ms)
{
    m_deadlinePassed = false;
    m_readNotifier->setEnabled(true);
    m_deadline->start(ms);
    co_await m_readable.wait();
    m_deadline->stop();
    co_return !m_deadlinePassed;
}

QCoro::Task<void> PgConnection::waitWritable()
{
    m_writeNotifier->setEnabled(true);
    co_await m_writable.wait();
}

QCoro::Task<std::shared_ptr<PgConnection>> PgConnection::open(QString url, QString role, QString password)
{
    std::shared_ptr<PgConnection> connection = start(url, role, password);
    co_await connection->finishOpening();
    co_return connection;
}

std::shared_ptr<PgConnection> PgConnection::start(const QString& url, const QString& role, const QString& password)
{
    const PgTransport transport = PgTransport::forAddress(url);
    if (transport.refused)
        throw CloudError(QStringLiteral("failed-precondition"), transport.reason);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray roleBytes = role.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    // Keywords after the expanded address override what it says.
    std::vector<const char*> keys{"dbname", "application_name", "connect_timeout"};
    std::vector<const char*> values{urlBytes.constData(), "orvane", "10"};
    if (!role.isEmpty()) {
        keys.push_back("user");
        values.push_back(roleBytes.constData());
        // Never a password file or variable of this computer's user: the role signs in with its own.
        keys.push_back("passfile");
        values.push_back("/dev/null");
    }
    if (!password.isEmpty()) {
        keys.push_back("password");
        values.push_back(passwordBytes.constData());
    }
    if (!transport.sslmode.isEmpty()) {
        keys.push_back("sslmode");
        values.push_back(transport.sslmode.constData());
    }
    // A network that goes silent (no reset from the far end) must still end in "unavailable" within
    // seconds, not hang a statement or the change feed; set before the address so that it can override.
    // Prepared statements are planned for their values each time: a plan cached for the values (and
    // table sizes) of its first runs can be far off for a prefix that matches much more or less.
    const std::vector<const char*> liveKeys{"keepalives",       "keepalives_idle", "keepalives_interval",
                                            "keepalives_count", "tcp_user_timeout", "options"};
    const std::vector<const char*> liveValues{"1", "5", "2", "3", "10000", "-c plan_cache_mode=force_custom_plan"};
    keys.insert(keys.begin(), liveKeys.begin(), liveKeys.end());
    values.insert(values.begin(), liveValues.begin(), liveValues.end());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* raw = PQconnectStartParams(keys.data(), values.data(), 1);
    if (!raw)
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("Out of memory while connecting."));
    std::shared_ptr<PgConnection> connection(new PgConnection(raw));
    PQsetNoticeProcessor(raw, logServerNotice, nullptr);
    if (PQstatus(raw) == CONNECTION_BAD)
        connection->failConnection("connect");
    return connection;
}

QCoro::Task<void> PgConnection::finishOpening()
{
    // A server that takes the connection and then says nothing (a network that drops without refusing)
    // would hold the opening for ever.
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, this, [this] {
        qDebug().noquote() << "[cloud] the clinic database did not answer the connection in time";
        abandon();
    });
    deadline.start(kOpeningDeadlineMs);
    PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
    while (poll != PGRES_POLLING_OK) {
        if (poll == PGRES_POLLING_FAILED || m_broken)
            failConnection("connect");
        // The socket may change while connecting (another address tried), so notifiers are renewed.
        setUpNotifiers();
        if (poll == PGRES_POLLING_READING)
            co_await waitReadable();
        else
            co_await waitWritable();
        poll = m_broken ? PGRES_POLLING_FAILED : PQconnectPoll(m_conn);
    }
    setUpNotifiers();
    if (PQsetnonblocking(m_conn, 1) != 0)
        failConnection("connect");
}

QString PgConnection::scramVerifier(const QString& role, const QString& password) const
{
    const QByteArray roleBytes = role.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    char* verifier = PQencryptPasswordConn(m_conn, passwordBytes.constData(), roleBytes.constData(), "scram-sha-256");
    if (!verifier)
        throw CloudError(QStringLiteral("internal"), QStringLiteral("The password could not be prepared: %1")
                                                         .arg(firstLine(PQerrorMessage(m_conn))));
    const QString text = QString::fromUtf8(verifier);
    PQfreemem(verifier);
    return text;
}

void PgConnection::markLost()
{
    const bool first = !m_broken;
    m_broken = true;
    if (first)
        emit connectionLost();
}

bool PgConnection::endedWhileIdle()
{
    if (m_broken)
        return true;
    if (m_busy || PQisBusy(m_conn))
        return false;
    // The first read takes what the server said (its "terminating connection" goes unparsed while idle),
    // the second meets the end of the stream; on a live connection both find nothing and return at once.
    for (int i = 0; i < 2 && !m_broken; ++i) {
        if (PQconsumeInput(m_conn) == 0 || PQstatus(m_conn) == CONNECTION_BAD)
            m_broken = true;
    }
    return m_broken;
}

void PgConnection::abandon()
{
    m_broken = true;
    m_readable.wakeOne();
    m_writable.wakeOne();
}

void PgConnection::failConnection(const char* what)
{
    const QString message = firstLine(PQerrorMessage(m_conn));
    // A refused password is the caller's problem, not the network's; so is a role that may not connect to this
    // database (another clinic's role of the same server).
    if (message.contains(QLatin1String("password authentication failed"))
        || message.contains(QLatin1String("no password supplied")) || message.contains(QLatin1String("SCRAM"))
        || message.contains(QLatin1String("permission denied for database"))) {
        m_broken = true;
        throw CloudError(QStringLiteral("invalid-credential"), QStringLiteral("The database refused the sign-in."));
    }
    // The password was right, and the server took the account's sign-in away (its access was removed).
    if (message.contains(QLatin1String("is not permitted to log in"))) {
        m_broken = true;
        throw CloudError(QStringLiteral("user-disabled"), QStringLiteral("The account's access was removed."));
    }
    markLost();
    throw CloudError(QStringLiteral("unavailable"),
                     QStringLiteral("The clinic database cannot be reached (%1): %2").arg(QLatin1String(what), message));
}

QCoro::Task<PgConnection::Lease> PgConnection::lease()
{
    while (m_busy)
        co_await m_released.wait();
    m_busy = true;
    co_return Lease(this);
}

QCoro::Task<void> PgConnection::flush()
{
    while (true) {
        const int rc = PQflush(m_conn);
        if (rc == 0)
            co_return;
        if (rc < 0)
            failConnection("send");
        co_await waitWritable();
        if (m_broken)
            failConnection("send"); // given up meanwhile
    }
}

QCoro::Task<void> PgConnection::readInput()
{
    if (m_broken)
        failConnection("read"); // given up while nobody was reading
    if (m_answerDeadlineMs > 0) {
        const bool spoke = co_await waitReadableFor(m_answerDeadlineMs);
        if (!spoke && !m_broken)
            failSilent();
    } else {
        co_await waitReadable();
    }
    // A server that shuts down says so before closing; libpq then drops the socket while reporting success.
    if (m_broken || !PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
        failConnection("read");
}

QCoro::Task<void> PgConnection::readInputAlive(int silentMs)
{
    while (true) {
        if (m_broken)
            failConnection("read");
        const bool spoke = co_await waitReadableFor(silentMs);
        if (m_broken)
            failConnection("read");
        if (!spoke) {
            if (m_probing)
                failSilent();
            // The smallest question there is: an empty statement, answered at once by a server that is there.
            if (!PQsendQuery(m_conn, ""))
                failConnection("send");
            co_await flush();
            m_probing = true;
            continue;
        }
        if (!PQconsumeInput(m_conn) || PQstatus(m_conn) != CONNECTION_OK)
            failConnection("read");
        if (!m_probing)
            co_return;
        // The answer to the question, once whole (PQgetResult would block for the rest of it); notices that
        // came meanwhile wait for the caller.
        while (!PQisBusy(m_conn)) {
            pg_result* r = PQgetResult(m_conn);
            if (!r) {
                m_probing = false;
                co_return;
            }
            PQclear(r);
        }
    }
}

void PgConnection::failSilent()
{
    m_silent = true;
    markLost();
    throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The clinic database stopped answering."));
}

void PgConnection::ensureOpen()
{
    if (m_broken || PQstatus(m_conn) != CONNECTION_OK) {
        markLost();
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The connection to the clinic database is lost."));
    }
}

// A statement's parameters in the form libpq takes them; the views point into the statement's own data.
struct PgConnection::Bound {
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit Bound(const QList<PgParam>& params)
    {
        const size_t n = size_t(params.size());
        types.resize(n);
        values.resize(n);
        lengths.resize(n);
        formats.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const PgParam& p = params[qsizetype(i)];
            types[i] = p.type ? Oid(p.type) : (p.binary ? byteaOid : 0);
            values[i] = p.null ? nullptr : p.data.constData();
            lengths[i] = int(p.data.size());
            formats[i] = p.binary ? 1 : 0;
        }
    }
    int count() const { return int(types.size()); }
};

namespace {

std::atomic<quint64> pgExchanges{0};

} // namespace

// A statement with parameters is prepared once per connection and then only executed: the server plans
// it again only when that pays, which is most of a point read's time. Empty: sent unprepared.
QCoro::Task<QByteArray> PgConnection::preparedName(const QByteArray& sql, const Bound& bound)
{
    if (bound.count() == 0)
        co_return QByteArray();
    QByteArray name = m_prepared.value(sql);
    if (name.isEmpty() && m_prepared.size() < maxPreparedStatements) {
        const QByteArray fresh = "orvane_" + QByteArray::number(m_prepared.size() + 1);
        if (!PQsendPrepare(m_conn, fresh.constData(), sql.constData(), bound.count(), bound.types.data()))
            failConnection("send");
        pgExchanges.fetch_add(1, std::memory_order_relaxed);
        co_await flush();
        co_await collect();
        m_prepared.insert(sql, fresh);
        name = fresh;
    }
    co_return name;
}

namespace {

std::atomic<quint64> pgStatementsSent{0};
// Time during which some connection of this process waited for an answer: waits that overlap (another
// connection's statement meanwhile) count once.
struct ServerWaits {
    std::mutex lock;
    int outstanding = 0;
    qint64 since = 0;
    qint64 total = 0;
};

ServerWaits& serverWaits()
{
    static ServerWaits waits;
    return waits;
}

qint64 nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One exchange's wait, from its sending to its end, however it ends.
class Waiting {
public:
    Waiting()
    {
        ServerWaits& w = serverWaits();
        const std::lock_guard<std::mutex> held(w.lock);
        if (w.outstanding++ == 0)
            w.since = nowMicros();
    }
    ~Waiting()
    {
        ServerWaits& w = serverWaits();
        const std::lock_guard<std::mutex> held(w.lock);
        if (--w.outstanding == 0)
            w.total += nowMicros() - w.since;
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
};

} // namespace

qint64 PgConnection::waitedForServerMicros()
{
    ServerWaits& w = serverWaits();
    const std::lock_guard<std::mutex> held(w.lock);
    return w.total + (w.outstanding > 0 ? nowMicros() - w.since : 0);
}

quint64 PgConnection::statementsSent()
{
    return pgStatementsSent.load(std::memory_order_relaxed);
}

quint64 PgConnection::exchanges()
{
    return pgExchanges.load(std::memory_order_relaxed);
}

void PgConnection::send(const QByteArray& sql, const QByteArray& name, const Bound& b)
{
    pgStatementsSent.fetch_add(1, std::memory_order_relaxed);
    const int sent = name.isEmpty() ? PQsendQueryParams(m_conn, sql.constData(), b.count(), b.types.data(),
                                                        b.values.data(), b.lengths.data(), b.formats.data(), 1)
                                    : PQsendQueryPrepared(m_conn, name.constData(), b.count(), b.values.data(),
                                                          b.lengths.data(), b.formats.data(), 1);
    if (!sent)
        failConnection("send");
}

QCoro::Task<PgResult> PgConnection::exec(QByteArray sql, QList<PgParam> params)
{
    ensureOpen();
    const Bound bound(params);
    const QByteArray name = co_await preparedName(sql, bound);
    const Waiting waiting;
    send(sql, name, bound);
    pgExchanges.fetch_add(1, std::memory_order_relaxed);
    co_await flush();
    PgResult result = co_await collect();
    co_return result;
}

QCoro::Task<std::vector<PgResult>> PgConnection::execAll(QList<PgStatement> statements)
{
    ensureOpen();
    std::vector<Bound> bound;
    bound.reserve(size_t(statements.size()));
    QList<QByteArray> names;
    for (const PgStatement& st : statements) {
        bound.emplace_back(st.params);
        // Named results: GCC 12 mishandles an awaited value used directly as an argument.
        const QByteArray name = co_await preparedName(st.sql, bound.back());
        names.append(name);
    }
    const Waiting waiting;
    if (!PQenterPipelineMode(m_conn))
        failConnection("send");
    for (qsizetype i = 0; i < statements.size(); ++i)
        send(statements[i].sql, names[i], bound[size_t(i)]);
    if (!PQpipelineSync(m_conn))
        failConnection("send");
    pgExchanges.fetch_add(1, std::memory_order_relaxed);
    co_await flush();
    std::vector<PgResult> results;
    Failure failure;
    for (qsizetype i = 0; i < statements.size(); ++i) {
        PgResult result = co_await collectInto(failure);
        results.push_back(std::move(result));
    }
    // The sync point ends the pipeline (after a failure the statements after it were skipped).
    while (PQisBusy(m_conn))
        co_await readInput();
    PQclear(PQgetResult(m_conn));
    if (!PQexitPipelineMode(m_conn))
        failConnection("read");
    failure.raise(*this);
    co_return results;
}

QCoro::Task<PgResult> PgConnection::collect()
{
    Failure failure;
    PgResult kept = co_await collectInto(failure);
    failure.raise(*this);
    co_return kept;
}

void PgConnection::Failure::raise(PgConnection& connection) const
{
    if (PQstatus(connection.m_conn) != CONNECTION_OK) {
        connection.markLost();
        throw CloudError(QStringLiteral("unavailable"), QStringLiteral("The connection to the clinic database is lost."));
    }
    if (state.isEmpty())
        return;
    const QString code = codeForState(state);
    if (code == QLatin1String("unavailable"))
        connection.markLost();
    throw CloudError(code, message);
}

// Reads the results of one statement up to its end; its first error is kept in failure (the first of
// all, when several statements are read).
QCoro::Task<PgResult> PgConnection::collectInto(Failure& failure)
{
    PgResult kept;
    while (true) {
        while (PQisBusy(m_conn))
            co_await readInput();
        pg_result* r = PQgetResult(m_conn);
        if (!r)
            break;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            if (failure.state.isEmpty()) {
                failure.state = QByteArray(PQresultErrorField(r, PG_DIAG_SQLSTATE) ? PQresultErrorField(r, PG_DIAG_SQLSTATE)
                                                                                   : "XX000");
                failure.message = firstLine(PQresultErrorMessage(r));
            }
            PQclear(r);
            continue;
        }
        if (status == PGRES_PIPELINE_ABORTED) {
            PQclear(r);
            continue;
        }
        kept = PgResult(r);
    }
    co_return kept;
}

} // namespace cloud
