#pragma once
// A clinic of its own per test on the embedded backend, with today's queue entries written as another
// computer would write them, and a test clock that can step over midnight.

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/queue/clinic_config_cache.h"
#include "services/queue/queue_service.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QDateTime>
#include <QStringList>

namespace doctor_display_test {

inline const QDate kDay(2026, 3, 10);

inline void setNow(const QDateTime& now)
{
    utils::Clock::setForTesting([now] { return now; });
}

inline QString dayKey(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// A fresh project on the default app (and, when asked, a second client of the same project, as the
// desk's computer would be), at ten in the morning of kDay.
inline cloud::Database openClinic(const QString& tag)
{
    static int project = 0;
    cloud::CloudApp::deleteAllApps();
    services::ClinicConfigCache::clear();
    setNow(QDateTime(kDay, QTime(10, 0)));
    cloud::CloudOptions options;
    options.projectId = QStringLiteral("doctor-display-%1-%2").arg(tag).arg(++project);
    options.apiKey = options.appId = QStringLiteral("x");
    return cloud::CloudApp::initializeApp(options).database();
}

inline cloud::Database secondClient(const QString& name = QStringLiteral("desk"))
{
    cloud::CloudApp* first = cloud::CloudApp::find();
    return cloud::CloudApp::initializeApp(first->options(), name).database();
}

inline void closeClinic()
{
    utils::Clock::setForTesting({});
    cloud::CloudApp::deleteAllApps();
}

// The ticket the desk's add writes: the patient's file number (as long as the clinic's are), or for a
// walk-in a number from the clock.
inline QString ticketFor(const QString& spec)
{
    const QStringList p = spec.split(QLatin1Char(' '));
    const int position = p.at(4).toInt();
    if (p.size() > 5 && p.at(5) != QLatin1String("-"))
        return QStringLiteral("P-0392%1").arg(position, 4, 10, QLatin1Char('0'));
    return QString::number(1000 + position);
}

// "id name status stage position [patientId] [day]" with "-" for no patient.
inline void putEntry(const cloud::Database& db, const QString& spec, const QDate& day = kDay)
{
    const QStringList p = spec.split(QLatin1Char(' '));
    cloud::ValueMap doc { { QStringLiteral("patientName"), p.at(1) }, { QStringLiteral("status"), p.at(2) },
        { QStringLiteral("stage"), p.at(3) }, { QStringLiteral("position"), p.at(4).toInt() },
        { QStringLiteral("ticketNumber"), ticketFor(spec) },
        { QStringLiteral("phone"), QStringLiteral("07501234567") },
        { QStringLiteral("date"), dayKey(p.size() > 6 ? QDate::fromString(p.at(6), Qt::ISODate) : day) } };
    if (p.size() > 5 && p.at(5) != QLatin1String("-"))
        doc.insert(QStringLiteral("patientId"), p.at(5));
    testing_support::waitFor(db.collection(QStringLiteral("queue")).doc(p.at(0)).set(doc));
}

inline QString statusOf(const cloud::Database& db, const QString& id)
{
    return testing_support::waitFor(db.doc(QStringLiteral("queue/") + id).get())
        .data()
        .value(QStringLiteral("status"))
        .toString();
}

inline void putPatient(const cloud::Database& db, const QString& id, const QString& name, cloud::ValueMap more = {})
{
    more.insert(QStringLiteral("fullName"), name);
    more.insert(QStringLiteral("patientNumber"), id.toUpper());
    more.insert(QStringLiteral("phone"), QStringLiteral("07501234567"));
    testing_support::waitFor(db.collection(QStringLiteral("patients")).doc(id).set(more));
}

} // namespace doctor_display_test
