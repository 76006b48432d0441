#include "l10n/message_settings_provider.h"

#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/local_places.h"
#include "platform/storage/preference_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

namespace l10n {
namespace {

platform::PreferenceStore& store()
{
    return platform::PreferenceStore::instance();
}

QString overrideKey(const QString& kind, const QString& code)
{
    return kind + QLatin1Char('.') + code;
}

bool isSupportedCode(const QString& code)
{
    return LocaleProvider::catalogueFor(code) != nullptr;
}

bool isQueueKind(const QString& kind)
{
    return MessageSettingsProvider::queueKinds().contains(kind);
}

QString connectedClinic()
{
    const cloud::CloudApp* app = cloud::CloudApp::find();
    return app ? app->options().projectId : QString();
}

// Replaces target by the stored list's allowed entries, in the stored order, each once. An absent key keeps
// target; a key holding something other than a list is a failure.
bool loadSet(const QString& key, bool (*allowed)(const QString&), QStringList& target)
{
    if (key.isEmpty())
        return true;
    const auto stored = store().getStringList(key);
    if (!stored)
        return !store().contains(key);
    target.clear();
    for (const QString& entry : *stored) {
        if (allowed(entry) && !target.contains(entry))
            target << entry;
    }
    return true;
}

} // namespace

const QString MessageSettingsProvider::kSeparator
    = QStringLiteral("\n") + QString(8, QChar(0x2500)) + QStringLiteral("\n");

MessageSettingsProvider::MessageSettingsProvider(QObject* parent)
    : MessageSettingsProvider(connectedClinic(), parent)
{
}

MessageSettingsProvider::MessageSettingsProvider(const QString& clinic, QObject* parent)
    : QObject(parent)
    , m_clinic(clinic)
    , m_queueKinds { QStringLiteral("turn") }
{
}

QString MessageSettingsProvider::storedKey(const QString& clinic, const char* key)
{
    return clinic.isEmpty() ? QString() : platform::LocalPlaces::clinicPreference(clinic, QString::fromLatin1(key));
}

const QStringList& MessageSettingsProvider::kinds()
{
    static const QStringList all { QStringLiteral("turn"), QStringLiteral("queued"), QStringLiteral("followUp"),
        QStringLiteral("rescheduled"), QStringLiteral("paymentReminder"), QStringLiteral("portalAccount") };
    return all;
}

const QStringList& MessageSettingsProvider::queueKinds()
{
    static const QStringList queue { QStringLiteral("turn"), QStringLiteral("queued"), QStringLiteral("followUp") };
    return queue;
}

void MessageSettingsProvider::loadSaved()
{
    if (m_clinic.isEmpty())
        return;
    // Older versions kept these for the whole computer, so every clinic offered and sent one clinic's
    // wording. What they kept goes to the clinic connected now, the one connected when it was written, and
    // to no other: the shared keys go with the move.
    for (const char* key : { kLanguagesKey, kTemplatesKey, kQueueKindsKey })
        store().moveShared(QString::fromLatin1(key), keyOf(key));
    // A step that fails ends the load: what was read before it stays, the rest keeps its initial value,
    // and nobody is told, as nothing consistent was loaded.
    if (!loadSet(keyOf(kLanguagesKey), isSupportedCode, m_languages) || !loadTemplates()
        || !loadSet(keyOf(kQueueKindsKey), isQueueKind, m_queueKinds))
        return;
    emit changed();
}

bool MessageSettingsProvider::loadTemplates()
{
    const QString key = keyOf(kTemplatesKey);
    const auto stored = store().getString(key);
    if (!stored)
        return !store().contains(key);
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    if (!document.isObject())
        return false;
    QHash<QString, QString> overrides;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
        overrides.insert(it.key(), it.value().toString());
    }
    m_overrides = std::move(overrides);
    return true;
}

void MessageSettingsProvider::toggleLanguage(const QString& code)
{
    if (isSupportedCode(code))
        toggleIn(m_languages, code, kLanguagesKey);
}

