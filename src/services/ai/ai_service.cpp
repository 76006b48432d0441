/*
 * Turns a patient record, a visit draft or a chat into a JSON request, posts it to a
 * generative-language service and takes the plain text out of the reply. The three kinds of
 * request share one path: check the key, build the body, hold it to the size limit, then hand it
 * to _post, which sends it and passes a 200 reply to answerText. Failures found on the way leave
 * as AiException, with either a short code such as EMPTY or TOO_LARGE or a message that has the
 * key taken out. The test time-out is the one piece of state that calls share.
 */
#include "services/ai/ai_service.h"

#include "config/outside_services_settings.h"
#include "platform/net/http_client.h"
#include "platform/net/secure_url.h"
#include "services/ai/ai_json_writer.h"
#include "services/tenant_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace services {

namespace {

// Zero or less makes _post fall back to kTimeout.
std::chrono::milliseconds g_timeout{0};

// Room kept for the line that says how many older visits were left out.
constexpr qsizetype kLeftOutNoteBytes = 128;

// Adds one member to the object the caller has open. The numbers go in as ready JSON text, not as
// quoted strings.
void writeGenerationConfig(AiJsonWriter& json, int maxTokens)
{
    json.key(QStringLiteral("generationConfig")).beginObject();
    json.key(QStringLiteral("temperature")).raw("0.4");
    json.key(QStringLiteral("maxOutputTokens")).raw(QByteArray::number(maxTokens));
    json.key(QStringLiteral("thinkingConfig")).beginObject();
    json.key(QStringLiteral("thinkingBudget")).raw("0");
    json.endObject();
    json.endObject();
}

void writeSafetySettings(AiJsonWriter& json)
{
    json.key(QStringLiteral("safetySettings")).beginArray().beginObject();
    json.key(QStringLiteral("category")).string(QStringLiteral("HARM_CATEGORY_DANGEROUS_CONTENT"));
    json.key(QStringLiteral("threshold")).string(QStringLiteral("BLOCK_ONLY_HIGH"));
    json.endObject().endArray();
}

// Writes a list of exactly one part, though answerText accepts a reply with several.
void writeParts(AiJsonWriter& json, const QString& text)
{
    json.key(QStringLiteral("parts")).beginArray().beginObject();
    json.key(QStringLiteral("text")).string(text);
    json.endObject().endArray();
}

// A text fit for a log line or a code: the key taken out wherever it appears.
QString withoutKey(QString text, const QString& key)
{
    // With an empty search text, QString::replace would insert the mark around every character.
    if (!key.isEmpty())
        text.replace(key, QStringLiteral("…"));
    return text;
}

// The log line and the exception carry the same stripped text. Because this does not return,
// answerText can go straight on to its next check.
[[noreturn]] void failWith(const QString& text, const QString& key)
{
    const QString safe = withoutKey(text, key);
    qDebug().noquote() << QStringLiteral("[AI] error: ") + safe;
    throw AiException(safe);
}

// Walks down candidates, content and parts and tells two failures apart at each level: a value
// that is absent or null gives the code EMPTY, one of the wrong type gives a message through
// failWith. So {"candidates":[]} and {"candidates":[{}]} are EMPTY, while {"candidates":{}} is an
// error.
QString answerText(const QByteArray& body, const QString& key)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        failWith(QStringLiteral("the answer is not a JSON object"), key);
    const QJsonValue candidates = document.object().value(QStringLiteral("candidates"));
    if (candidates.isUndefined() || candidates.isNull() || (candidates.isArray() && candidates.toArray().isEmpty()))
        throw AiException(QStringLiteral("EMPTY"));
    // The empty list was dealt with above, so first() has an element to return. Later candidates
    // are ignored.
    if (!candidates.isArray() || !candidates.toArray().first().isObject())
        failWith(QStringLiteral("the answer's candidates are not a list of objects"), key);
    const QJsonValue content = candidates.toArray().first().toObject().value(QStringLiteral("content"));
    if (content.isUndefined() || content.isNull())
        throw AiException(QStringLiteral("EMPTY"));
    if (!content.isObject())
        failWith(QStringLiteral("the answer's content is not an object"), key);
    const QJsonValue parts = content.toObject().value(QStringLiteral("parts"));
    if (parts.isUndefined() || parts.isNull())
        throw AiException(QStringLiteral("EMPTY"));
    if (!parts.isArray())
        failWith(QStringLiteral("the answer's parts are not a list"), key);
    // Parts are joined without a separator: "Take " and "rest" give "Take rest". A part without
    // text adds nothing, so a reply made only of such parts ends as EMPTY.
    QString joined;
    for (const QJsonValue& part : parts.toArray())
        joined += part.toObject().value(QStringLiteral("text")).toString();
    joined = joined.trimmed();
    if (joined.isEmpty())
        throw AiException(QStringLiteral("EMPTY"));
    return joined;
}

} // namespace

bool AiService::isConfigured()
{
    const QString key = TenantService::geminiApiKey();
    return !key.isEmpty() && key != kPlaceholderKey;
}

void AiService::setTimeoutForTesting(std::chrono::milliseconds timeout)
{
    g_timeout = timeout;
}

// Sends one turn without a role and allows 2048 output tokens, twice the limit of a chat answer.
QByteArray AiService::_singleTurnBody(const QString& prompt)
{
    AiJsonWriter json;
    json.beginObject();
    json.key(QStringLiteral("contents")).beginArray().beginObject();
    writeParts(json, prompt);
    json.endObject().endArray();
    writeGenerationConfig(json, 2048);
    writeSafetySettings(json);
    json.endObject();
    return json.bytes();
}

