/*
 * Locates and parses a clinic's JSON configuration from its edition and code. Reading goes through
 * the path check first, so a refused code never reaches the file system.
 */
#include "clinic_config_file.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

std::optional<QString> ClinicConfigFile::path(const QString& folder, AppVertical edition, const QString& code)
{
    // A code names a file only when it cannot leave the edition's folder.
    static const QRegularExpression safeCode(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    // ".." fails on its first character and "a/b" on the slash, while "north.2" passes and gives
    // north.2.json.
    if (!safeCode.match(code).hasMatch())
        return std::nullopt;
    return folder + QLatin1Char('/') + Vertical::name(edition) + QLatin1Char('/') + code + QStringLiteral(".json");
}

std::optional<QJsonObject> ClinicConfigFile::read(const QString& folder, AppVertical edition, const QString& code)
{
    const std::optional<QString> file = path(folder, edition, code);
    if (!file)
        return std::nullopt;
    QFile in(*file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Malformed JSON yields a null document, which the object check below also turns into nullopt.
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}
