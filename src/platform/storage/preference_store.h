#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace platform {

// The local key/value preference store of this computer, shared by every window process.
// Keys are used exactly as the callers name them. Reads answer nullopt when the key is absent,
// holds another kind, or the store cannot be opened; writes answer false when the store failed.
class PreferenceStore {
public:
    static PreferenceStore& instance();

    std::optional<QString> getString(const QString& key);
    std::optional<double> getDouble(const QString& key);
    std::optional<QStringList> getStringList(const QString& key);
    bool contains(const QString& key);

    bool setString(const QString& key, const QString& value);
    bool setDouble(const QString& key, double value);
    bool setStringList(const QString& key, const QStringList& value);
    bool remove(const QString& key);
    // Hands what an older version kept under a key shared by every clinic or account to the one owner it
    // belongs to: moved to key when key holds nothing yet, and gone from sharedKey either way. False when
    // the store failed.
    bool moveShared(const QString& sharedKey, const QString& key);

    QString filePath() const;
    // Drops the open file so the next call reopens it (after the folders moved, or to simulate a restart).
    void reopen();

    ~PreferenceStore();

private:
    PreferenceStore();
    QSettings* settings();
    bool update(const QString& key, const std::function<void(QSettings&)>& change);

    std::unique_ptr<QSettings> m_settings;
};

} // namespace platform
