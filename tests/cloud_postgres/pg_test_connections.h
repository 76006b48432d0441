#pragma once

#include "platform/cloud/internal/server_session.h"
#include "platform/cloud/postgres/pg_connection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace cloud {
class CloudApp;
}

// Raw connections to the test server, for the tests that look at what a role can do behind the client.
namespace pgtest {

// A connection as the role (none: the set-up administrator) to the test database, or to url.
std::shared_ptr<cloud::PgConnection> connectionAs(const QString& role, const QString& password, const QString& url = {});
// The login earlier programs used before anyone signed in (the test database's limited role, with the password
// it had), which signs in to nothing now.
cloud::ServerLogin guestLogin();
// Whether the login opens a connection to the test database, or to url.
bool signsIn(const cloud::ServerLogin& login, const QString& url = {});
// A connection as the clinic directory's role, which makes every call of a program nobody is signed in on.
std::shared_ptr<cloud::PgConnection> directory();
// The role an account's address signs in as on the database at url (by default the test database's), as its
// accounts map it.
QString accountRole(const QString& projectId, const QString& email, const QString& url = {});
cloud::PgResult execOn(const std::shared_ptr<cloud::PgConnection>& db, const QByteArray& sql,
                       QList<cloud::PgParam> params = {});
// The notifications a connection has received of everything committed before the call (the payloads).
QStringList heardOn(const std::shared_ptr<cloud::PgConnection>& db);
// A client's change feed listens once a write reaches it through a notification, and a write made before it
// listens is not heard: writes (write(1), write(2), ...) until heard() holds; answers whether it does.
bool writeUntilHeard(const std::function<void(int)>& write, const std::function<bool()>& heard);
// The test cluster's script on the running cluster ("halt", "resume", "cut"); true when it succeeded.
bool clusterDoes(const QString& action);
// psql on a script, as the set-up administrator of the given database address; its exit code.
int runPsql(const QString& url, const QByteArray& script);
// Another computer of the clinic: an app of that name with its own backend and connections on the same
// project (its connections named so in the server's activity), signed in as the project's test staff member.
cloud::CloudApp& otherClient(const QString& projectId, const QString& name = QStringLiteral("other"));
// A staff member created by the signed-in administrator of the project (as the staff screen does, through
// a helper app), with a users document naming the role (by default "doctor"); answers the account id.
QString addStaff(cloud::CloudApp& admin, const QString& email, const QString& password,
                 const QString& role = QStringLiteral("doctor"));

} // namespace pgtest
