/*
 * Answers generateContent requests with text computed from the request body, without calling a
 * model. The request is first checked step by step, and the first check that fails decides the
 * error. The body is then parsed into a Conversation, a reply is composed from that, and the reply
 * is wrapped in the JSON shape of a single candidate. Nothing is kept between requests; only the
 * settings given at construction are shared.
 */
#include "ai_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <optional>

namespace {

// Builds the error object with the status both as the HTTP status and as its code field. A status
// outside the table, such as 500, is named INTERNAL.
AiApi::Answer errorAnswer(int status, const QString& message)
{
    static const QHash<int, QString> kinds{{400, QStringLiteral("INVALID_ARGUMENT")},
                                           {401, QStringLiteral("UNAUTHENTICATED")},
                                           {404, QStringLiteral("NOT_FOUND")},
                                           {413, QStringLiteral("INVALID_ARGUMENT")},
                                           {429, QStringLiteral("RESOURCE_EXHAUSTED")},
                                           {503, QStringLiteral("UNAVAILABLE")}};
    const QJsonObject error{{QStringLiteral("code"), status},
                            {QStringLiteral("message"), message},
                            {QStringLiteral("status"), kinds.value(status, QStringLiteral("INTERNAL"))}};
    AiApi::Answer answer;
    answer.status = status;
    answer.body = QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact);
    return answer;
}

// The texts of one content's parts joined; nullopt when it is not {"parts": [{"text": ...}, ...]}.
std::optional<QString> partsText(const QJsonValue& content)
{
    const QJsonValue parts = content.toObject().value(QStringLiteral("parts"));
    // toObject() gives an empty object for any other kind of value, so the lookup above needs no
    // check first. An empty parts list is refused, but a part whose text is empty is accepted.
    if (!content.isObject() || !parts.isArray() || parts.toArray().isEmpty())
        return std::nullopt;
    QString text;
    for (const QJsonValue& part : parts.toArray()) {
        const QJsonValue piece = part.toObject().value(QStringLiteral("text"));
        // One part without a text string refuses the whole content instead of being skipped, so no
        // reply is made from half a message.
        if (!piece.isString())
            return std::nullopt;
        // Parts are joined with nothing between them: "ab" and "cd" become "abcd".
        text += piece.toString();
    }
    return text;
}

// What replyFor needs from a body. Visits and language are read from instruction alone, so a chat
// without a system instruction reports 0 visits, in English.
struct Conversation {
    QString instruction; // the chat's system instruction, or the single prompt
    QList<std::pair<QString, QString>> turns; // (role, text)
    bool isChat = false;
};

std::optional<Conversation> conversationOf(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const QJsonValue contents = root.value(QStringLiteral("contents"));
    // Refusing an empty list here is what makes turns.first() valid further down.
    if (!contents.isArray() || contents.toArray().isEmpty())
        return std::nullopt;
    Conversation conversation;
    for (const QJsonValue& content : contents.toArray()) {
        const std::optional<QString> text = partsText(content);
        const QJsonValue role = content.toObject().value(QStringLiteral("role"));
        // A role may be absent, but a null role or any other name refuses the body.
        if (!text || !(role.isUndefined() || role == QLatin1String("user") || role == QLatin1String("model")))
            return std::nullopt;
        conversation.turns.append({role.toString(QStringLiteral("user")), *text});
        // A role on any one turn makes the whole request a chat, even when it is the only turn.
        conversation.isChat = conversation.isChat || !role.isUndefined();
    }
    // Tested by presence, so a systemInstruction that is there but malformed, null included,
    // refuses the body instead of being ignored.
    if (root.contains(QStringLiteral("systemInstruction"))) {
        const std::optional<QString> instruction = partsText(root.value(QStringLiteral("systemInstruction")));
        if (!instruction)
            return std::nullopt;
        conversation.instruction = *instruction;
        conversation.isChat = true;
    } else if (!conversation.isChat) {
        conversation.instruction = conversation.turns.first().second;
    }
    return conversation;
}

// The number of visits with its noun in the form the number asks for (Arabic: one, two, 3 to 10, 11 and more).
QString visitCount(int visits, bool arabic)
{
    if (!arabic)
        return visits == 1 ? QStringLiteral("1 visit") : QStringLiteral("%1 visits").arg(visits);
    // One and two are compared as whole numbers, the 3 to 10 form by the last two digits: 105
    // gives 5 and takes that form, while 102 gives 2 and falls to the last line, as does 0.
    const int lastTwo = visits % 100;
    if (visits == 1)
        return QStringLiteral("زيارة واحدة");
    if (visits == 2)
        return QStringLiteral("زيارتان");
    if (lastTwo >= 3 && lastTwo <= 10)
        return QStringLiteral("%1 زيارات").arg(visits);
    return QStringLiteral("%1 زيارة").arg(visits);
}

