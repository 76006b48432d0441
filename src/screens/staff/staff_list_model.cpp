/*
 * Holds the staff accounts as a flat list and answers, through roles, both what a card shows and
 * which actions it offers. The permissions are not stored: data() derives them at each call from
 * the signed-in uid, the uids known to lack a login and the user's own role. Changes to those
 * inputs must therefore be announced with dataChanged, or the view keeps showing the old cards.
 */
#include "screens/staff/staff_list_model.h"

#include "config/clinic_features.h"
#include "l10n/locale_provider.h"

#include <algorithm>

namespace screens {

QString StaffListModel::roleLabel(const QString& role, const l10n::AppStrings& s)
{
    if (role == models::Roles::admin)
        return s.admin();
    if (role == models::Roles::doctor)
        return s.doctor();
    if (role == models::Roles::lab)
        return s.labTechnician();
    // A record whose role the server takes for none opens nothing: calling it a receptionist would tell
    // the administrator the person still works here.
    if (role == QLatin1String("none"))
        return s.staffNoRole();
    return s.receptionist();
}

// Roles without a case of their own, "none" among them, get the badge.
QString StaffListModel::roleIcon(const QString& role)
{
    if (role == models::Roles::admin)
        return QStringLiteral("admin_panel_settings");
    if (role == models::Roles::doctor)
        return QStringLiteral("medical_services");
    if (role == models::Roles::lab)
        return QStringLiteral("science");
    return QStringLiteral("badge");
}

StaffListModel::StaffListModel(QString signedInUid, const l10n::LocaleProvider& locale, QObject* parent)
    : QAbstractListModel(parent), m_signedInUid(std::move(signedInUid)), m_locale(locale)
{
    // Administrator tint and the remove action follow the reception full-access switch.
    connect(ClinicFeatures::instance(), &ClinicFeatures::changed, this, [this] {
        // An empty list has no first or last index to announce. Naming no roles tells the view
        // that any of them may have changed.
        if (!m_users.isEmpty())
            emit dataChanged(index(0), index(int(m_users.size()) - 1));
    });
}

void StaffListModel::setUsers(const QList<models::AppUser>& users)
{
    beginResetModel();
    m_users = users;
    endResetModel();
}

void StaffListModel::setWithoutLogin(const QStringList& uids)
{
    // Kept apart from the users and matched by id, so a uid that is not listed has no effect.
    m_withoutLogin = uids;
    if (!m_users.isEmpty())
        emit dataChanged(index(0), index(int(m_users.size()) - 1));
}

bool StaffListModel::appendIfMissing(const models::AppUser& user)
{
    if (rowOf(user.id) >= 0)
        return false;
    // The new row's number is the size before appending, and it must be announced before the list
    // grows.
    const int row = int(m_users.size());
    beginInsertRows(QModelIndex(), row, row);
    m_users.append(user);
    endInsertRows();
    return true;
}

int StaffListModel::rowOf(const QString& uid) const
{
    const auto it = std::find_if(m_users.cbegin(), m_users.cend(), [&](const models::AppUser& u) { return u.id == uid; });
    return it == m_users.cend() ? -1 : int(it - m_users.cbegin());
}

int StaffListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_users.size());
}

QVariant StaffListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_users.size())
        return {};
    const models::AppUser& user = m_users.at(index.row());
    const bool self = user.id == m_signedInUid;
    // The signed-in user is never treated as lacking a login. With the checks below, their own
    // card offers no action at all; another user's card offers either a password change or a
    // login, not both.
    const bool noLogin = !self && m_withoutLogin.contains(user.id);
    switch (role) {
    case Qt::DisplayRole:
        return user.displayName;
    case Qt::AccessibleTextRole:
        return user.displayName + QStringLiteral(", ") + roleLabel(user.role, m_locale.strings());
    case UidRole:
        return user.id;
    case EmailRole:
        return user.email;
    case RoleLabelRole:
        return roleLabel(user.role, m_locale.strings());
    case RoleIconRole:
        return roleIcon(user.role);
    case AdminTintRole:
        return user.isAdmin();
    case CanChangePasswordRole:
        return !self && !noLogin;
    case NoLoginRole:
        return noLogin;
    case CanRemoveRole:
        return !self && !user.isAdmin();
    default:
        return {};
    }
}

} // namespace screens
