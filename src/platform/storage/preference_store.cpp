#include "platform/storage/preference_store.h"

#include "platform/storage/app_folders.h"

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

QSettings* PreferenceStore::settings()
{
    if (!m_settings)
        m_settings = std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
    if (m_settings->status() == QSettings::AccessError)
        return nullptr;
    return m_settings.get();
}

bool PreferenceStore::commit()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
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
    QSettings* s = settings();
    if (!s)
        return false;
    s->remove(kDoublePrefix + key);
    s->remove(kListPrefix + key);
    s->setValue(kTextPrefix + key, value);
    return commit();
}

bool PreferenceStore::setDouble(const QString& key, double value)
{
    QSettings* s = settings();
    if (!s)
        return false;
    s->remove(kTextPrefix + key);
    s->remove(kListPrefix + key);
    s->setValue(kDoublePrefix + key, QString::number(value, 'g', 17));
    return commit();
}

bool PreferenceStore::setStringList(const QString& key, const QStringList& value)
{
    QSettings* s = settings();
    if (!s)
        return false;
    s->remove(kTextPrefix + key);
    s->remove(kDoublePrefix + key);
    QStringList stored{QStringLiteral("#")};
    stored += value;
    s->setValue(kListPrefix + key, stored);
    return commit();
}

bool PreferenceStore::remove(const QString& key)
{
    QSettings* s = settings();
    if (!s)
        return false;
    s->remove(kTextPrefix + key);
    s->remove(kDoublePrefix + key);
    s->remove(kListPrefix + key);
    return commit();
}

} // namespace platform
