#pragma once

#include "branding/app_vertical.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

// The outstanding password-reset links, in memory: a restart of the directory cancels them. Only a
// digest of each token is kept, so the table itself opens no account.
class ResetTokens {
public:
    struct Grant {
        AppVertical edition = AppVertical::medical;
        QString code;
        QString uid;
        QDateTime expiresAt;
    };

    // A new single-use token for the account, valid for the given minutes.
    QString issue(const Grant& grant);
    // The grant of a token that is known and not expired.
    std::optional<Grant> find(const QString& token);
    // Ends every link of that account (after its password was set).
    void revokeAll(const QString& uid);

private:
    void dropExpired();
    QHash<QByteArray, Grant> m_grants;
};