QString replyFor(const Conversation& conversation)
{
    // MultilineOption lets ^ match at the start of each line, not just of the text. The capture
    // runs to the next whitespace, so "— Visit A7 cough" yields "A7".
    static const QRegularExpression visitLine(QStringLiteral("^— Visit (\\S*)"), QRegularExpression::MultilineOption);
    int visits = 0;
    QString latest;
    // Each match counts as a visit, and the first non-empty capture is kept as the latest, which
    // relies on the record listing its newest visit first.
    for (auto it = visitLine.globalMatch(conversation.instruction); it.hasNext(); ++visits) {
        const QRegularExpressionMatch match = it.next();
        if (latest.isEmpty())
            latest = match.captured(1);
    }
    // Case-sensitive, and looked for in the instruction only: a chat turn that mentions Arabic
    // does not switch the language.
    const bool arabic = conversation.instruction.contains(QLatin1String(" in Arabic"));
    QStringList lines;
    if (conversation.isChat) {
        QString question;
        // Each user turn replaces the one before, so the last one is quoted even when a model turn
        // follows it.
        for (const auto& [role, text] : conversation.turns) {
            if (role == QLatin1String("user"))
                question = text.trimmed();
        }
        lines << (arabic ? QStringLiteral("سألت: «%1»") : QStringLiteral("You asked: “%1”")).arg(question) << QString();
    } else {
        lines << (arabic ? QStringLiteral("**ملخص** السجل") : QStringLiteral("**Summary** of the record"));
    }
    lines << (arabic ? QStringLiteral("* يضم السجل **%1**.") : QStringLiteral("* The record holds **%1**."))
                 .arg(visitCount(visits, arabic));
    if (!latest.isEmpty())
        lines << (arabic ? QStringLiteral("* آخر زيارة: **%1**.") : QStringLiteral("* Latest visit: **%1**.")).arg(latest);
    lines << (arabic ? QStringLiteral("- هذه إجابة تجريبية من هذا الحاسوب؛ تحقّق قبل التصرف.")
                     : QStringLiteral("- A local stand-in answer; verify before acting."));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

AiApi::AiApi(AiSettings settings) : m_settings(std::move(settings)) {}

bool AiApi::isGeneratePath(const QString& path)
{
    // The model name is one segment of at least one character, and nothing may follow the method:
    // "/v1beta/models/m-1:generateContent" matches, ":streamGenerateContent" does not.
    static const QRegularExpression generate(QStringLiteral("^/v1beta/models/[A-Za-z0-9._-]+:generateContent$"));
    return generate.match(path).hasMatch();
}

// The order of the checks matters: a forced status is reached only by requests with a known path,
// the right key and an accepted size, but it comes before the body is parsed, so even malformed
// JSON gets it.
AiApi::Answer AiApi::answer(const Request& request) const
{
    if (request.method != "POST" || !isGeneratePath(request.path))
        return errorAnswer(404, QStringLiteral("Not found."));
    if (request.header("x-goog-api-key") != m_settings.apiKey.toUtf8())
        return errorAnswer(401, QStringLiteral("API key not valid. Please pass a valid API key."));
    // A body of exactly maxRequestBytes still passes; a request with bodyFile set is refused
    // whatever its size.
    if (request.body.size() > m_settings.maxRequestBytes || request.bodyFile)
        return errorAnswer(413, QStringLiteral("The request is too large."));
    if (m_settings.forcedStatus != 0 && m_settings.forcedStatus != 200)
        return errorAnswer(m_settings.forcedStatus, QStringLiteral("Answered as configured."));
    const std::optional<Conversation> conversation = conversationOf(request.body);
    if (!conversation)
        return errorAnswer(400, QStringLiteral("Invalid JSON payload: expected contents with parts of text."));

    const QJsonObject content{{QStringLiteral("role"), QStringLiteral("model")},
                              {QStringLiteral("parts"),
                               QJsonArray{QJsonObject{{QStringLiteral("text"), replyFor(*conversation)}}}}};
    const QJsonObject candidate{{QStringLiteral("content"), content}, {QStringLiteral("finishReason"), QStringLiteral("STOP")}};
    Answer answer;
    answer.status = 200;
    answer.body = QJsonDocument(QJsonObject{{QStringLiteral("candidates"), QJsonArray{candidate}}})
                      .toJson(QJsonDocument::Compact);
    return answer;
}
