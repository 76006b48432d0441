#pragma once
// Calls of the clinic directory's functions on behalf of the saved clinic code (staff and portal passwords,
// reset mails). Their bodies carry passwords and identity tokens: they go to https only (plain http on this
// computer only) and are never logged.

#include "platform/net/http_response.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <utility>

namespace services {

// A JSON object whose keys keep the given order (QJsonObject would sort them).
QByteArray orderedJsonObject(const QList<std::pair<QString, QString>>& fields);

// POSTs the JSON body to the named function with a 20-second time-out. Answers the response of any status;
// fails with TimeoutError, or std::runtime_error for a refused address or a network failure.
QCoro::Task<platform::HttpResponse> callDirectoryFunction(QString name, QByteArray body, QString failurePrefix);

// The saved clinic code; StateError "No clinic code saved on this device." when there is none.
QCoro::Task<QString> requireSavedCode();

// DirectoryFunctionError "<prefix> (<status>: <body>)" for any status but 200.
void failUnlessOk(const platform::HttpResponse& response, const QString& failurePrefix);

} // namespace services
