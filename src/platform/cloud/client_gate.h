#pragma once

#include <QObject>
#include <QString>

namespace cloud {

// Whether the clinic's database serves this program. A database upgraded for newer programs records the
// oldest version it serves; a backend that finds this program older refuses to work against it (nothing
// is read or written) and tells the windows here, which ask for an update instead.
class ClientGate : public QObject {
    Q_OBJECT
public:
    static ClientGate& instance();

    // Whether this program may work against a database that serves oldestServed and newer.
    static bool serves(const QString& oldestServed);
    // Told by a backend that found its database too new for this program.
    void refuse(const QString& oldestServed);

signals:
    void updateRequired(const QString& oldestServed);

private:
    ClientGate() = default;
};

} // namespace cloud
