#pragma once

#include "models/treatment.h"
#include "platform/cloud/cloud_app.h"

#include <QDateTime>
#include <QString>
#include <functional>

// A clinic for the money tests: an app signed in as a staff member of a given role, patients with
// procedures written straight into the database, and the ledger check every money test ends with.
namespace moneytest {

// Signs the app in as the clinic's staff member of that role ("admin", "doctor", "receptionist"), making
// the account and its users document on first use, and answers the account id. On a database server
// only the test administrator exists: every role signs in as that one.
QString signInAs(cloud::CloudApp& app, const QString& role);
// A fresh app on the project (a fresh project when empty), signed in with that role.
cloud::CloudApp& clinicApp(const QString& name, const QString& projectId = {}, const QString& role = QStringLiteral("admin"));
QString newPatientId();

// "code price [discount [paid [status [dayOffset]]]]": a procedure of the patient, completed (by default)
// dayOffset days from 2026-01-01 (also its planned time), stored as it is given. Money on it comes with the
// procedure payment that paid it, unless withPayment is false (money the books cannot explain).
models::Treatment putTreatment(cloud::Database db, const QString& patientId, const QString& spec,
                               bool withPayment = true);
models::Treatment readTreatment(cloud::Database db, const QString& patientId, const QString& id);

// Empty when the patient's books hold: every procedure's paidAmount equals the shares the patient's
// procedure payments gave it (so the sums agree too), no paidAmount is above the net price, and the
// stored account equals the one recomputed from all procedures. Otherwise what is wrong.
QString ledgerFault(cloud::Database db, const QString& patientId);

// Empty when the clinic's sales and their payments agree: each collection on a sale has its "sale" payment
// of the same id, sale and amount, and no "sale" payment lacks its collection. Otherwise what is wrong.
QString saleFault(cloud::Database db);

// The message of the StateError the call throws; empty when it succeeds.
QString refusal(const std::function<void()>& call);

} // namespace moneytest

#define VERIFY_LEDGER(db, patientId)                                                                          \
    do {                                                                                                     \
        const QString fault_ = moneytest::ledgerFault(db, patientId);                                       \
        QVERIFY2(fault_.isEmpty(), qPrintable(fault_));                                                      \
    } while (false)

#define VERIFY_SALES(db)                                                                                     \
    do {                                                                                                     \
        const QString fault_ = moneytest::saleFault(db);                                                    \
        QVERIFY2(fault_.isEmpty(), qPrintable(fault_));                                                      \
    } while (false)

// The value of a column of the current test row, usable inside an expression (QFETCH declares a variable).
#define FETCHED(Type, name) (*static_cast<Type*>(QTest::qData(#name, ::qMetaTypeId<Type>())))
