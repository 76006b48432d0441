#pragma once

#include "branding/app_vertical.h"

#include <QJsonObject>
#include <QString>
#include <optional>

// The configuration files of the directory's clinics: <folder>/<edition>/<code>.json.
class ClinicConfigFile {
public:
    // The file of that code; nullopt for a code that could leave the edition's folder.
    static std::optional<QString> path(const QString& folder, AppVertical edition, const QString& code);
    // The parsed configuration; nullopt when there is no such clinic or the file is not a JSON object.
    static std::optional<QJsonObject> read(const QString& folder, AppVertical edition, const QString& code);
};
