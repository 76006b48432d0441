#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// What orvane-media serves: one image-host account (cloud name, API key, API secret) whose files live in a
// folder, and the address its answers give for the stored files.
struct MediaSettings {
    QString folder;
    QString cloudName;
    QString apiKey;
    QString apiSecret; // only checks signatures; never written anywhere
    QString publicBase; // e.g. "http://127.0.0.1:8790", without a trailing "/"
    qint64 maxUploadBytes = 25LL * 1024 * 1024;
    qint64 maxTimestampSkewSeconds = 3600;
    QHostAddress bind{QHostAddress::LocalHost};
    int port = 8790; // 0 picks a free port

    // Each value from the command line, else the environment (ORVANE_MEDIA_<NAME>), else the settings file
    // (--settings, keys as the long options), else its default. nullopt with a message on stderr when unusable.
    static std::optional<MediaSettings> fromArguments(const QStringList& arguments);
};
