#include "http_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One request on its own connection from the given loopback address; the whole answer, or what came of it
// before the server closed the connection or the time ran out. The server runs in this thread, so the wait
// keeps the event loop turning.
// Runs the event loop until the socket is in the state or the time is up. Not QTest::qWaitFor, which sleeps
// 10 ms between its rounds: a 20 MB body would cross at a few megabytes a second.
bool waitForState(QTcpSocket& socket, QAbstractSocket::SocketState state, int waitMs)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::stateChanged, &loop, [&] {
        if (socket.state() == state)
            loop.quit();
    });
    if (socket.state() == state)
        return true;
    limit.start(waitMs);
    loop.exec();
    return socket.state() == state;
}

QByteArray exchange(quint16 port, const QByteArray& request, const QString& from = QStringLiteral("127.0.0.2"),
                    int waitMs = 5000)
{
    QTcpSocket socket;
    socket.bind(QHostAddress(from));
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitForState(socket, QAbstractSocket::ConnectedState, waitMs))
        return {};
    socket.write(request);
    if (!waitForState(socket, QAbstractSocket::UnconnectedState, waitMs))
        qWarning("the server did not close the connection in time");
    return answer + socket.readAll();
}

qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// A shell on this computer playing the misbehaving clients, so their sending costs this process nothing.
class ShellClients {
public:
    explicit ShellClients(const QString& script)
    {
        m_shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        m_shell.waitForStarted();
    }
    ~ShellClients()
    {
        m_shell.kill();
        m_shell.waitForFinished(5000);
    }

    // What the shell said on its error output, and whether it still runs.
    QString report()
    {
        return QString::fromLocal8Bit(m_shell.readAllStandardError()).trimmed()
            + (m_shell.state() == QProcess::NotRunning ? QStringLiteral(" (ended)") : QStringLiteral(" (running)"));
    }

private:
    QProcess m_shell;
};

} // namespace

class HttpServerTest : public QObject {
    Q_OBJECT

    // Handlers that never answer: what a hung relay call looks like from the server.
    QList<HttpReply> m_held;

    std::unique_ptr<HttpServer> serverWith(const HttpServerLimits& limits)
    {
        auto server = std::make_unique<HttpServer>(limits);
        server->route("GET", QStringLiteral("/hello"), [](const HttpRequest& request, HttpReply reply) {
            HttpAnswer answer = HttpAnswer::text(200, "hello " + request.query.queryItemValue(QStringLiteral("who")).toUtf8());
            answer.headers.append(std::pair<QByteArray, QByteArray>("x-note", "a\r\nSet-Cookie: forged"));
            reply.send(answer);
        });
        server->route("POST", QStringLiteral("/echo"), [](const HttpRequest& request, HttpReply reply) {
            reply.send(HttpAnswer::text(200, request.body));
        });
        server->route("GET", QStringLiteral("/media/*"), [](const HttpRequest& request, HttpReply reply) {
            reply.send(HttpAnswer::text(200, request.path.toUtf8()));
        });
        server->route("POST", QStringLiteral("/upload"), [](const HttpRequest& request, HttpReply reply) {
            const auto parts = request.formParts();
            if (!parts) {
                reply.send(HttpAnswer::text(400, "not a form"));
                return;
            }
            QByteArray summary;
            for (const HttpFormPart& part : *parts)
                summary += part.name + "/" + part.fileName + "/" + part.contentType + "/" + QByteArray::number(part.body.size()) + ";";
            reply.send(HttpAnswer::text(200, summary));
        }, 24 * 1024 * 1024);
        server->route({}, QStringLiteral("/hang"), [this](const HttpRequest&, HttpReply reply) { m_held.append(reply); });
        if (!server->listen(QHostAddress::LocalHost, 0))
            return nullptr;
        return server;
    }

private slots:
    void cleanup() { m_held.clear(); }

