#pragma once

#include <QString>

// Keys of the clinic configuration document clinic_settings/config, shared by the switches, the
// treatments service that writes them and the settings screen.
namespace ConfigKeys {
inline const QString proceduresEnabled = QStringLiteral("proceduresEnabled");
inline const QString quickProcedureEnabled = QStringLiteral("quickProcedureEnabled");
inline const QString receptionCollectsOnly = QStringLiteral("receptionCollectsOnly");
inline const QString receptionFullAccess = QStringLiteral("receptionFullAccess");
inline const QString requirePaymentBeforeClose = QStringLiteral("requirePaymentBeforeClose");
inline const QString referralsEnabled = QStringLiteral("referralsEnabled");
inline const QString plainPaperPrinting = QStringLiteral("plainPaperPrinting");
inline const QString vitalSigns = QStringLiteral("vitalSigns");
inline const QString followUp = QStringLiteral("followUp");
inline const QString weeklyOffDays = QStringLiteral("weeklyOffDays");
inline const QString offDates = QStringLiteral("offDates");
inline const QString openDates = QStringLiteral("openDates");
} // namespace ConfigKeys
