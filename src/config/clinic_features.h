#pragma once

#include "models/vital_signs.h"
#include "platform/cloud/value.h"

#include <QObject>

// The clinic-wide on/off choices of clinic_settings/config, one in-memory copy per window (process), so
// every screen can ask a switch without a read. Writing a switch does not publish; published() marks the
// copy loaded and raises the revision, which is what listeners follow (connect to instance()->changed).
//
// Before the first load every switch is off: the waiting-room display and visit windows never load them,
// and a landing page picked while the first load runs shows the plain medical set.
class ClinicFeatures : public QObject {
    Q_OBJECT
public:
    static inline bool proceduresEnabled = false;
    static inline bool quickProcedureEnabled = false;
    static inline bool receptionCollectsOnly = false;
    static inline bool receptionFullAccess = false;
    static inline bool requirePaymentBeforeClose = false;
    static inline bool referralsEnabled = false;
    static inline bool plainPaperPrinting = false;
    // The built-in settings (vital signs off) until the configuration provides others. Read and written
    // through this reference; made on first use so it never depends on the order statics start up in.
    static models::VitalSignsSettings& vitalSigns();

    static bool loaded() { return s_loaded; }
    static int revision() { return s_revision; }
    // The object that carries changed() for the revision; lives as long as the process.
    static ClinicFeatures* instance();

    static bool hasProcedures();
    static bool hasQuickProcedure();

    // Only an explicit boolean false switches the quick-procedure checkout off.
    static bool quickProcedureEnabledFromConfig(const cloud::ValueMap& config);
    // Sets every switch (and the vital-sign settings) from a configuration map by the read rules; does not
    // publish. A missing configuration document is the empty map.
    static void setFromConfig(const cloud::ValueMap& config);

    static void published();

signals:
    void changed();

private:
    ClinicFeatures() = default;
    static inline bool s_loaded = false;
    static inline int s_revision = 0;
};