void MessageSettingsProvider::toggleIn(QStringList& set, const QString& entry, const char* key)
{
    if (!set.removeOne(entry))
        set << entry;
    emit changed();
    if (!m_clinic.isEmpty())
        store().setStringList(keyOf(key), set);
}

QStringList MessageSettingsProvider::effectiveCodes(const QString& interfaceCode) const
{
    if (m_languages.isEmpty())
        return { interfaceCode };
    QStringList ordered;
    for (const auto& [code, strings] : LocaleProvider::supportedLocales()) {
        Q_UNUSED(strings);
        if (m_languages.contains(code))
            ordered << code;
    }
    return ordered;
}

QString MessageSettingsProvider::defaultTemplate(const QString& kind, const QString& code)
{
    const AppStrings* strings = LocaleProvider::catalogueFor(code);
    if (!strings)
        throw std::invalid_argument("message template asked for an unsupported language");
    // The wording as the catalogue holds it, placeholders still literal, whatever the interface language.
    static const QHash<QString, TextKey> keys {
        { QStringLiteral("turn"), TextKey::yourTurnMessage },
        { QStringLiteral("queued"), TextKey::queuedMessage },
        { QStringLiteral("followUp"), TextKey::followUpMessageDated },
        { QStringLiteral("rescheduled"), TextKey::rescheduledMessage },
        { QStringLiteral("paymentReminder"), TextKey::paymentReminderMessage },
        { QStringLiteral("portalAccount"), TextKey::portalAccountMessage },
    };
    const auto found = keys.constFind(kind);
    return found == keys.constEnd() ? QString() : strings->text(*found);
}

QString MessageSettingsProvider::templateFor(const QString& kind, const QString& code) const
{
    const auto found = m_overrides.constFind(overrideKey(kind, code));
    return found != m_overrides.constEnd() ? *found : defaultTemplate(kind, code);
}

bool MessageSettingsProvider::isEdited(const QString& kind, const QString& code) const
{
    return m_overrides.contains(overrideKey(kind, code));
}

void MessageSettingsProvider::setTemplate(const QString& kind, const QString& code, const QString& text)
{
    const QString key = overrideKey(kind, code);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == defaultTemplate(kind, code)) {
        // The default wording is never stored: an override exists only while it differs.
        if (!m_overrides.remove(key))
            return;
    } else {
        const auto found = m_overrides.constFind(key);
        if (found != m_overrides.constEnd() && *found == trimmed)
            return;
        m_overrides.insert(key, trimmed);
    }
    emit changed();
    saveTemplates();
}

void MessageSettingsProvider::resetTemplate(const QString& kind, const QString& code)
{
    setTemplate(kind, code, QString());
}

void MessageSettingsProvider::saveTemplates()
{
    if (m_clinic.isEmpty())
        return;
    QJsonObject object;
    for (auto it = m_overrides.constBegin(); it != m_overrides.constEnd(); ++it)
        object.insert(it.key(), it.value());
    store().setString(
        keyOf(kTemplatesKey), QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void MessageSettingsProvider::toggleQueueKind(const QString& kind)
{
    if (isQueueKind(kind))
        toggleIn(m_queueKinds, kind, kQueueKindsKey);
}

QString MessageSettingsProvider::compose(
    const QString& kind, const QString& interfaceCode, const PlaceholderValues& values) const
{
    QStringList texts;
    for (const QString& code : effectiveCodes(interfaceCode)) {
        QString text = templateFor(kind, code);
        // Each value in turn, on the text the earlier ones left: a value holding a later placeholder is
        // filled too. Placeholders no value names stay as they are.
        for (const auto& [placeholder, value] : values) {
            if (!placeholder.isEmpty())
                text.replace(placeholder, value, Qt::CaseSensitive);
        }
        texts << text;
    }
    return texts.join(kSeparator);
}

} // namespace l10n
