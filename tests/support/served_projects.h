#pragma once

#include <QString>

namespace testing_support {

// On the test database server, a project exists only once the database's administrator has added it (as
// the set-up script does for a clinic): tests add each project they make up. Does nothing on the embedded
// backend; each project is added once per process.
void serveProjectOnTestServer(const QString& projectId);

} // namespace testing_support
