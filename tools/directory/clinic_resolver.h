#pragma once

#include "branding/app_vertical.h"
#include "clinic_accounts.h"
#include "function_answer.h"

#include <QString>
#include <memory>
#include <variant>

// Finds the clinic of a code in the directory's configuration folder and opens its accounts.
class ClinicResolver {
public:
    // The service role signs in to clinics on a database server.
    ClinicResolver(QString configFolder, QString serviceRole, QString servicePassword)
        : m_configFolder(std::move(configFolder))
        , m_serviceRole(std::move(serviceRole))
        , m_servicePassword(std::move(servicePassword))
    {
    }

    // The clinic's accounts, or the answer that explains why there are none (unknown code, unusable
    // configuration, a backend this directory cannot reach).
    std::variant<std::unique_ptr<ClinicAccounts>, FunctionAnswer> open(AppVertical edition, const QString& code) const;
    // The clinic's cloud options as its configuration gives them, or the answer that explains why there are none.
    std::variant<cloud::CloudOptions, FunctionAnswer> options(AppVertical edition, const QString& code) const;

private:
    QString m_configFolder;
    QString m_serviceRole;
    QString m_servicePassword;
};
