/*
 * Reads and writes the settings of the waiting-room display and decides how a patient's name
 * appears there. Reading repairs what it can: a missing or unknown value gets a usable one, and
 * blank messages are dropped. Names go through nameFor, which applies the stored mode and uses
 * shorten for the short form.
 */
#include "models/display_settings.h"

#include "models/lenient_fields.h"

#include <QRegularExpression>

namespace models {

DisplayMessage DisplayMessage::fromMap(const ValueMap& m)
{
    return {anyAsText(m, QStringLiteral("title")), anyAsText(m, QStringLiteral("body"))};
}

ValueMap DisplayMessage::toMap() const
{
    return {{QStringLiteral("title"), title.trimmed()}, {QStringLiteral("body"), body.trimmed()}};
}

bool DisplayMessage::isEmpty() const
{
    return title.trimmed().isEmpty() && body.trimmed().isEmpty();
}

DisplaySettings DisplaySettings::fromMap(const ValueMap& m)
{
    DisplaySettings s;
    const Value enabled = m.value(QStringLiteral("enabled"));
    // Only a stored false switches the display off; a missing value or one of another kind, such
    // as the number 0, leaves it on.
    s.enabled = enabled.isBool() ? enabled.toBool() : true;
    const QString messagesKey = QStringLiteral("messages");
    for (const Value& e : listOrEmpty(m, messagesKey)) {
        // An element that is not a map fails the whole read, whereas a blank message is merely
        // skipped.
        if (!e.isMap())
            throw RecordTypeError(messagesKey, QStringLiteral("map element"), e.kindName());
        const DisplayMessage message = DisplayMessage::fromMap(e.toMap());
        if (!message.isEmpty())
            s.messages << message;
    }
    const Value mode = m.value(QStringLiteral("nameMode"));
    // An absent mode keeps the full name set by the struct, but a present one that is not
    // recognised falls back to the short name, which shows less of the patient.
    if (!isAbsent(mode)) {
        const QString text = textForm(mode);
        const bool known = text == DisplayNameModes::none || text == DisplayNameModes::shortName
            || text == DisplayNameModes::full;
        s.nameMode = known ? text : DisplayNameModes::shortName;
    }
    return s;
}

ValueMap DisplaySettings::toMap() const
{
    ValueList list;
    for (const DisplayMessage& message : messages) {
        if (!message.isEmpty())
            list << message.toMap();
    }
    return {{QStringLiteral("enabled"), enabled},
            {QStringLiteral("messages"), list},
            {QStringLiteral("nameMode"), nameMode}};
}

// Nothing means that no name is to be shown, which differs from an empty text for a blank name. A
// mode other than none and short gives the full name, trimmed.
std::optional<QString> DisplaySettings::nameFor(const QString& patientName) const
{
    if (nameMode == DisplayNameModes::none)
        return std::nullopt;
    if (nameMode == DisplayNameModes::shortName)
        return shorten(patientName);
    return patientName.trimmed();
}

QString DisplaySettings::shorten(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Skipping empty parts means every part has at least one character, so the first letter of the
    // second word can be read below.
    const QStringList parts = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    if (parts.size() == 1)
        return parts.first();
    // A letter outside the basic plane is two UTF-16 units; keep it whole.
    const QString& second = parts.at(1);
    const int letter = second.size() > 1 && second.at(0).isHighSurrogate() ? 2 : 1;
    return parts.first() + QLatin1Char(' ') + second.left(letter) + QLatin1Char('.');
}

} // namespace models
