#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// What orvane-ai serves: the generative-language requests of one API key, answered on this computer.
struct AiSettings {
    QString apiKey; // checked against each request's key header; never written anywhere
    qsizetype maxRequestBytes = 1024 * 1024;
    int delayMs = 0; // how long each answer waits (to watch the screens while they wait)
    int forcedStatus = 0; // answer every request with this status (to watch failures); 0: answer normally
    QHostAddress bind{QHostAddress::LocalHost};
    int port = 8791; // 0 picks a free port

    // Each value from the command line, else the environment (ORVANE_AI_<NAME>), else the settings file
    // (--settings, keys as the long options), else its default. nullopt with a message on stderr when unusable.
    static std::optional<AiSettings> fromArguments(const QStringList& arguments);
};
