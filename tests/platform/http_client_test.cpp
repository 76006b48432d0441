/*
 * Drives the shared HTTP client against a loopback server and checks both ends: the response the
 * client hands back and the request the server recorded. A test sets a canned response for a path,
 * sends a request, blocks in waitFor until the answer is there, and then looks at
 * m_server.requests(). The server lives as long as the test object and is cleared before each
 * test, while the client is shared by all of them, so connections can outlast a single test.
 * Multipart bodies are taken apart by a small parser of their own, so the form is judged by its
 * bytes on the wire.
 */
#include "platform/net/http_client.h"
#include "platform/net/multipart_form.h"
#include "support/loopback_server.h"
#include "support/test_registry.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;
using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::MultipartForm;
using testing_support::LoopbackServer;

namespace {

// One part of a multipart body: the raw header lines without the blank line that ends them, and
// the content bytes unchanged.
struct FormPart {
    QByteArray headers;
    QByteArray body;
};

// Splits a multipart body at its boundary the way a server would.
QList<FormPart> splitMultipart(const QByteArray& body, const QByteArray& contentType)
{
    // The value is taken from behind the 9 characters of "boundary=" to the end of the header, so
    // the boundary has to be its last parameter.
    const qsizetype at = contentType.indexOf("boundary=");
    QByteArray boundary = contentType.mid(at + 9);
    // The header may quote the boundary, but the delimiters in the body carry it bare, so the
    // quotes must go before the search.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body, so no part follows.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF after the delimiter
        // The CRLF before a delimiter belongs to the delimiter and not to the part. Searching for
        // both together keeps it out of the body and lets content hold line breaks of its own.
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        const QByteArray part = body.mid(pos, next - pos);
        // Only the first blank line separates headers from content; later ones are part of the
        // body. The 4 below is the length of CRLF CRLF.
        const qsizetype split = part.indexOf("\r\n\r\n");
        parts.append({part.left(split), part.mid(split + 4)});
        // Skips just the CRLF, so that pos stands on the delimiter again, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

} // namespace

class HttpClientTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row. Tests that read
    // requests().first() or count requests rely on starting with an empty record.
    void init() { m_server.clear(); }

