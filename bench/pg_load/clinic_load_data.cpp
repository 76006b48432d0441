/*
 * Derives document paths and contents from the arguments alone, apart from the day key, which
 * reads the local date. A patient's index fixes both path and name, so processes that share
 * nothing but an index range still agree on them. The caller passes the name into the patient
 * document, which derives its search fields from it.
 */
#include "clinic_load_data.h"

#include <QDate>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>

namespace pgload {

QString dayKey(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(Qt::ISODate);
}

QString queueCounterPath(const QString& day)
{
    return QStringLiteral("counters/queue-") + day;
}

QString paidCounterPath(const QString& day)
{
    return QStringLiteral("counters/paid-") + day;
}

QString patientPath(int index)
{
    return QStringLiteral("patients/p%1").arg(index, 7, 10, QLatin1Char('0'));
}

QString patientName(int index)
{
    static const char* names[] = {"ahmad", "bana", "chiya", "dara", "evin", "farhad", "gulan", "hemin",
                                  "ivan", "jwan", "karwan", "lana", "media", "nawzad", "omed", "payam",
                                  "rezan", "shilan", "taban", "zhino"};
    constexpr int count = int(sizeof(names) / sizeof(names[0]));
    // Seeding from the index makes the name repeatable, and the unsigned product simply wraps for
    // large indexes.
    QRandomGenerator rng(quint32(index) * 2654435761u + 17u);
    return QStringLiteral("%1 %2 %3")
        .arg(QLatin1String(names[rng.bounded(count)]), QLatin1String(names[rng.bounded(count)]),
             QLatin1String(names[rng.bounded(count)]));
}

cloud::ValueMap patientDocument(int index, const QString& name)
{
    cloud::ValueList prefixes;
    // Each word adds its first one to six letters: "dara" gives d, da, dar, dara. Repeated words
    // add their prefixes again.
    for (const QString& word : name.split(QLatin1Char(' '))) {
        for (int n = 1; n <= std::min<int>(6, int(word.size())); ++n)
            prefixes << word.left(n);
    }
    return {
        {"fullName", name},
        {"fullNameLower", name.toLower()},
        {"phoneBare", QStringLiteral("750%1").arg(index, 7, 10, QLatin1Char('0'))},
        {"nameWordPrefixes", prefixes},
        {"paidTotal", qint64(0)},
        {"notes", QStringLiteral("Allergies none known. Record %1.").arg(index)},
    };
}

} // namespace pgload
