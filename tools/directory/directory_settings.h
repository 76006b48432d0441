#pragma once

#include "function_settings.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

// How one orvane-directory process runs. Each value comes from the command line, else the environment
// (ORVANE_DIRECTORY_<NAME>), else the settings file (--settings, keys as the long options), else its default.
struct DirectorySettings {
    QHostAddress bind{QHostAddress::LocalHost};
    int medicalPort = 8787;
    int dentalPort = 8788; // 0 picks a free port; -1 serves no dental directory
    QString folder;        // <folder>/<edition>/<code>.json
    QString directoryKey;  // 32 characters
    bool encrypt = false;  // answer configurations in their encrypted form
    QString minVersion;    // sent as "x-min-version" when not empty
    QString manifest;      // file served as /update.json
    QString downloadPage;  // file served as /download
    FunctionSettings functions; // the directory functions (staff passwords, password-reset mail)

    // nullopt with a message on stderr for unusable settings.
    static std::optional<DirectorySettings> fromArguments(const QStringList& arguments);
};
