#pragma once

#include <QMap>
#include <QProcessEnvironment>
#include <QString>

namespace cloud {
class CloudApp;
}

// An app of that name on the project at the clinic's address, as the clinic's computers configure it.
cloud::CloudApp& clinicAppAt(const QString& name, const QString& project, const QString& url);

// Clinics each in a PostgreSQL instance of their own, made and started by the set-up script as an operator runs
// it (scripts/create-clinic-database --instance), in a folder of the test's that goes with them.
class ClinicInstances {
public:
    // settings: the set-up script's environment beyond the test's (the clinics' limits).
    explicit ClinicInstances(const QString& name, const QProcessEnvironment& settings = {});
    ~ClinicInstances();
    ClinicInstances(const ClinicInstances&) = delete;
    ClinicInstances& operator=(const ClinicInstances&) = delete;

    // Makes the clinic's instance, or sets it up again, moving the clinic there from the database at moveFrom
    // (an administrator's address) when given; answers the address the script printed for its clients.
    QString add(const QString& project, const QString& moveFrom = {});
    QString clientUrl(const QString& project) const { return m_clients.value(project); }
    // The instance's administrator (orvane_admin, through its private socket).
    QString adminUrl(const QString& project) const;
    // The instance's Unix socket, for connections that speak to it below libpq.
    QString socketPath(const QString& project) const;

private:
    QString folderOf(const QString& project) const;

    QString m_root;
    QProcessEnvironment m_settings;
    QMap<QString, QString> m_clients;
};
