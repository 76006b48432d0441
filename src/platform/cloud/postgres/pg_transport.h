#pragma once

#include <QByteArray>
#include <QString>

namespace cloud {

// How a connection to a clinic's database server must travel. A server on this computer (a Unix socket,
// localhost, a loopback address) may be reached in the clear; any other only over TLS with the server's
// certificate checked: "verify-full" unless the address says otherwise, "verify-ca" only together with the
// clinic's own root certificate (sslrootcert). An address asking for less is refused.
struct PgTransport {
    bool refused = false;
    QString reason;
    // The sslmode to add to the address ("" when it says enough itself, or the server is local).
    QByteArray sslmode;

    static PgTransport forAddress(const QString& url);
};

} // namespace cloud
