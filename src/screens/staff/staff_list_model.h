#pragma once

#include "models/app_user.h"

#include <QAbstractListModel>
#include <QList>
#include <QStringList>

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace screens {

// The clinic's staff accounts as the staff screen lists them, in the order the service gave (oldest account
// first). What a card offers depends on the signed-in user and on the reception full-access switch, which is
// read at every call so the list follows the switch.
class StaffListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        UidRole = Qt::UserRole + 1,
        EmailRole,
        RoleLabelRole,     // the role chip's text
        RoleIconRole,      // Material icon name of the card's circle
        AdminTintRole,     // true: the secondary tint of an administrator, false: the primary tint
        CanChangePasswordRole,
        CanRemoveRole,
        NoLoginRole,       // true: a record restored from a backup that has no login yet
    };

    StaffListModel(QString signedInUid, const l10n::LocaleProvider& locale, QObject* parent = nullptr);

    const QList<models::AppUser>& users() const { return m_users; }
    void setUsers(const QList<models::AppUser>& users);
    // The records that have no login (asked of the directory by the clinic's owner only).
    void setWithoutLogin(const QStringList& uids);
    // Adds a user that is not listed yet; answers whether it did.
    bool appendIfMissing(const models::AppUser& user);
    int rowOf(const QString& uid) const;
    models::AppUser userAt(int row) const { return m_users.value(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static QString roleLabel(const QString& role, const l10n::AppStrings& strings);
    static QString roleIcon(const QString& role);

private:
    QString m_signedInUid;
    const l10n::LocaleProvider& m_locale;
    QList<models::AppUser> m_users;
    QStringList m_withoutLogin;
};

} // namespace screens
