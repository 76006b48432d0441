#pragma once

#include "models/record_mapping.h"

#include <QDateTime>
#include <QString>

namespace models {

// Stored role words, compared exactly (no trimming, no case folding).
namespace Roles {
inline const QString admin = QStringLiteral("admin");
inline const QString doctor = QStringLiteral("doctor");
inline const QString receptionist = QStringLiteral("receptionist");
inline const QString lab = QStringLiteral("lab");
} // namespace Roles

// A staff member of the clinic: the `users` document keyed by their account id. A role outside the four
// stays as stored and satisfies no predicate.
struct AppUser {
    QString id;
    QString email;
    QString displayName;
    QString role = Roles::receptionist;
    QDateTime createdAt;

    static AppUser fromFirestore(const QString& id, const ValueMap& data);
    // The stored createdAt is always the server's clock, never the client's; Rewrite leaves it out.
    ValueMap toMap(WriteKind kind = WriteKind::Create) const;

    bool isOwner() const { return role == Roles::admin; }
    // Reads the reception full-access switch at every call: the answer follows the switch while signed in.
    bool isAdmin() const;
    bool isDoctor() const { return role == Roles::doctor || role == Roles::admin; }
    bool isReceptionist() const { return role == Roles::receptionist; }
    bool isLab() const { return role == Roles::lab; }

    friend bool operator==(const AppUser&, const AppUser&) = default;
};

} // namespace models
