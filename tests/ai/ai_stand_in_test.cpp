#include "ai_fixture.h"
#include "platform/net/http_client.h"
#include "support/test_registry.h"

#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using services::AiChatMessage;
using services::AiService;
namespace ts = testing_support;

namespace {

// One orvane-ai process on a free loopback port, its key given the way scripts/run gives it.
class AiProgram {
public:
    // Port 0 lets the system choose a free port, so the real one is known only from the banner. If
    // the program writes nothing within ten seconds, or its banner has no address, base() stays
    // empty; callers have to check that before using it.
    explicit AiProgram(const QStringList& extra = {})
    {
        // Starts from the test's own environment and adds the key, so the program still finds what
        // it needs to run, such as its library paths.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_AI_API_KEY"), ts::kAiKey);
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(ORVANE_AI_BINARY));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + extra);
        m_process.start();
        if (!m_process.waitForReadyRead(10000))
            return;
        m_banner = QString::fromUtf8(m_process.readAllStandardOutput());
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(" on ([0-9.]+:\\d+)")).match(m_banner);
        if (match.hasMatch())
            m_base = QStringLiteral("http://") + match.captured(1);
    }
    ~AiProgram()
    {
        // Waits after the kill so that the process has ended before its QProcess goes; Qt
        // complains about one destroyed while still running.
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString base() const { return m_base; }
    // Everything it wrote, its banner included.
    QString output()
    {
        // Reading empties the process's buffers, so a second call returns the banner and whatever
        // was written since the first.
        return m_banner + QString::fromUtf8(m_process.readAllStandardOutput() + m_process.readAllStandardError());
    }

private:
    QProcess m_process;
    QString m_banner;
    QString m_base;
};

HttpRequest standInRequest(const QByteArray& key, const QByteArray& body, const QString& path = AiService::kGeneratePath)
{
    HttpRequest request;
    request.method = "POST";
    request.path = path;
    request.target = path.toUtf8();
    // A null key leaves the header out, whereas an empty but non-null one would send it without a
    // value. The "no key header" row passes QByteArray(), which is null.
    if (!key.isNull())
        request.headers.append({"x-goog-api-key", key});
    request.body = body;
    return request;
}

// Builds the body by the same steps as a real summary request: record, prompt, then body. Visits
// are dated from 2026-12-10 backwards, one day each, so the count may be at most 10; an eleventh
// would ask for day 0 and get an invalid date.
QByteArray summaryBody(const QString& language, int visits)
{
    QList<models::Visit> list;
    for (int i = 0; i < visits; ++i) {
        models::Visit visit;
        visit.id = QString::number(i);
        visit.date = QDateTime(QDate(2026, 12, 10 - i), QTime(9, 0));
        list.append(visit);
    }
    models::Patient patient;
    patient.fullName = QStringLiteral("Sara");
    return AiService::_singleTurnBody(AiService::_summaryPrompt(language, AiService::_buildRecord(patient, list, {})));
}

// A step missing on the way gives an undefined value and not a crash, so a reply of another shape
// reads as an empty text and fails the comparison.
QString answerText(const QByteArray& body)
{
    return QJsonDocument::fromJson(body)["candidates"][0]["content"]["parts"][0]["text"].toString();
}

} // namespace

