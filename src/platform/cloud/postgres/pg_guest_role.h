#pragma once

#include <QString>

namespace cloud {

// The limited sign-in role of the clinic database an address names. Each clinic database has its own, so
// that the role one clinic's computers use before sign-in cannot connect to another clinic's database; the
// server derives the same name from the database's name. Empty when the address names no database.
QString pgGuestRole(const QString& url);

} // namespace cloud
