#include "platform/cloud/postgres/pg_transport.h"

#include <QHostAddress>
#include <QStringList>
#include <libpq-fe.h>

namespace cloud {

namespace {

bool pgTransportIsLocalHost(const QString& host)
{
    if (host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')))
        return true; // a Unix socket (a folder, or an abstract name)
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

PgTransport refusedTransport(const QString& reason)
{
    PgTransport transport;
    transport.refused = true;
    transport.reason = reason;
    return transport;
}

} // namespace

PgTransport PgTransport::forAddress(const QString& url)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    if (!options) {
        const QString detail = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("out of memory");
        PQfreemem(error);
        return refusedTransport(QStringLiteral("The database address does not read: %1").arg(detail));
    }
    QString hosts;
    QString hostAddresses;
    QString sslmode;
    QString rootCertificate;
    QString service;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        if (!option->val)
            continue;
        const QString keyword = QString::fromUtf8(option->keyword);
        const QString value = QString::fromUtf8(option->val);
        if (keyword == QLatin1String("host"))
            hosts = value;
        else if (keyword == QLatin1String("hostaddr"))
            hostAddresses = value;
        else if (keyword == QLatin1String("sslmode"))
            sslmode = value;
        else if (keyword == QLatin1String("sslrootcert"))
            rootCertificate = value;
        else if (keyword == QLatin1String("service"))
            service = value;
    }
    PQconninfoFree(options);
    // What the address leaves out libpq takes from the environment (PGHOST and the others): the address
    // is judged by where the connection really goes. A service file may name any host: unless the address
    // itself says where, such an address counts as reaching another computer.
    const auto fromEnvironment = [](QString& value, const char* variable) {
        if (value.isEmpty())
            value = qEnvironmentVariable(variable);
    };
    const bool hostGiven = !hosts.isEmpty() || !hostAddresses.isEmpty();
    fromEnvironment(hosts, "PGHOST");
    fromEnvironment(hostAddresses, "PGHOSTADDR");
    fromEnvironment(sslmode, "PGSSLMODE");
    fromEnvironment(rootCertificate, "PGSSLROOTCERT");
    fromEnvironment(service, "PGSERVICE");

    // Every server the address may lead to counts; the numeric address, when given, is where it goes.
    bool local = hostGiven || service.isEmpty();
    const QStringList names = hosts.split(QLatin1Char(','));
    const QStringList numeric = hostAddresses.split(QLatin1Char(','));
    for (qsizetype i = 0; i < std::max(names.size(), numeric.size()); ++i) {
        const QString address = i < numeric.size() ? numeric.at(i).trimmed() : QString();
        const QString name = i < names.size() ? names.at(i).trimmed() : QString();
        if (!pgTransportIsLocalHost(address.isEmpty() ? name : address))
            local = false;
    }
    PgTransport transport;
    if (local)
        return transport;
    if (sslmode.isEmpty()) {
        transport.sslmode = "verify-full";
        return transport;
    }
    if (sslmode == QLatin1String("verify-full"))
        return transport;
    if (sslmode == QLatin1String("verify-ca") && !rootCertificate.isEmpty())
        return transport;
    return refusedTransport(QStringLiteral("A database server on another computer is reached only over TLS with its "
                                           "certificate checked (sslmode=verify-full, or verify-ca with the clinic's "
                                           "sslrootcert); the address asks for sslmode=%1.")
                                .arg(sslmode));
}

} // namespace cloud
