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
    explicit ClinicResolver(QString configFolder) : m_configFolder(std::move(configFolder)) {}

    // The clinic's accounts, or the answer that explains why there are none (unknown code, unusable
    // configuration, a backend this directory cannot reach).
    std::variant<std::unique_ptr<ClinicAccounts>, FunctionAnswer> open(AppVertical edition, const QString& code) const;

private:
    QString m_configFolder;
};