class AiStandInTest : public QObject {
    Q_OBJECT
private slots:
    void answers_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text"); // the answer's text, or the error's status
        const QByteArray key = ts::kAiKey.toUtf8();
        QTest::newRow("english summary") << key << summaryBody(QStringLiteral("en"), 3) << AiService::kGeneratePath << 200
                                         << "**Summary** of the record\n* The record holds **3 visits**.\n"
                                            "* Latest visit: **2026-12-10**.\n- A local stand-in answer; verify before acting.";
        // With no visits there is no latest one, so that line is missing from the expected text,
        // unlike in the row above.
        QTest::newRow("arabic summary") << key << summaryBody(QStringLiteral("ar"), 0) << AiService::kGeneratePath << 200
                                        << "**ملخص** السجل\n* يضم السجل **0 زيارة**.\n"
                                           "- هذه إجابة تجريبية من هذا الحاسوب؛ تحقّق قبل التصرف.";
        // The noun takes the form its number asks for.
        QTest::newRow("english summary of one visit")
            << key << summaryBody(QStringLiteral("en"), 1) << AiService::kGeneratePath << 200
            << "**Summary** of the record\n* The record holds **1 visit**.\n"
               "* Latest visit: **2026-12-10**.\n- A local stand-in answer; verify before acting.";
        QTest::newRow("arabic summary of three visits")
            << key << summaryBody(QStringLiteral("ar"), 3) << AiService::kGeneratePath << 200
            << "**ملخص** السجل\n* يضم السجل **3 زيارات**.\n* آخر زيارة: **2026-12-10**.\n"
               "- هذه إجابة تجريبية من هذا الحاسوب؛ تحقّق قبل التصرف.";
        // Only the last question is quoted, without its outer blanks. The instruction is built on
        // an empty record, hence the 0 visits.
        const QList<AiChatMessage> history{AiChatMessage(true, QStringLiteral("First?")),
                                           AiChatMessage(false, QStringLiteral("Answer")),
                                           AiChatMessage(true, QStringLiteral(" Any allergy? "))};
        QTest::newRow("chat quotes the last question")
            << key << AiService::_chatBody(AiService::_chatInstruction(QStringLiteral("en"), QString()), history)
            << AiService::kGeneratePath << 200
            << "You asked: “Any allergy?”\n\n* The record holds **0 visits**.\n- A local stand-in answer; verify before acting.";
        QTest::newRow("wrong key") << QByteArray("other") << summaryBody(QStringLiteral("en"), 1)
                                   << AiService::kGeneratePath << 401 << "UNAUTHENTICATED";
        QTest::newRow("no key header") << QByteArray() << summaryBody(QStringLiteral("en"), 1)
                                       << AiService::kGeneratePath << 401 << "UNAUTHENTICATED";
        QTest::newRow("not json") << key << QByteArray("{") << AiService::kGeneratePath << 400 << "INVALID_ARGUMENT";
        QTest::newRow("part without text") << key << QByteArray(R"({"contents":[{"parts":[{"data":1}]}]})")
                                           << AiService::kGeneratePath << 400 << "INVALID_ARGUMENT";
        QTest::newRow("unknown role") << key << QByteArray(R"({"contents":[{"role":"tool","parts":[{"text":"x"}]}]})")
                                      << AiService::kGeneratePath << 400 << "INVALID_ARGUMENT";
        // One byte over 1 MiB. The body is blanks and thus no JSON either, which alone would give
        // 400; getting 413 shows that the size is judged before the content.
        QTest::newRow("over the size limit") << key << QByteArray(1024 * 1024 + 1, ' ') << AiService::kGeneratePath
                                             << 413 << "INVALID_ARGUMENT";
        QTest::newRow("other path") << key << summaryBody(QStringLiteral("en"), 1)
                                    << QStringLiteral("/v1beta/models/x:countTokens") << 404 << "NOT_FOUND";
    }
    void answers()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, text);
        AiSettings settings;
        settings.apiKey = ts::kAiKey;
        const AiApi::Answer answer = AiApi(settings).answer(standInRequest(key, body, path));
        QCOMPARE(answer.status, status);
        // The text column means two things: the answer's text for status 200, and the error's
        // status word for the others.
        if (status == 200)
            QCOMPARE(answerText(answer.body), text);
        else
            QCOMPARE(QJsonDocument::fromJson(answer.body)["error"]["status"].toString(), text);
    }

    // The real program: the service's own requests answered, a wrong key refused, a forced status, no body logged.
    void program()
    {
        AiProgram program;
        QVERIFY2(!program.base().isEmpty(), "orvane-ai did not start");
        ts::AiServiceFixture fixture;
        // Comes after the fixture, whose own server address it replaces, so the service now talks
        // to the started program.
        qputenv("ORVANE_AI_BASE", program.base().toUtf8());
        const QList<AiChatMessage> history{AiChatMessage(true, QStringLiteral("What about her cough?"))};
        const QString reply = ts::waitFor(AiService::chat(history, {}, QStringLiteral("ar"), models::Patient(), {}));
        QCOMPARE(reply.section(QLatin1Char('\n'), 0, 0), QStringLiteral("سألت: «What about her cough?»"));

        // Changes the key on the service's side only; the program keeps the one it was started
        // with and has to refuse the next request.
        ts::AiServiceFixture::useKey(QStringLiteral("not-the-key"));
        try {
            ts::waitFor(AiService::chat(history, {}, QStringLiteral("en"), models::Patient(), {}));
            QFAIL("a wrong key was answered");
        } catch (const services::AiException& e) {
            QCOMPARE(e.code(), QStringLiteral("HTTP 401"));
        }
        // Read after an answered and a refused request. Both carried the word "cough", so its
        // absence covers both paths.
        const QString output = program.output();
        QVERIFY(!output.contains(QStringLiteral("cough")));
        QVERIFY(!output.contains(ts::kAiKey));

        AiProgram failing({QStringLiteral("--status"), QStringLiteral("503")});
        QVERIFY(!failing.base().isEmpty());
        // Goes through the HTTP client and not the service, because an AiException carries just a
        // code while this test also looks into the error's body. The key and the body are good, so
        // the 503 can come only from the option.
        platform::HttpRequest request(QUrl(failing.base() + AiService::kGeneratePath), std::chrono::seconds(10));
        request.withHeader("x-goog-api-key", ts::kAiKey.toUtf8());
        const platform::HttpResponse response = ts::waitFor(
            platform::HttpClient::shared().post(request, summaryBody(QStringLiteral("en"), 1), "application/json"));
        QCOMPARE(response.status(), 503);
        QCOMPARE(QJsonDocument::fromJson(response.body())["error"]["code"].toInt(), 503);
    }
};

ORVANE_TEST(AiStandInTest)
#include "ai_stand_in_test.moc"
