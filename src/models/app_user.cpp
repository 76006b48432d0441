/*
 * Converts a staff member between the stored map and AppUser, and decides who has admin rights.
 * The id is passed in on reading and is not written into the map.
 */
#include "models/app_user.h"

#include "config/clinic_features.h"

namespace models {

AppUser AppUser::fromFirestore(const QString& id, const ValueMap& m)
{
    AppUser u;
    u.id = id;
    u.email = readText(m, QStringLiteral("email"));
    u.displayName = readText(m, QStringLiteral("displayName"));
    u.role = readText(m, QStringLiteral("role"), Roles::receptionist);
    u.createdAt = readTime(m, QStringLiteral("createdAt"));
    return u;
}

ValueMap AppUser::toMap(WriteKind kind) const
{
    ValueMap m;
    m.insert(QStringLiteral("email"), email);
    m.insert(QStringLiteral("displayName"), displayName);
    m.insert(QStringLiteral("role"), role);
    putCreationTime(m, QStringLiteral("createdAt"), kind);
    return m;
}

bool AppUser::isAdmin() const
{
    // With the switch on, a receptionist passes here but still fails isOwner() and isDoctor(),
    // which test the role alone.
    return role == Roles::admin || (role == Roles::receptionist && ClinicFeatures::receptionFullAccess);
}

} // namespace models
