#pragma once

#include "branding/app_vertical.h"

#include <QString>

// Where this installation finds its clinic directories and the publisher's web host, and the key the
// directories encrypt configurations with. Each value comes from, in this order: the environment
// (ORVANE_DIRECTORY_BASE, ORVANE_DENTAL_DIRECTORY_BASE, ORVANE_WEB_HOST_BASE, ORVANE_DIRECTORY_KEY), the
// settings file (ORVANE_SETTINGS_FILE, else "connection.ini" in the application support folder, keys
// directoryBase, dentalDirectoryBase, webHostBase, directoryKey), then the value the build was configured with.
// Values are read at each call, so a changed environment or file takes effect without a restart.
class ConnectionSettings {
public:
    // Base address of the clinic directory of an edition, without a trailing "/".
    static QString directoryBase(AppVertical vertical);
    // Base address of the publisher's web host (update manifest, download page), without a trailing "/".
    static QString webHostBase();
    // The 32-character text whose UTF-8 bytes are the AES-256 key of encrypted directory answers.
    static QString directoryKey();

    static QString settingsFilePath();

private:
    friend class OutsideServicesSettings; // reads its own keys the same way
    static QString value(const char* environmentName, const QString& fileKey, const QString& buildDefault);
};
