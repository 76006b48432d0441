/*
 * Points the assistant's service at a loopback server for the life of one fixture object. The
 * constructor puts the server's address in the environment and stores a clinic configuration with
 * the key; a test then chooses what the generate path answers, AiApi's handling or a fixed
 * response, and reads back the requests received. The destructor undoes the environment variable
 * and resets process-wide state, so two fixtures must not be alive together.
 */
#pragma once
// The generative-language service for the assistant's tests: a loopback server the service is pointed at, and
// a clinic configuration carrying the clinic's key. serveStandIn() answers with orvane-ai's own handling.

#include "ai_api.h"
#include "platform/storage/secret_store.h"
#include "services/ai/ai_service.h"
#include "services/tenant_service.h"
#include "support/loopback_server.h"
#include "support/wait_for.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

namespace testing_support {

inline const QString kAiKey = QStringLiteral("ai-key-never-logged-42");

class AiServiceFixture {
public:
    explicit AiServiceFixture(const QString& key = kAiKey)
    {
        // The server member is built before this body runs, so its address is already known here.
        qputenv("ORVANE_AI_BASE", server.url().toString(QUrl::StripTrailingSlash).toUtf8());
        useKey(key);
    }
    ~AiServiceFixture()
    {
        qunsetenv("ORVANE_AI_BASE");
        services::AiService::setTimeoutForTesting(std::chrono::milliseconds(0));
        services::TenantService::resetProcessState();
    }

    // Static because it changes stored process state and not the fixture: a test can switch the
    // key while a screen is open. The write is awaited before loadSaved(), so that the load finds
    // the new configuration.
    static void useKey(const QString& key)
    {
        const QJsonObject config{
            {QStringLiteral("name"), QStringLiteral("AI clinic")},
            {QStringLiteral("firebase"),
             QJsonObject{{QStringLiteral("shared"), QJsonObject{{QStringLiteral("projectId"), QStringLiteral("ai-clinic")},
                                                                {QStringLiteral("messagingSenderId"), QStringLiteral("42")}}},
                         {QStringLiteral("web"), QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("key")},
                                                             {QStringLiteral("appId"), QStringLiteral("app")}}}}},
            {QStringLiteral("secrets"), QJsonObject{{QStringLiteral("geminiApiKey"), key}}},
        };
        testing_support::waitFor(platform::SecretStore::instance()->write(
            QStringLiteral("tenant_config_blob"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact))));
        testing_support::waitFor(services::TenantService::loadSaved());
    }

    // Answers every generate request with orvane-ai's handling for the clinic's key.
    void serveStandIn(int forcedStatus = 0)
    {
        AiSettings settings;
        // The key expected here is kAiKey whatever key the clinic was given.
        settings.apiKey = kAiKey;
        settings.forcedStatus = forcedStatus;
        api = std::make_shared<AiApi>(settings);
        // The handler holds its own share of the AiApi, which therefore lives on when a later call
        // replaces the member.
        server.setHandler(services::AiService::kGeneratePath, [api = api](const LoopbackServer::Request& r) {
            HttpRequest request;
            request.method = r.method;
            request.target = r.target;
            request.path = r.path;
            request.headers = r.headers;
            request.body = r.body;
            const AiApi::Answer a = api->answer(request);
            return LoopbackServer::Response{a.status, {{"Content-Type", a.contentType}}, a.body};
        });
    }
    // What it answers when asked for nothing else: one part of text.
    void answerWith(int status, const QByteArray& body, std::chrono::milliseconds delay = {})
    {
        LoopbackServer::Response response;
        response.status = status;
        response.headers = {{"Content-Type", "application/json"}};
        response.body = body;
        response.delay = delay;
        server.setResponse(services::AiService::kGeneratePath, response);
    }
    QList<LoopbackServer::Request> generateRequests() const
    {
        return server.requestsTo(services::AiService::kGeneratePath);
    }

    LoopbackServer server;
    std::shared_ptr<AiApi> api;
};

} // namespace testing_support
