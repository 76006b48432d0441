/*
 * Reads configuration values as text whatever JSON type they were written in, so a number or a
 * boolean serves where a string is expected; null and missing values give nullopt.
 */
#include "services/config_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

namespace services {

std::optional<QString> ConfigJson::textOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers print without exponent or fraction, so 1200000 gives "1200000". The limit
        // lies below 2^53, where a double still holds each integer exactly and the cast is in
        // range.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return std::nullopt;
}

std::optional<QString> ConfigJson::trimmedText(const QJsonValue& value)
{
    auto text = textOf(value);
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    // Blank text counts as missing, so callers need only one check.
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace services
