#pragma once
// A clinic on a database server before anyone of it signs in: whether it still waits for its first
// administrator, and making that administrator's account, are asked of the clinic directory (for the saved
// clinic code), which reaches the database as its own role. The program itself has no database login then.

#include "platform/cloud/live_stream.h"

#include <QCoroTask>
#include <QString>

namespace services {

QCoro::Task<bool> serverFirstAdminOpen();
// Fails with the cloud::CloudError a direct call would have had (email-already-in-use, permission-denied when
// set-up is closed, invalid-argument, weak-password), else as a directory function call fails.
QCoro::Task<void> createServerFirstAdmin(QString email, QString password);
// Whether set-up is open, asked now and then again every half minute while it is followed and still open.
cloud::LiveStream<bool> followServerFirstAdminOpen();

} // namespace services
