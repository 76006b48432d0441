/*
 * Compares the running version with the oldest one a database serves, and announces a refusal
 * through a signal.
 */
#include "platform/cloud/client_gate.h"

#include "platform/system/package_info.h"

#include <QDebug>

namespace cloud {

ClientGate& ClientGate::instance()
{
    static ClientGate* gate = new ClientGate;
    return *gate;
}

bool ClientGate::serves(const QString& oldestServed)
{
    // A blank text sets no limit, so no version is compared.
    return oldestServed.trimmed().isEmpty() || !platform::PackageInfo::isOlder(platform::PackageInfo::runningVersion(), oldestServed);
}

void ClientGate::refuse(const QString& oldestServed)
{
    qWarning().noquote() << "[cloud] the clinic's database serves version" << oldestServed << "and newer; this is"
                         << platform::PackageInfo::runningVersion();
    emit updateRequired(oldestServed);
}

} // namespace cloud
