#include "platform/storage/preference_store.h"

#include "platform/storage/app_folders.h"
#include "platform/storage/private_files.h"

#include <QSettings>

namespace platform {
namespace {

// QSettings' INI writer has no list-of-text kind that survives a one-element list, so lists carry a marker.
const QString kListPrefix = QStringLiteral("list:");
const QString kTextPrefix = QStringLiteral("text:");
const QString kDoublePrefix = QStringLiteral("double:");

} // namespace

PreferenceStore::PreferenceStore() = default;
PreferenceStore::~PreferenceStore() = default;

PreferenceStore& PreferenceStore::instance()
{
    static PreferenceStore store;
    return store;
}

QString PreferenceStore::filePath() const
{
    return AppFolders::applicationSupport() + QStringLiteral("/preferences.ini");
}

void PreferenceStore::reopen()
{
    m_settings.reset();
}

// QSettings keeps its first error for good, so a failed store is dropped and opened afresh on the next
// call: a passing obstacle (a full disk, a locked file) must not fail every later read and write.
QSettings* PreferenceStore::settings()
{
    if (!m_settings) {
        // What people typed for their clinic is kept here: the file is this computer user's only, one an
        // older version left readable included.
        PrivateFiles::closeFileToOthers(filePath());
        m_settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
    }
    if (m_settings->status() == QSettings::AccessError) {
        m_settings.reset();
        return nullptr;
    }
    return m_settings.get();
}

// Every write replaces all kinds of one key. QSettings keeps unsaved changes in a process-wide cache and
// saves them with any later sync, so a refused write is undone there: it must not land behind the caller.
bool PreferenceStore::update(const QString& key, const std::function<void(QSettings&)>& change)
{
    QSettings* s = settings();
    if (!s)
        return false;
    // QSettings writes through a save file, which takes the mode of the file it replaces: the first write
    // replaces an empty file made private beforehand.
    PrivateFiles::touch(filePath());
    s->sync();
    QList<std::pair<QString, QVariant>> before;
    for (const QString& prefix : {kTextPrefix, kDoublePrefix, kListPrefix}) {
        before.append({prefix + key, s->value(prefix + key)});
        s->remove(prefix + key);
    }
    change(*s);
    s->sync();
    if (s->status() == QSettings::NoError)
        return true;
    for (const auto& [storedKey, value] : before) {
        if (value.isValid())
            s->setValue(storedKey, value);
        else
            s->remove(storedKey);
    }
    m_settings.reset();
    return false;
}

std::optional<QString> PreferenceStore::getString(const QString& key)
{
    QSettings* s = settings();
    if (!s)
        return std::nullopt;
    s->sync();
    const QVariant v = s->value(kTextPrefix + key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<double> PreferenceStore::getDouble(const QString& key)
{
    QSettings* s = settings();
    if (!s)
        return std::nullopt;
    s->sync();
    const QVariant v = s->value(kDoublePrefix + key);
    if (!v.isValid())
        return std::nullopt;
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key)
{
    QSettings* s = settings();
    if (!s)
        return std::nullopt;
    s->sync();
    const QVariant v = s->value(kListPrefix + key);
    if (!v.isValid())
        return std::nullopt;
    QStringList list = v.toStringList();
    // The first element is the marker that keeps an empty or one-element list a list.
    if (list.isEmpty() || list.first() != QLatin1String("#"))
        return std::nullopt;
    list.removeFirst();
    return list;
}

bool PreferenceStore::contains(const QString& key)
{
    QSettings* s = settings();
    if (!s)
        return false;
    s->sync();
    return s->contains(kTextPrefix + key) || s->contains(kDoublePrefix + key) || s->contains(kListPrefix + key);
}

bool PreferenceStore::setString(const QString& key, const QString& value)
{
    return update(key, [&](QSettings& s) { s.setValue(kTextPrefix + key, value); });
}

bool PreferenceStore::setDouble(const QString& key, double value)
{
    return update(key, [&](QSettings& s) { s.setValue(kDoublePrefix + key, QString::number(value, 'g', 17)); });
}

bool PreferenceStore::setStringList(const QString& key, const QStringList& value)
{
    QStringList stored{QStringLiteral("#")};
    stored += value;
    return update(key, [&](QSettings& s) { s.setValue(kListPrefix + key, stored); });
}

bool PreferenceStore::remove(const QString& key)
{
    return update(key, [](QSettings&) {});
}

bool PreferenceStore::moveShared(const QString& sharedKey, const QString& key)
{
    QSettings* s = settings();
    if (!s)
        return false;
    s->sync();
    QList<std::pair<QString, QVariant>> shared;
    for (const QString& prefix : {kTextPrefix, kDoublePrefix, kListPrefix}) {
        const QVariant value = s->value(prefix + sharedKey);
        if (value.isValid())
            shared.append({prefix, value});
    }
    if (shared.isEmpty())
        return true;
    const bool taken = contains(key);
    PrivateFiles::touch(filePath());
    for (const auto& [prefix, value] : shared) {
        if (!taken)
            s->setValue(prefix + key, value);
        s->remove(prefix + sharedKey);
    }
    s->sync();
    if (s->status() == QSettings::NoError)
        return true;
    m_settings.reset();
    return false;
}

} // namespace platform