    void answersStatusHeadersAndBody()
    {
        // 201 instead of the usual 200 shows that isSuccess() does not stand for one status only
        // and that status() passes the exact number on.
        m_server.setResponse(QStringLiteral("/clinicConfig"),
                             {201, {{"X-Min-Version", "2.0.1"}, {"Content-Type", "application/json"}}, "{\"a\":1}"});
        // The query holds an escaped plus and an escaped space. The server has to see "ab+c d", so
        // the client must send the escapes on without decoding or doubling them.
        HttpRequest request(m_server.url(QStringLiteral("/clinicConfig?code=ab%2Bc%20d")), 5s);
        request.withHeader("Authorization", "Bearer token-1");
        const HttpResponse response = testing_support::waitFor(HttpClient::shared().get(request));
        QVERIFY(response.answered());
        QVERIFY(response.isSuccess());
        QCOMPARE(response.status(), 201);
        // Header names ignore case, so both spellings find the header that was sent as
        // X-Min-Version.
        QCOMPARE(response.header("x-min-version"), std::optional<QByteArray>("2.0.1"));
        QCOMPARE(response.header("X-MIN-VERSION"), std::optional<QByteArray>("2.0.1"));
        // An absent header is an empty optional, which a caller can tell from a header with an
        // empty value.
        QVERIFY(!response.header("x-absent"));
        QCOMPARE(response.body(), QByteArray("{\"a\":1}"));
        QVERIFY(response.errorText().isEmpty());

        QCOMPARE(m_server.requests().size(), 1);
        const LoopbackServer::Request& sent = m_server.requests().first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QStringLiteral("/clinicConfig"));
        QCOMPARE(sent.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("ab+c d"));
        QCOMPARE(sent.header("authorization"), std::optional<QByteArray>("Bearer token-1"));
    }

    void errorStatusesAreAnswersNotFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("not found") << 404;
        QTest::newRow("unauthorized") << 401;
        QTest::newRow("server error") << 500;
        QTest::newRow("unavailable") << 503;
    }
    void errorStatusesAreAnswersNotFailures()
    {
        QFETCH(int, status);
        m_server.setResponse(QStringLiteral("/x"), {status, {{"Content-Type", "text/plain"}}, "why"});
        const HttpResponse response = testing_support::waitFor(HttpClient::shared().get({m_server.url(QStringLiteral("/x")), 5s}));
        // failure() tells only whether an answer arrived. A 404 or 503 did arrive, so it is None,
        // and callers need isSuccess() to judge the status; the body stays readable for the
        // reason.
        QCOMPARE(response.failure(), HttpResponse::Failure::None);
        QVERIFY(!response.isSuccess());
        QCOMPARE(response.status(), status);
        QCOMPARE(response.text(), QStringLiteral("why"));
    }

    void slowServerTimesOut()
    {
        // The answer is held back for 3 s while the request allows 300 ms. The 2000 ms limit below
        // lies between the two, so it tells a real time-out from a late answer even on a slow
        // machine.
        m_server.setResponse(QStringLiteral("/slow"), {200, {}, "late", 3s});
        QElapsedTimer clock;
        clock.start();
        const HttpResponse response =
            testing_support::waitFor(HttpClient::shared().get({m_server.url(QStringLiteral("/slow")), 300ms}));
        QVERIFY2(clock.elapsed() < 2000, "the time-out did not end the request");
        QCOMPARE(response.failure(), HttpResponse::Failure::Timeout);
        QVERIFY(response.timedOut());
        // Without an answer there is no status, and 0 stands for that.
        QCOMPARE(response.status(), 0);
        QVERIFY(response.body().isEmpty());
        QVERIFY(response.errorText().contains(QStringLiteral("300 ms")));

        // The same client still works afterwards, on a fresh answer.
        m_server.setResponse(QStringLiteral("/fast"), {200, {}, "ok"});
        QVERIFY(testing_support::waitFor(HttpClient::shared().get({m_server.url(QStringLiteral("/fast")), 5s})).isSuccess());
    }

    void unreachableAndDroppedAreNetworkFailures()
    {
        // Listening on port 0 makes the system pick a free port. Once the server is closed nothing
        // listens there, so connecting to it is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        const HttpResponse refused = testing_support::waitFor(
            HttpClient::shared().get({QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), 5s}));
        QCOMPARE(refused.failure(), HttpResponse::Failure::Network);
        QVERIFY(!refused.errorText().isEmpty());

        // Here the connection is made and then dropped before an answer, which must count as the
        // same kind of failure as a refused one.
        LoopbackServer::Response drop;
        drop.dropConnection = true;
        m_server.setResponse(QStringLiteral("/drop"), drop);
        const HttpResponse dropped = testing_support::waitFor(HttpClient::shared().get({m_server.url(QStringLiteral("/drop")), 5s}));
        QCOMPARE(dropped.failure(), HttpResponse::Failure::Network);
        QCOMPARE(dropped.status(), 0);
    }

    void headerWithLineBreakIsRefusedUnsent()
    {
        HttpRequest request(m_server.url(QStringLiteral("/x")), 5s);
        // Sent as it stands, the line break would end this header and start a second one. The
        // client has to reject the whole request, so the server must have recorded nothing.
        request.withHeader("X-Name", "a\r\nX-Injected: 1");
        const HttpResponse response = testing_support::waitFor(HttpClient::shared().get(request));
        QCOMPARE(response.failure(), HttpResponse::Failure::Network);
        QVERIFY(m_server.requests().isEmpty());
    }

    // The rows fix the order of the rules: a JSON type is read as UTF-8 even when it names another
    // charset, other types follow a charset that is known, and what remains is read as Latin-1.
    void textDecoding_data()
    {
        QTest::addColumn<QByteArray>("contentType"); // empty: no Content-Type header at all
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        const QString arabic = QStringLiteral("عيادة الأمل");
        const QByteArray arabicUtf8 = arabic.toUtf8();
        QTest::newRow("charset utf-8 named") << QByteArray("text/plain; charset=utf-8") << arabicUtf8 << arabic;
        QTest::newRow("charset latin-1 named") << QByteArray("text/html; charset=ISO-8859-1")
                                               << QByteArray("caf\xe9") << QStringLiteral("café");
        QTest::newRow("charset quoted, odd case") << QByteArray("Text/Plain; Charset=\"UTF-8\"") << arabicUtf8 << arabic;
        // Little-endian puts the low byte first: 39 06 is U+0639, the first letter of the expected
        // word.
        QTest::newRow("charset utf-16le named") << QByteArray("text/plain; charset=utf-16le")
                                                << QByteArray::fromHex("39064a0627062f062906") << QStringLiteral("عيادة");
        QTest::newRow("charset windows-1256 named") << QByteArray("text/plain; charset=windows-1256")
                                                    << QByteArray::fromHex("d3e1c7e3") << QStringLiteral("سلام");
        QTest::newRow("none with json is utf-8") << QByteArray("application/json") << arabicUtf8 << arabic;
        QTest::newRow("none with +json is utf-8") << QByteArray("application/problem+json") << arabicUtf8 << arabic;
        // Latin-1 turns every byte into one character, so UTF-8 Arabic comes out with two
        // characters per letter; the row expects exactly that.
        QTest::newRow("none with text is latin-1")
            << QByteArray("text/plain") << arabicUtf8 << QString::fromLatin1(arabicUtf8);
        QTest::newRow("no content type is latin-1")
            << QByteArray() << QByteArray("caf\xe9") << QStringLiteral("café");
        QTest::newRow("json labelled latin-1 still utf-8")
            << QByteArray("application/json; charset=iso-8859-1") << arabicUtf8 << arabic;
        QTest::newRow("unknown charset reads as none")
            << QByteArray("text/plain; charset=x-no-such-set") << QByteArray("caf\xe9") << QStringLiteral("café");
        // The literal is split because "\xffb" would be read as a single hex escape that swallows
        // the b.
        QTest::newRow("broken utf-8 is replaced, not dropped")
            << QByteArray("application/json") << QByteArray("a\xff" "b") << QStringLiteral("a\uFFFDb");
    }
    void textDecoding()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        LoopbackServer::Response canned{200, {}, body};
        if (!contentType.isEmpty())
            canned.headers.append({"Content-Type", contentType});
        m_server.setResponse(QStringLiteral("/text"), canned);
        const HttpResponse response = testing_support::waitFor(HttpClient::shared().get({m_server.url(QStringLiteral("/text")), 5s}));
        QVERIFY(response.isSuccess());
        // body() keeps the bytes as received; only text() applies the charset rules.
        QCOMPARE(response.body(), body);
        QCOMPARE(response.text(), text);
    }

    void multipartArrivesIntact()
    {
        m_server.setResponse(QStringLiteral("/upload"), {200, {}, "{}"});
        QByteArray image = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        // The content mixes line breaks, a line that looks like a delimiter, a long run of zero
        // bytes and bytes that are not valid UTF-8. Handling it as text, or stopping at a zero
        // byte, would change it.
        image += "\r\n--not-a-boundary\r\n";
        image += QByteArray(3000, '\0');
        image += "\xff\xfe end";
        MultipartForm form;
        form.addField(QStringLiteral("folder"), QStringLiteral("patients/p1"))
            .addField(QStringLiteral("caption"), QStringLiteral("أشعة \"بانورامية\""))
            .addFile(QStringLiteral("file"), QStringLiteral("scan\"1\r\n.png"), "image/png", image);
        const HttpResponse response = testing_support::waitFor(
            HttpClient::shared().postMultipart({m_server.url(QStringLiteral("/upload")), 5s}, form));
        QVERIFY(response.isSuccess());

        const LoopbackServer::Request& sent = m_server.requests().first();
        QCOMPARE(sent.method, QByteArray("POST"));
        const QByteArray contentType = sent.header("Content-Type").value_or(QByteArray());
        QVERIFY(contentType.startsWith("multipart/form-data"));
        const QList<FormPart> parts = splitMultipart(sent.body, contentType);
        // The parts are checked by index, so they must arrive in the order in which they were
        // added to the form.
        QCOMPARE(parts.size(), 3);
        QVERIFY(parts[0].headers.contains("name=\"folder\""));
        QCOMPARE(parts[0].body, QByteArray("patients/p1"));
        QCOMPARE(QString::fromUtf8(parts[1].body), QStringLiteral("أشعة \"بانورامية\""));
        // In the file name the quote becomes %22, CR %0D and LF %0A. Left raw, the quote would end
        // the name early and the line break would end the header.
        QVERIFY(parts[2].headers.contains("name=\"file\"; filename=\"scan%221%0D%0A.png\""));
        QVERIFY(parts[2].headers.contains("Content-Type: image/png"));
        QCOMPARE(parts[2].body, image);
    }

    void postJsonSendsUtf8Json()
    {
        m_server.setResponse(QStringLiteral("/fn"), {200, {{"Content-Type", "application/json"}}, "{\"ok\":true}"});
        const QJsonObject payload{{QStringLiteral("code"), QStringLiteral("c1")},
                                  {QStringLiteral("name"), QStringLiteral("سارا")}};
        const HttpResponse response = testing_support::waitFor(
            HttpClient::shared().postJson({m_server.url(QStringLiteral("/fn")), 5s}, QJsonDocument(payload)));
        QVERIFY(response.isSuccess());
        const LoopbackServer::Request& sent = m_server.requests().first();
        // Only the start is compared, since a charset may follow the type.
        QVERIFY(sent.header("content-type").value_or(QByteArray()).startsWith("application/json"));
        // Comparing parsed objects leaves the order of the members and the white space open.
        QCOMPARE(QJsonDocument::fromJson(sent.body).object(), payload);
    }

    void requestsReuseOneConnection()
    {
        m_server.setResponse(QStringLiteral("/a"), {200, {}, "1"});
        // The server counts connections over its whole life, earlier tests included, so only the
        // difference says something about this one.
        const int before = m_server.connectionCount();
        for (int i = 0; i < 3; ++i)
            QVERIFY(testing_support::waitFor(HttpClient::shared().get({m_server.url(QStringLiteral("/a")), 5s})).isSuccess());
        // The difference is 0 when a connection from an earlier test is still open and 1 when a
        // new one was needed; a connection for each request would give 3.
        QVERIFY(m_server.connectionCount() - before <= 1);
        QCOMPARE(m_server.requestsTo(QStringLiteral("/a")).size(), 3);
    }

private:
    LoopbackServer m_server;
};

ORVANE_TEST(HttpClientTest)
#include "http_client_test.moc"