// The instruction stays outside the turns. The history goes in whole and in the given order, and
// each message that is not the user's is labelled as the model's.
QByteArray AiService::_chatBody(const QString& instruction, const QList<AiChatMessage>& history)
{
    AiJsonWriter json;
    json.beginObject();
    json.key(QStringLiteral("systemInstruction")).beginObject();
    writeParts(json, instruction);
    json.endObject();
    json.key(QStringLiteral("contents")).beginArray();
    for (const AiChatMessage& message : history) {
        json.beginObject();
        json.key(QStringLiteral("role")).string(message.isUser() ? QStringLiteral("user") : QStringLiteral("model"));
        writeParts(json, message.text());
        json.endObject();
    }
    json.endArray();
    writeGenerationConfig(json, 1024);
    writeSafetySettings(json);
    json.endObject();
    return json.bytes();
}

// The body with the whole record when it fits; otherwise with the newest visits that fit.
QByteArray AiService::fittedBody(const std::function<QByteArray(const QString& record)>& bodyFor,
                                 const models::Patient& patient, const QList<models::Visit>& visits,
                                 const AiItemsByVisit& items)
{
    QByteArray body = bodyFor(_buildRecord(patient, visits, items));
    if (body.size() <= kMaxRequestBytes)
        return body;
    // Measures what the request costs without visits, including the prompt and, for a chat, the
    // history. bodyFor can run three times here, so it must give the same body for the same
    // record.
    const qsizetype bare = bodyFor(_buildRecord(patient, {}, items)).size();
    const qsizetype budget = kMaxRequestBytes - bare - kLeftOutNoteBytes;
    // A negative budget would mean "no limit" to _buildRecord, so it has to stop here. With a bare
    // body of 48,576 bytes the budget is 1,048,576 - 48,576 - 128 = 999,872.
    if (budget < 0)
        throw AiException(QStringLiteral("TOO_LARGE"));
    body = bodyFor(_buildRecord(patient, visits, items, budget));
    // The budget is worked out from parts, so the finished body is measured once more.
    if (body.size() > kMaxRequestBytes)
        throw AiException(QStringLiteral("TOO_LARGE"));
    return body;
}

QCoro::Task<QString> AiService::summarizePatient(AiItemsByVisit items, QString languageCode, models::Patient patient,
                                                 QList<models::Visit> visits)
{
    if (!isConfigured())
        throw AiException(QStringLiteral("NO_KEY"));
    const QByteArray body = fittedBody(
        [&languageCode](const QString& record) { return _singleTurnBody(_summaryPrompt(languageCode, record)); },
        patient, visits, items);
    QCoro::Task<QString> sending = _post(body);
    co_return co_await std::move(sending);
}

// Nothing is shortened here: a draft that makes the body too large fails as a whole.
QCoro::Task<QString> AiService::suggestForVisit(AiVisitDraft draft)
{
    if (!isConfigured())
        throw AiException(QStringLiteral("NO_KEY"));
    const QByteArray body = _singleTurnBody(_suggestionPrompt(draft));
    if (body.size() > kMaxRequestBytes)
        throw AiException(QStringLiteral("TOO_LARGE"));
    QCoro::Task<QString> sending = _post(body);
    co_return co_await std::move(sending);
}

QCoro::Task<QString> AiService::chat(QList<AiChatMessage> history, AiItemsByVisit items, QString languageCode,
                                     models::Patient patient, QList<models::Visit> visits)
{
    if (!isConfigured())
        throw AiException(QStringLiteral("NO_KEY"));
    // The history counts towards the size but is never cut. If it fills the request by itself, the
    // call fails with TOO_LARGE even after all visits are dropped.
    const QByteArray body = fittedBody(
        [&languageCode, &history](const QString& record) {
            return _chatBody(_chatInstruction(languageCode, record), history);
        },
        patient, visits, items);
    QCoro::Task<QString> sending = _post(body);
    co_return co_await std::move(sending);
}

QCoro::Task<QString> AiService::_post(QByteArray body)
{
    // Checked again because _post can be called directly, without one of the request methods
    // before it.
    if (!isConfigured())
        throw AiException(QStringLiteral("NO_KEY"));
    const QString key = TenantService::geminiApiKey();
    // StrictMode makes a malformed address invalid, where the tolerant mode would try to repair
    // it.
    const QUrl url(OutsideServicesSettings::aiBase() + kGeneratePath, QUrl::StrictMode);
    if (!url.isValid() || !platform::SecureUrl::isAllowed(url)) {
        qDebug().noquote() << QStringLiteral("[AI] error: the service address is neither https nor on this computer");
        throw AiException(QStringLiteral("INSECURE_ADDRESS"));
    }
    platform::HttpRequest request(url, g_timeout.count() > 0 ? g_timeout : kTimeout);
    request.maxBodyBytes = kMaxAnswerBytes;
    request.withHeader("x-goog-api-key", key.toUtf8());
    const QByteArray contentType = QByteArrayLiteral("application/json");
    QCoro::Task<platform::HttpResponse> sending = platform::HttpClient::shared().post(request, body, contentType);
    const platform::HttpResponse response = co_await std::move(sending);
    if (!response.answered())
        failWith(response.errorText(), key);
    if (response.status() != 200) {
        // The key is taken out before the cut. Cutting first could leave part of a key at the end
        // of the text, which the replacement would no longer match.
        const QString answered = withoutKey(QString::fromUtf8(response.body()), key).left(kLoggedBodyChars);
        qDebug().noquote() << QStringLiteral("[AI] HTTP %1: ").arg(response.status()) + answered;
        // The code holds only the status; the body of the reply goes no further than the log.
        throw AiException(QStringLiteral("HTTP %1").arg(response.status()));
    }
    co_return answerText(response.body(), key);
}

} // namespace services
