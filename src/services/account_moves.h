#pragma once

#include "models/app_user.h"

#include <QObject>
#include <QString>

namespace services {

// The signed-in account moving to another staff record's uid (an administrator taking her restored record as
// her own), told to the window process-wide: whatever follows the signed-in person's record stops following the
// old one before the move and follows the new one after, so that the old record's removal does not read as her
// access ending.
class AccountMoves : public QObject {
    Q_OBJECT
public:
    static AccountMoves& instance();

signals:
    // Every check passed; the account is about to move.
    void moving(const QString& fromUid);
    // The account is now the record's: it signs in as the record from now on.
    void moved(const QString& fromUid, const models::AppUser& record);
    // The move was refused or failed: the account is still fromUid's.
    void stayed(const QString& fromUid);

private:
    AccountMoves() = default;
    ~AccountMoves() override;
};

} // namespace services
