#pragma once

#include "platform/cloud/user_directory.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace cloud {

// Who a saved sign-in token signed in as, kept on this computer for the times the clinic's server cannot
// be reached: the account, and an Argon2id verifier of the token (never the token itself), in a private
// file per project ("offline/<project>/sign_in.sqlite" in the application-data folder, 0600 in 0700). A
// window started during a cut signs in from the saved token when the verifier matches it; the server
// checks the token itself once it answers.
class OfflineSignIn {
public:
    static QString fileFor(const QString& projectId);

    // After a sign-in that gave the token: replaces what was kept for that account. A failure is logged and
    // costs only the offline sign-in.
    static QCoro::Task<void> remember(QString projectId, User user, QString token);
    // The account the token was last kept for, while the token's lifetime lasts; none otherwise.
    static QCoro::Task<std::optional<User>> check(QString projectId, QString token);
    // After a sign-out: the account signs in offline no more on this computer.
    static void forget(const QString& projectId, const QString& uid);
};

} // namespace cloud