    void answersAndRefusals_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("a route") << QByteArray("GET /hello?who=ana HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("HTTP/1.1 200 OK")
                                 << QByteArray("hello ana\n");
        QTest::newRow("HEAD sends no body") << QByteArray("HEAD /hello HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 200 OK")
                                            << QByteArray();
        QTest::newRow("a body with its length, extra bytes ignored")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 5\r\n\r\nabcdeXYZ") << QByteArray("HTTP/1.1 200 OK")
            << QByteArray("abcde\n");
        QTest::newRow("a path under a prefix route") << QByteArray("GET /media/a/b.png HTTP/1.1\r\n\r\n")
                                                     << QByteArray("HTTP/1.1 200 OK") << QByteArray("/media/a/b.png\n");
        QTest::newRow("wrong method") << QByteArray("DELETE /hello HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 405 ")
                                      << QByteArray("method not allowed\n");
        QTest::newRow("unknown path") << QByteArray("GET /nothing HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 404 ")
                                      << QByteArray("not found\n");
        QTest::newRow("body over the limit") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 70000\r\n\r\n")
                                             << QByteArray("HTTP/1.1 413 ") << QByteArray("request too large\n");
        QTest::newRow("chunked body") << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                                      << QByteArray("HTTP/1.1 411 ") << QByteArray("send the body with a Content-Length\n");
        QTest::newRow("two lengths") << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
                                     << QByteArray("HTTP/1.1 400 ") << QByteArray("bad Content-Length\n");
        QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << QByteArray("HTTP/1.1 400 ") << QByteArray("bad request\n");
        QTest::newRow("head too large") << "GET /hello HTTP/1.1\r\nX: " + QByteArray(20000, 'a')
                                        << QByteArray("HTTP/1.1 431 ") << QByteArray("request head too large\n");
    }
    void answersAndRefusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        const auto server = serverWith({});
        QVERIFY(server);
        const QByteArray answer = exchange(server->port(), request);
        QVERIFY2(answer.startsWith(statusLine), answer.constData());
        const qsizetype headEnd = answer.indexOf("\r\n\r\n");
        QVERIFY(headEnd > 0);
        QCOMPARE(answer.mid(headEnd + 4), body);
        // A handler's header value cannot add a header line of its own.
        QVERIFY(!answer.left(headEnd).contains("\r\nSet-Cookie"));
    }

    void formUploadWithinTheRouteLimit_data()
    {
        QTest::addColumn<qsizetype>("imageBytes");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("20 MB image") << qsizetype(20 * 1024 * 1024)
                                     << QByteArray("HTTP/1.1 200 OK");
        QTest::newRow("over the route's limit") << qsizetype(25 * 1024 * 1024) << QByteArray("HTTP/1.1 413 ");
    }
    void formUploadWithinTheRouteLimit()
    {
        QFETCH(qsizetype, imageBytes);
        QFETCH(QByteArray, answer);
        // 20 MB take seconds of the processor under the sanitizers, and a busy machine gives them a fifth of one:
        // the request's deadline is not what is checked here, so neither it nor the wait cuts the upload short.
        constexpr std::chrono::milliseconds kUploadBound { 120000 };
        HttpServerLimits limits;
        limits.requestDeadline = kUploadBound;
        const auto server = serverWith(limits);
        QVERIFY(server);
        const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nfront tooth\r\n"
                                "--XyZ\r\nContent-Disposition: form-data; name=\"image\"; filename=\"x.png\"\r\n"
                                "Content-Type: image/png\r\n\r\n"
                              + QByteArray(imageBytes, '\x89') + "\r\n--XyZ--\r\n";
        // Refused from its head: a client that has begun sending still reads the refusal.
        const bool refused = answer.contains("413");
        const QByteArray request = "POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
                                 + (refused ? body.left(1024 * 1024) : body);
        const QByteArray received
            = exchange(server->port(), request, QStringLiteral("127.0.0.2"), int(kUploadBound.count()));
        QVERIFY2(received.startsWith(answer), received.left(200).constData());
        if (answer.contains("200"))
            QVERIFY2(received.endsWith("note///11;image/x.png/image/png/" + QByteArray::number(imageBytes) + ";\n"),
                     received.constData());
    }

    // One computer holds idle connections, drips a request head and streams without end after a request whose
    // answer never comes; the server keeps serving others and holds no more than a bounded amount of memory.
    void abusiveClientsDoNotStarveOthers()
    {
        HttpServerLimits limits;
        limits.headDeadline = std::chrono::milliseconds(400);
        limits.requestDeadline = std::chrono::milliseconds(800);
        limits.maxConnectionsPerClient = 6;
        const auto server = serverWith(limits);
        QVERIFY(server);
        const QString port = QString::number(server->port());
        const qint64 residentBefore = residentKilobytes();

        const ShellClients streamer(QStringLiteral("(printf 'POST /hang HTTP/1.1\\r\\nContent-Length: 2\\r\\n\\r\\nok'; "
                                                   "exec cat /dev/zero) >/dev/tcp/127.0.0.1/%1").arg(port));
        QTRY_COMPARE_WITH_TIMEOUT(m_held.size(), 1, 5000);
        const ShellClients idlers(QStringLiteral("for i in $(seq 40); do exec {fd}<>/dev/tcp/127.0.0.1/%1; done; sleep 30")
                                      .arg(port));
        QTcpSocket dripping;
        dripping.bind(QHostAddress(QStringLiteral("127.0.0.3")));
        dripping.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(dripping.waitForConnected(5000));
        QTimer drip;
        connect(&drip, &QTimer::timeout, &dripping, [&dripping] { dripping.write("G"); });
        drip.start(50);

        // Others are served, one after another, for well past every deadline while the abusers go on; on a
        // busy machine that takes more exchanges, never fewer.
        QElapsedTimer streaming;
        streaming.start();
        int served = 0;
        while (served < 6 || streaming.elapsed() < 2500) {
            QVERIFY(exchange(server->port(), "GET /hello?who=b HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
            ++served;
            QVERIFY2(server->connectionCount() <= limits.maxConnectionsPerClient + 2,
                     qPrintable(QString::number(server->connectionCount())));
            QVERIFY2(server->bufferedBytes() <= 1024 * 1024, qPrintable(QString::number(server->bufferedBytes())));
            QTest::qWait(100);
        }
        // The dripping head is cut off at its deadline.
        QTRY_COMPARE(dripping.state(), QAbstractSocket::UnconnectedState);
        const qint64 grown = residentKilobytes() - residentBefore;
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(grown)));
        // The hung request still holds its connection, and its late answer is taken.
        QVERIFY(m_held.first().isOpen());
    }

    // A connection opened ahead of need and never used is closed without an answer, so a client sends its
    // request on a new one; a request head begun but not finished in time is still answered 408.
    void connectionsPastTheHeadDeadline_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("answerStart");
        QTest::newRow("nothing sent") << QByteArray() << QByteArray();
        QTest::newRow("head begun") << QByteArray("GET /hel") << QByteArray("HTTP/1.1 408");
    }

    void connectionsPastTheHeadDeadline()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answerStart);
        HttpServerLimits limits;
        limits.headDeadline = std::chrono::milliseconds(300);
        const auto server = serverWith(limits);
        QVERIFY(server);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(socket.waitForConnected(5000));
        if (!sent.isEmpty())
            socket.write(sent);
        QByteArray received;
        connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
        received += socket.readAll();
        QVERIFY2(received.startsWith(answerStart), received.left(80).constData());
        if (answerStart.isEmpty())
            QVERIFY(received.isEmpty());
    }

    // A body over the in-memory size waits in a private temporary file, which goes when the request is answered
    // or its client leaves; bodies past the budgets are refused before any of them is read.
    void largeBodiesWaitInPrivateFilesWithinBudgets()
    {
        QTemporaryDir bodies;
        HttpServerLimits limits;
        limits.bodyInMemoryBytes = 64 * 1024;
        limits.maxBodiesInFiles = 1;
        limits.maxBodyBytesHeld = 100 * 1024;
        limits.bodyFolder = bodies.path();
        const auto server = serverWith(limits);
        QVERIFY(server);
        // The modes of the files this process holds open in the folder (a temporary file may have no name there).
        const auto waiting = [&bodies] {
            QList<int> modes;
            const QDir descriptors(QStringLiteral("/proc/self/fd"));
            for (const QFileInfo& fd : descriptors.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
                struct stat status {};
                if (fd.symLinkTarget().startsWith(bodies.path() + QLatin1Char('/'))
                    && ::stat(QFile::encodeName(fd.filePath()).constData(), &status) == 0)
                    modes << int(status.st_mode & 0777);
            }
            return modes;
        };
        const auto formOf = [](qsizetype bytes) {
            return "--b\r\nContent-Disposition: form-data; name=\"image\"; filename=\"x.png\"\r\n\r\n"
                 + QByteArray(bytes, 'x') + "\r\n--b--\r\n";
        };
        const auto requestOf = [](const QByteArray& path, const QByteArray& body, qsizetype announced) {
            return "POST " + path + " HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: "
                 + QByteArray::number(announced) + "\r\n\r\n" + body;
        };

        // Finished: the handler reads the whole form, and the file is gone after the answer.
        const QByteArray form = formOf(1024 * 1024);
        const QByteArray done = exchange(server->port(), requestOf("/upload", form, form.size()));
        QVERIFY2(done.contains("image/x.png//1048576;"), done.left(200).constData());
        QTRY_VERIFY(waiting().isEmpty());

        // In flight: one body on its way to a file, owner-only; a second is refused at its head.
        QTcpSocket sending;
        sending.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(sending.waitForConnected(5000));
        sending.write(requestOf("/upload", form.left(200 * 1024), form.size()));
        QTRY_COMPARE(waiting(), QList<int>{0600});
        QVERIFY(exchange(server->port(), requestOf("/upload", form, form.size())).startsWith("HTTP/1.1 503 "));
        // Small bodies in memory have their own budget over all connections.
        QTcpSocket holding;
        holding.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(holding.waitForConnected(5000));
        holding.write(requestOf("/echo", "ab", 60 * 1024));
        QTRY_COMPARE(server->bodyBytesHeld(), qint64(60 * 1024));
        QVERIFY(exchange(server->port(), requestOf("/echo", QByteArray(60 * 1024, 'y'), 60 * 1024))
                    .startsWith("HTTP/1.1 503 "));

        // Failed: the client leaves halfway, and its file goes with it.
        sending.abort();
        QTRY_VERIFY(waiting().isEmpty());
        QVERIFY(exchange(server->port(), requestOf("/upload", form, form.size())).startsWith("HTTP/1.1 200 OK"));
        QTRY_VERIFY(waiting().isEmpty());
    }

    // Out of file descriptors, accepting fails: the server waits instead of retrying at once, longer each time
    // it fails again, and serves again once descriptors are free. Measured by the failures and the gaps between
    // them, which a busy machine can only make fewer and longer, never by processor time.
    void acceptFailuresBackOff()
    {
        HttpServerLimits limits;
        limits.acceptBackoff = std::chrono::milliseconds(20);
        limits.longestAcceptBackoff = std::chrono::milliseconds(160);
        const auto server = serverWith(limits);
        QVERIFY(server);
        auto* listener = server->findChild<QTcpServer*>();
        QVERIFY(listener);
        QElapsedTimer clock;
        clock.start();
        // When each accept failed, and the pause the server owes after it: the shortest, doubled with every
        // failure since the last accepted connection, up to the longest.
        struct Failure {
            qint64 at = 0;
            qint64 pause = 0;
        };
        QList<Failure> failedAt;
        int streak = 0;
        int accepted = 0;
        connect(listener, &QTcpServer::newConnection, this, [&streak, &accepted] {
            streak = 0;
            ++accepted;
        });
        connect(listener, &QTcpServer::acceptError, this, [&] {
            failedAt << Failure{clock.elapsed(), std::min<qint64>(20LL << std::min(streak, 8), 160)};
            ++streak;
        });

        // The clients connect once the descriptors have run out, however long getting there takes.
        QTemporaryDir gate;
        const QString go = gate.filePath(QStringLiteral("go"));
        auto clients = std::make_unique<ShellClients>(
            QStringLiteral("while [ ! -e %2 ]; do sleep 0.02; done; for i in $(seq 12); do exec {fd}<>/dev/tcp/127.0.0.1/%1; "
                           "done; sleep 30")
                .arg(server->port())
                .arg(go));
        rlimit original{};
        QVERIFY(getrlimit(RLIMIT_NOFILE, &original) == 0);
        const auto openDescriptors = static_cast<rlim_t>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
        rlimit tight = original;
        tight.rlim_cur = openDescriptors + 2;
        QVERIFY(setrlimit(RLIMIT_NOFILE, &tight) == 0);
        // No descriptor left once the clients are let go, whatever closed since they were counted: every
        // accept fails from the first connection on.
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            fillers.push_back(fd);
        if (!fillers.empty()) {
            ::close(fillers.back());
            fillers.pop_back();
        }
        const bool opened = QFile(go).open(QIODevice::WriteOnly);
        if (const int last = ::open("/dev/null", O_RDONLY | O_CLOEXEC); last >= 0)
            fillers.push_back(last);
        constexpr int wanted = 6;
        const bool failedEnough = QTest::qWaitFor([&failedAt] { return failedAt.size() >= wanted; }, 30000);
        const QList<Failure> seen = failedAt;
        for (const int fd : fillers)
            ::close(fd);
        QVERIFY(setrlimit(RLIMIT_NOFILE, &original) == 0);
        const QString shellSaid = clients->report();
        clients.reset();
        QVERIFY(opened);
        QVERIFY2(failedEnough, qPrintable(QStringLiteral("%1 accept failures, %2 connections accepted, clients: %3")
                                              .arg(seen.size())
                                              .arg(accepted)
                                              .arg(shellSaid)));

        // No retry comes before its pause is over (a timer may fire a little early, a busy machine only late).
        for (qsizetype i = 1; i < seen.size(); ++i) {
            const qint64 gap = seen.at(i).at - seen.at(i - 1).at;
            const qint64 pause = seen.at(i - 1).pause;
            QVERIFY2(gap >= pause * 9 / 10,
                     qPrintable(QStringLiteral("failure %1 came %2 ms after the one before, within its pause of %3 ms")
                                    .arg(i)
                                    .arg(gap)
                                    .arg(pause)));
        }
        QVERIFY(exchange(server->port(), "GET /hello HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 200 OK"));
    }
};

QTEST_GUILESS_MAIN(HttpServerTest)
#include "http_server_test.moc"
