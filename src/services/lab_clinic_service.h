#pragma once

#include <QCoroTask>
#include <QString>

namespace services {

// The lab's connections to other clinics, each kept on this computer by its clinic code.
class LabClinicService {
public:
    // Forgets every connected lab clinic: its code, its saved sign-in and its cloud app. Never fails.
    static QCoro::Task<void> clearAll();

    static QString appName(const QString& code); // "lab_clinic_" + code
};

} // namespace services
