#pragma once

#include "branding/app_vertical.h"
#include "function_answer.h"
#include "function_call.h"
#include "first_administrator_function.h"
#include "function_settings.h"
#include "password_reset_mail.h"
#include "staff_password_function.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

// The directory functions acting on the clinics' user directories: "/setStaffPassword",
// "/sendPasswordResetEmail", the reset page "/resetPassword", and a server clinic's first administrator
// ("/firstAdminOpen", "/createFirstAdministrator"). Answers never throw.
class DirectoryFunctions {
public:
    DirectoryFunctions(const QString& configFolder, const FunctionSettings& settings);

    // The paths the functions answer on.
    static QStringList paths();
    QCoro::Task<FunctionAnswer> answer(FunctionCall call) const;

private:
    StaffPasswordFunction m_staffPassword;
    PasswordResetMail m_resetMail;
    FirstAdministratorFunction m_firstAdministrator;
};
