/*
 * Runs one simulated clinic workstation against a cloud database and reports what it measured. run
 * signs in, opens the live lists its role needs, warms up, waits for the common start time, then
 * performs randomly chosen actions until the end time. Actions go through perform, which times
 * them and retries failures, while heard records how long other clients' writes took to arrive and
 * keeps m_queue, from which doctors pick patients. After the check time the lists are compared
 * with fresh reads and everything is written out as one JSON report.
 */
#include "clinic_load_client.h"

#include "clinic_load_data.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/postgres/pg_connection.h"
#include "platform/cloud/user_directory.h"
#include "support/bench_support.h"
#include "support/task_wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace cloud;
using cloudtest::waitTask;

namespace pgload {

namespace {

// Wall-clock time, because startMs, endMs and checkMs are compared with it as epoch milliseconds.
// Durations of operations and stalls are taken from steady_clock instead, so a clock adjustment
// does not distort them.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Lets the event loop (and so the live lists) run until the given wall-clock time.
void idleUntil(qint64 epochMs)
{
    // The clock is read again for the wait, so the remaining time can already be zero or negative;
    // the floor of 1 ms keeps the argument positive.
    while (nowMs() < epochMs)
        bench::waitForEvents(int(std::max<qint64>(1, epochMs - nowMs())));
}

// One live list of the client: its query, its last result as (path, rev), and how often it was served
// from cache (the server out of reach).
struct LiveList {
    QString name;
    Query query;
    std::unique_ptr<Listener> listener;
    // Replaced as a whole by each snapshot that did not come from cache; checkLists compares it
    // with a fresh read at the end.
    std::map<QString, qint64> last;
    // A list cut by a limit also gains documents that were written long ago (the next ten waiting move
    // up): only lists without a limit tell when a write arrived.
    bool timesWrites = true;
    // Set by the first snapshot from the server. Until then the list has shown no state that could
    // be compared, and checkLists counts it as stale.
    bool heard = false;
    int fromCache = 0;
    int errors = 0;
};

// Reduces a result to path and revision, so two results are equal when they hold the same
// documents at the same revisions, whatever their order. A document without a rev field counts as
// revision 0.
std::map<QString, qint64> revisionsOf(const QList<DocumentSnapshot>& documents)
{
    std::map<QString, qint64> revisions;
    for (const DocumentSnapshot& d : documents)
        revisions[d.path()] = d.get(QStringLiteral("rev")).value_or(Value(qint64(0))).toInteger();
    return revisions;
}

class ClinicLoadClient {
public:
    // The members are initialised in the order they are declared, so m_settings must stay ahead of
    // m_me, which reads it. The process id as seed gives clients in separate processes different
    // action sequences. m_today is fixed here: a run that passes midnight keeps working on the day
    // it started with.
    explicit ClinicLoadClient(ClientSettings settings)
        : m_settings(std::move(settings))
        , m_rng(quint32(QCoreApplication::applicationPid()))
        , m_me(m_settings.role + QString::number(m_settings.index))
        , m_today(dayKey(0))
    {
    }

    int run();

private:
    void signIn();
    void startLists();
    void heard(LiveList& list, const QuerySnapshot& snapshot);
    // Runs one operation until it succeeds or the run ends; a failed try (the server restarting) is
    // counted and the same operation, with the same document ids, is tried again.
    void perform(const QString& name, const std::function<void()>& body);
    void acknowledge(const QString& path, qint64 rev) { m_acks.append(QJsonArray{path, rev}); }
    // Draws an exponentially distributed wait, so actions arrive irregularly around the mean.
    // generateDouble is below 1, so the logarithm never gets 0, and the added 1 keeps the result
    // positive. With a mean of 1000 and a draw of 0.5 the wait is 693 + 1 = 694 ms.
    qint64 pause(int meanMs) { return qint64(-std::log(1.0 - m_rng.generateDouble()) * meanMs) + 1; }
    // Builds ids such as "qdesk3_7" from the kind, the client and a counter shared by all kinds.
    // The client name keeps clients apart, so role and index together must be unique within a run.
    QString nextId(const char* kind) { return QStringLiteral("%1%2_%3").arg(QLatin1String(kind), m_me).arg(++m_seq); }
    // The stamp that heard relies on: it reads rev without a check once touchedBy and touchedAt
    // are present, so the three fields must be written together. The time is in microseconds.
    ValueMap touched(qint64 rev) const
    {
        return {{"rev", rev}, {"touchedBy", m_me}, {"touchedAt", Timestamp::now().micros}};
    }

    void warmUp();
    void deskAction();
    void doctorAction();
    void displayAction();
    void search();
    void readPatient();
    void addPatient();
    void enqueue();
    void pay();
    void callNext();
    void finishVisit();
    void visitHistory();
    void dayQueue();
    int checkLists();
    void writeReport(int stale);

    ClientSettings m_settings;
    QRandomGenerator m_rng;
    // Role and index, such as "desk3". It is stored in documents as touchedBy, createdBy and
    // doctorId, and is how a client recognises its own writes and its own patients.
    QString m_me;
    QString m_today;
    CloudApp* m_app = nullptr;
    Database m_db;
    std::vector<std::unique_ptr<LiveList>> m_lists;
    QList<DocumentSnapshot> m_queue; // the day's queue as this client last saw it
    int m_seq = 0;

    std::map<QString, std::vector<double>> m_samples; // operation -> milliseconds
    // Per timed operation: the round trips this process made while it ran (its live lists' reads
    // included), and for transactions how often their body ran (a retry after a conflict is a second).
    std::map<QString, std::vector<double>> m_exchanges;
    std::map<QString, std::vector<double>> m_tries;
    // Transaction bodies increment this; perform clears it before each try and reads it
    // afterwards. It stays 0 for plain reads and writes, which therefore get no entry in m_tries.
    int m_bodyRuns = 0;
    // Times the event loop did not come round for more than stallMs (a disk write, a long callback): a
    // notice that arrives meanwhile waits as long.
    static constexpr qint64 stallMs = 10;
    // This and the next two vectors are filled together, so equal indexes describe the same stall.
    std::vector<double> m_stalls;
    std::vector<double> m_stallsBusy;   // of each stall, the milliseconds this process's thread ran
    std::vector<double> m_stallsQueued; // and those it waited for a processor
    std::map<QString, int> m_failures;                // "operation:code" -> tries that failed
    std::vector<double> m_seen;                       // write -> this client's snapshot, milliseconds
    QSet<QString> m_seenRevisions;                    // "path#rev" already measured
    QJsonArray m_acks;
    // Counts the call_next and finish_visit operations that ended with rev still 0, that is,
    // without a revision to acknowledge.
    int m_lostRaces = 0;
    bool m_warming = false;
    // Epoch milliseconds of the first failed try in the current row of failures, 0 while
    // operations succeed. A value left at the end is reported as "unrecovered".
    qint64 m_failingSince = 0;
    qint64 m_longestOutageMs = 0;
};

void ClinicLoadClient::signIn()
{
    CloudOptions options;
    options.projectId = m_settings.project;
    options.databaseUrl = m_settings.url;
    m_app = &CloudApp::initializeApp(options);
    waitTask(m_app->directory().signInWithEmailAndPassword(benchEmail, benchPassword));
    m_db = m_app->database();
}

void ClinicLoadClient::startLists()
{
    const CollectionRef queue = m_db.collection(queueCollection);
    // The listener callbacks keep a raw pointer to the LiveList. Each one is allocated on its own,
    // so its address stays the same when m_lists grows; storing the structs directly in the vector
    // would leave the callbacks with dangling pointers.
    auto add = [this](const QString& name, const Query& query, bool limited = false) {
        auto list = std::make_unique<LiveList>();
        list->name = name;
        list->query = query;
        list->timesWrites = !limited;
        LiveList* raw = list.get();
        list->listener = query.listen([this, raw](const QuerySnapshot& s) { heard(*raw, s); },
                                      [raw](const CloudError&) { ++raw->errors; }, true);
        m_lists.push_back(std::move(list));
    };
    if (m_settings.role == QLatin1String("display")) {
        add(QStringLiteral("waiting"), queue.where("date", Op::Eq, m_today)
                                           .where("status", Op::Eq, statusWaiting)
                                           .orderBy("position")
                                           .limit(10),
            true);
        add(QStringLiteral("serving"), queue.where("date", Op::Eq, m_today)
                                           .where("status", Op::Eq, statusInProgress)
                                           .orderBy("position"));
        return;
    }
    // The name matters: heard copies the list called "queue" into m_queue. Displays return before
    // this point, so their m_queue stays empty.
    add(QStringLiteral("queue"), queue.where("date", Op::Eq, m_today).orderBy("position"));
    if (m_settings.role == QLatin1String("desk"))
        add(QStringLiteral("payments"), m_db.collection(paymentsCollection).where("date", Op::Eq, m_today));
}

// Takes in one snapshot of a list: remembers its revisions for checkLists, refreshes m_queue, and
// measures the delay of writes made by other clients.
void ClinicLoadClient::heard(LiveList& list, const QuerySnapshot& snapshot)
{
    // Taken before any other work, so the time spent on this snapshot is not added to the measured
    // delays.
    const qint64 at = Timestamp::now().micros;
    // A cached snapshot is only counted. It must not replace the last server state or mark the
    // list as heard, and its changes would say nothing about how fast a write arrived.
    if (snapshot.metadata().isFromCache) {
        ++list.fromCache;
        return;
    }
    // The first snapshot is what was there before this client started, not a write reaching it.
    const bool first = !list.heard;
    list.heard = true;
    list.last = revisionsOf(snapshot.docs());
    if (list.name == QLatin1String("queue"))
        m_queue = snapshot.docs();
    for (const DocumentChange& change : snapshot.docChanges()) {
        if (change.type == DocumentChange::Type::Removed)
            continue;
        const DocumentSnapshot& d = change.document;
        const std::optional<Value> by = d.get(QStringLiteral("touchedBy"));
        const std::optional<Value> when = d.get(QStringLiteral("touchedAt"));
        // Documents without a stamp have no time to measure from, and this client's own writes did
        // not have to travel from another client.
        if (!by || !when || by->toString() == m_me)
            continue;
        const QString key = d.path() + QLatin1Char('#') + QString::number(d.get(QStringLiteral("rev"))->toInteger());
        if (m_seenRevisions.contains(key))
            continue;
        // Noted even when no delay is recorded below, so a revision from the first snapshot or
        // from a limited list is not timed later when it is delivered again.
        m_seenRevisions.insert(key);
        // startMs is in milliseconds and touchedAt in microseconds, hence the factor 1000; writes
        // stamped during warm-up are left out. A write stamped 5,000,000 and heard at 5,012,500
        // gives 12.5 ms. The two times come from different clients, so the figure assumes that
        // their clocks agree.
        if (!first && list.timesWrites && when->toInteger() >= m_settings.startMs * 1000)
            m_seen.push_back(double(at - when->toInteger()) / 1000.0);
    }
}

// Since body may run several times, callers choose ids, amounts and patients before calling this
// and capture them. Returning does not mean success: after endMs a failed try is given up, and
// callers that need to know keep a flag or a revision of their own.
void ClinicLoadClient::perform(const QString& name, const std::function<void()>& body)
{
    while (true) {
        // Restarted for every try, so a sample covers only the try that succeeded, not the failed
        // ones or the waits between them. The outage time is tracked separately through
        // m_failingSince.
        const auto start = std::chrono::steady_clock::now();
        const quint64 exchangesBefore = PgConnection::exchanges();
        m_bodyRuns = 0;
        try {
            body();
            if (!m_warming) {
                m_samples[name].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                m_exchanges[name].push_back(double(PgConnection::exchanges() - exchangesBefore));
                if (m_bodyRuns > 0)
                    m_tries[name].push_back(m_bodyRuns);
            }
            if (m_failingSince) {
                // Times are relative to startMs, so a failure during warm-up prints a negative
                // number: 2 s before the start shows as -2.0.
                std::fprintf(stderr, "%s: %s works again at %.1f s\n", qPrintable(m_me), qPrintable(name),
                             double(nowMs() - m_settings.startMs) / 1000);
                m_longestOutageMs = std::max(m_longestOutageMs, nowMs() - m_failingSince);
                m_failingSince = 0;
            }
            return;
        } catch (const CloudError& e) {
            ++m_failures[name + QLatin1Char(':') + e.code()];
            if (!m_failingSince) {
                m_failingSince = nowMs();
                std::fprintf(stderr, "%s: %s failed at %.1f s: %s\n", qPrintable(m_me), qPrintable(name),
                             double(m_failingSince - m_settings.startMs) / 1000, qPrintable(e.toString()));
            }
        }
        // Checked only after a failure, so an operation begun before endMs may still finish after
        // it. The 100 ms wait that follows keeps the event loop running and avoids hammering a
        // server that is down.
        if (nowMs() >= m_settings.endMs)
            return;
        idleUntil(nowMs() + 100);
    }
}

void ClinicLoadClient::search()
{
    // A prefix of 2 to 4 characters, as if somebody had begun typing a name. The range runs from
    // the prefix up to the prefix followed by U+F8FF, a very high code point, so it takes in names
    // that start with the prefix.
    const QString prefix = patientName(m_rng.bounded(m_settings.patients)).left(2 + m_rng.bounded(3));
    perform(QStringLiteral("search"), [&] {
        waitTask(m_db.collection(patientsCollection)
                     .where("fullNameLower", Op::Ge, prefix)
                     .where("fullNameLower", Op::Lt, prefix + QChar(0xF8FF))
                     .limit(10)
                     .get());
    });
}

void ClinicLoadClient::readPatient()
{
    const DocumentRef ref = m_db.doc(patientPath(m_rng.bounded(m_settings.patients)));
    perform(QStringLiteral("patient_read"), [&] { waitTask(ref.get()); });
}

void ClinicLoadClient::addPatient()
{
    // Must come before patientDocument: nextId increments m_seq, which then gives the new patient
    // a number beyond the existing ones. With 1000 patients and m_seq going from 0 to 1, the
    // number is 1001.
    const QString id = nextId("n");
    ValueMap data = patientDocument(m_settings.patients + m_seq, patientName(m_rng.bounded(1 << 20)));
    data.insert(touched(1));
    const DocumentRef ref = m_db.collection(patientsCollection).doc(id);
    // Stays false when perform gives up at the end of the run, so an unconfirmed write is not
    // acknowledged.
    bool stored = false;
    perform(QStringLiteral("patient_add"), [&] {
        waitTask(ref.set(data));
        stored = true;
    });
    if (stored)
        acknowledge(ref.path(), 1);
}

void ClinicLoadClient::enqueue()
{
    const int patient = m_rng.bounded(m_settings.patients);
    const DocumentRef entry = m_db.collection(queueCollection).doc(nextId("q"));
    const DocumentRef counter = m_db.doc(queueCounterPath(m_today));
    bool stored = false;
    const std::function<QCoro::Task<void>(Transaction&)> body = [&](Transaction& t) -> QCoro::Task<void> {
        ++m_bodyRuns;
        // A try whose answer was lost may have been stored: the entry's id says so.
        const DocumentSnapshot existing = co_await t.get(entry);
        // Leaving here also keeps the counter untouched; otherwise a repeated try would use up a
        // second position for the same entry.
        if (existing.exists())
            co_return;
        const DocumentSnapshot count = co_await t.get(counter);
        // The counter holds the last position given out: 7 makes this entry number 8, and a
        // missing counter starts the day at 1. Reading and writing it in the same transaction as
        // the entry keeps two desks from storing the same position.
        const qint64 next = count.exists() ? count.get("next")->toInteger() + 1 : 1;
        t.set(counter, {{"next", next}});
        // section takes what follows the first slash, so the field holds the bare document id and
        // not the path. visitHistory derives its search value in the same way, and the two must
        // match.
        ValueMap data{{"patientId", patientPath(patient).section('/', 1)},
                      {"patientName", patientName(patient)},
                      {"date", m_today},
                      {"position", next},
                      {"status", statusWaiting},
                      {"createdBy", m_me}};
        data.insert(touched(1));
        t.set(entry, data);
    };
    perform(QStringLiteral("enqueue"), [&] {
        waitTask(m_db.runTransaction(body));
        stored = true;
    });
    if (stored)
        acknowledge(entry.path(), 1);
}

void ClinicLoadClient::pay()
{
    const DocumentRef payment = m_db.collection(paymentsCollection).doc(nextId("y"));
    const DocumentRef patient = m_db.doc(patientPath(m_rng.bounded(m_settings.patients)));
    const DocumentRef counter = m_db.doc(paidCounterPath(m_today));
    // Between 5000 and 49750 in steps of 250, drawn once so that every try books the same amount.
    const qint64 amount = 5000 + 250 * m_rng.bounded(180);
    bool stored = false;
    const std::function<QCoro::Task<void>(Transaction&)> body = [&](Transaction& t) -> QCoro::Task<void> {
        ++m_bodyRuns;
        const DocumentSnapshot existing = co_await t.get(payment);
        // The payment, the patient's total and the day's counter are stored in one transaction. If
        // the payment exists, both totals already include it, and going on would add the amount
        // twice.
        if (existing.exists())
            co_return;
        const DocumentSnapshot person = co_await t.get(patient);
        const DocumentSnapshot totals = co_await t.get(counter);
        const qint64 paid = person.get("paidTotal").value_or(Value(qint64(0))).toInteger();
        t.update(patient, ValueMap{{"paidTotal", paid + amount}});
        // A missing counter counts as zero, so the first payment of the day stores a count of 1
        // and its own amount.
        t.set(counter, {{"count", (totals.exists() ? totals.get("count")->toInteger() : 0) + 1},
                        {"amount", (totals.exists() ? totals.get("amount")->toInteger() : 0) + amount}});
        ValueMap data{{"patientId", patient.id()}, {"date", m_today}, {"amount", amount}, {"method", "cash"}};
        data.insert(touched(1));
        t.set(payment, data);
    };
    perform(QStringLiteral("payment"), [&] {
        waitTask(m_db.runTransaction(body));
        stored = true;
    });
    if (stored)
        acknowledge(payment.path(), 1);
}

void ClinicLoadClient::callNext()
{
    // The first few waiting patients of the live list: doctors race for the same ones, as they do.
    QList<DocumentSnapshot> waiting;
    for (const DocumentSnapshot& d : std::as_const(m_queue)) {
        if (d.get("status")->toString() == statusWaiting && waiting.size() < 3)
            waiting.append(d);
    }
    if (waiting.isEmpty())
        return;
    // Picked before perform, because a retry waits in the event loop, where heard may replace
    // m_queue. The list can also be behind the server, so the transaction reads the entry again
    // before changing it.
    const DocumentRef entry = waiting.at(m_rng.bounded(int(waiting.size()))).reference();
    qint64 rev = 0;
    const std::function<QCoro::Task<void>(Transaction&)> body = [&](Transaction& t) -> QCoro::Task<void> {
        ++m_bodyRuns;
        // The body can run again after a conflict, and rev must not keep the value of the run that
        // was discarded. Say the first run set it to 2 and another doctor won: the second run
        // finds the entry taken and leaves with 0.
        rev = 0;
        const DocumentSnapshot d = co_await t.get(entry);
        const QString status = d.get("status")->toString();
        const qint64 current = d.get("rev")->toInteger();
        if (status == statusInProgress && d.get("doctorId").value_or(Value()).toString() == m_me) {
            rev = current; // an earlier try was stored
            co_return;
        }
        if (status != statusWaiting)
            co_return;
        ValueMap fields{{"status", statusInProgress}, {"doctorId", m_me}};
        fields.insert(touched(current + 1));
        t.update(entry, fields);
        rev = current + 1;
    };
    perform(QStringLiteral("call_next"), [&] { waitTask(m_db.runTransaction(body)); });
    if (rev > 0)
        acknowledge(entry.path(), rev);
    else
        ++m_lostRaces;
}

// Closes the first patient in m_queue that this doctor has in progress and writes the visit record
// in the same transaction. With no such patient it calls the next one instead, and the operation
// is then counted as call_next.
void ClinicLoadClient::finishVisit()
{
    QList<DocumentSnapshot> mine;
    for (const DocumentSnapshot& d : std::as_const(m_queue)) {
        if (d.get("status")->toString() == statusInProgress && d.get("doctorId").value_or(Value()).toString() == m_me)
            mine.append(d);
    }
    if (mine.isEmpty())
        return callNext();
    const DocumentRef entry = mine.first().reference();
    // The visit id is derived from the queue entry, so repeating the operation addresses the same
    // visit document and cannot create a second one.
    const DocumentRef visit = m_db.collection(visitsCollection).doc(QStringLiteral("v_") + entry.id());
    qint64 rev = 0;
    const std::function<QCoro::Task<void>(Transaction&)> body = [&](Transaction& t) -> QCoro::Task<void> {
        ++m_bodyRuns;
        rev = 0;
        const DocumentSnapshot d = co_await t.get(entry);
        const qint64 current = d.get("rev")->toInteger();
        const QString status = d.get("status")->toString();
        if (d.get("doctorId").value_or(Value()).toString() != m_me)
            co_return;
        // The entry already belongs to this doctor and is done, so an earlier try was stored: its
        // revision is taken over and nothing is written again.
        if (status == statusDone) {
            rev = current;
            co_return;
        }
        ValueMap fields{{"status", statusDone}};
        fields.insert(touched(current + 1));
        t.update(entry, fields);
        ValueMap written{{"patientId", d.get("patientId")->toString()},
                         {"queueId", entry.id()},
                         {"date", m_today},
                         {"doctorId", m_me},
                         {"complaint", "Follow-up"},
                         {"notes", "Examined; plan discussed with the patient."},
                         {"createdAt", Timestamp::now()}};
        written.insert(touched(1));
        t.set(visit, written);
        rev = current + 1;
    };
    perform(QStringLiteral("finish_visit"), [&] { waitTask(m_db.runTransaction(body)); });
    if (rev > 0) {
        acknowledge(entry.path(), rev);
        acknowledge(visit.path(), 1);
    } else {
        ++m_lostRaces;
    }
}

void ClinicLoadClient::visitHistory()
{
    const QString patient = patientPath(m_rng.bounded(m_settings.patients)).section('/', 1);
    perform(QStringLiteral("visit_history"), [&] {
        waitTask(m_db.collection(visitsCollection)
                     .where("patientId", Op::Eq, patient)
                     .orderBy("createdAt", true)
                     .limit(20)
                     .get());
    });
}

void ClinicLoadClient::dayQueue()
{
    // Offsets 1 to 300, so this never asks for the day in m_today, which is offset 0.
    const QString day = dayKey(1 + m_rng.bounded(300));
    perform(QStringLiteral("day_queue"), [&] {
        waitTask(m_db.collection(queueCollection).where("date", Op::Eq, day).orderBy("position").limit(50).get());
    });
}

// A computer's first action of each kind on its connection has the server compile its functions and
// plans for that session (10-35 ms, once): the figures are of the day after every computer has done each
// kind once. These first actions are written and checked like all others, only not timed.
void ClinicLoadClient::warmUp()
{
    m_warming = true;
    if (m_settings.role == QLatin1String("desk")) {
        search();
        readPatient();
        addPatient();
        enqueue();
        pay();
    } else if (m_settings.role == QLatin1String("doctor")) {
        // Calling a patient and closing the visit are two kinds, and a call needs somebody waiting: the
        // desks' first patients reach the live list while they warm up.
        const auto someoneWaiting = [this] {
            return std::any_of(m_queue.cbegin(), m_queue.cend(), [](const DocumentSnapshot& d) {
                return d.get("status")->toString() == statusWaiting;
            });
        };
        // Gives up one second before the start, so a doctor without waiting patients does not hold
        // up its own run. The wait runs the event loop, without which no snapshot could fill
        // m_queue.
        while (!someoneWaiting() && nowMs() < m_settings.startMs - 1000)
            bench::waitForEvents(20);
        finishVisit(); // calls the next patient when the doctor has none
        finishVisit();
        visitHistory();
        dayQueue();
    } else {
        displayAction();
    }
    m_warming = false;
}

void ClinicLoadClient::deskAction()
{
    // The limits are cumulative: 35% searches, 15% patient reads, 8% new patients, 22% queue
    // entries and 20% payments.
    const int roll = m_rng.bounded(100);
    if (roll < 35)
        search();
    else if (roll < 50)
        readPatient();
    else if (roll < 58)
        addPatient();
    else if (roll < 80)
        enqueue();
    else
        pay();
}

void ClinicLoadClient::doctorAction()
{
    // Shares are 35% calls, 30% finished visits, 25% visit histories and 10% day queues. A finish
    // without an open patient turns into a call, so the real share of calls is higher.
    const int roll = m_rng.bounded(100);
    if (roll < 35)
        callNext();
    else if (roll < 65)
        finishVisit();
    else if (roll < 90)
        visitHistory();
    else
        dayQueue();
}

void ClinicLoadClient::displayAction()
{
    perform(QStringLiteral("count_waiting"), [&] {
        waitTask(m_db.collection(queueCollection)
                     .where("date", Op::Eq, m_today)
                     .where("status", Op::Eq, statusWaiting)
                     .count());
    });
}

int ClinicLoadClient::checkLists()
{
    // Nobody writes any more: every live list must show what a fresh read shows.
    int stale = 0;
    for (const auto& list : m_lists) {
        std::optional<std::map<QString, qint64>> fresh;
        // Up to 120 tries with 250 ms between them allow about 30 seconds of waiting, plus the
        // time of the reads, for a server that is still restarting.
        for (int attempt = 0; attempt < 120 && !fresh; ++attempt) {
            try {
                fresh = revisionsOf(waitTask(list->query.get()).docs());
            } catch (const CloudError&) {
                idleUntil(nowMs() + 250);
            }
        }
        // A list that was never heard, or whose fresh read kept failing, counts as stale too,
        // since nothing shows that it is right. In the second case the message gives -1 as the
        // stored count.
        if (!list->heard || !fresh || *fresh != list->last) {
            ++stale;
            std::fprintf(stderr, "%s: live list %s differs from the stored state (%d shown, %d stored)\n",
                         qPrintable(m_me), qPrintable(list->name), int(list->last.size()),
                         fresh ? int(fresh->size()) : -1);
        }
    }
    return stale;
}

void ClinicLoadClient::writeReport(int stale)
{
    const auto arrayOf = [](const std::vector<double>& samples) {
        QJsonArray values;
        for (double v : samples)
            values.append(v);
        return values;
    };
    const auto toJson = [&arrayOf](const std::map<QString, std::vector<double>>& samplesByName) {
        QJsonObject object;
        for (const auto& [name, samples] : samplesByName)
            object.insert(name, arrayOf(samples));
        return object;
    };
    const QJsonObject ops = toJson(m_samples);
    QJsonObject failures;
    for (const auto& [name, count] : m_failures)
        failures.insert(name, count);
    int fromCache = 0;
    int listErrors = 0;
    for (const auto& list : m_lists) {
        fromCache += list->fromCache;
        listErrors += list->errors;
    }
    const QJsonObject report{{"client", m_me},
                             {"ops", ops},
                             {"exchanges", toJson(m_exchanges)},
                             {"tries", toJson(m_tries)},
                             {"failures", failures},
                             {"seen", arrayOf(m_seen)},
                             {"stalls", arrayOf(m_stalls)},
                             {"stallsBusy", arrayOf(m_stallsBusy)},
                             {"stallsQueued", arrayOf(m_stallsQueued)},
                             {"acks", m_acks},
                             {"lostRaces", m_lostRaces},
                             {"lists", int(m_lists.size())},
                             {"staleLists", stale},
                             {"fromCacheSnapshots", fromCache},
                             {"listErrors", listErrors},
                             {"longestOutageMs", m_longestOutageMs},
                             {"unrecovered", m_failingSince != 0}};
    QFile out(m_settings.outFile);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QJsonDocument(report).toJson(QJsonDocument::Compact));
}

int ClinicLoadClient::run()
{
    signIn();
    startLists();
    warmUp();
    idleUntil(m_settings.startMs);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    const auto threadMs = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    // The time this thread waited for a processor so far (the scheduler's own count), in milliseconds.
    const auto queuedMs = [] {
        // The second field of this Linux file is the time spent waiting to run, in nanoseconds. If
        // it cannot be read the result is 0, and the differences between readings are then 0 as
        // well.
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0.0;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        return fields.size() > 1 ? fields.at(1).toDouble() / 1e6 : 0.0;
    };
    auto last = std::chrono::steady_clock::now();
    double lastCpu = threadMs();
    double lastQueued = queuedMs();
    // The timer is due every 2 ms, so the gap between two calls shows how long the event loop was
    // held up. A gap of 14 ms with 9 ms of processor time and 3 ms queued leaves 2 ms in which the
    // thread was blocked or asleep.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = threadMs();
        const double gap = std::chrono::duration<double, std::milli>(now - last).count();
        const double queued = gap > double(stallMs) ? queuedMs() : lastQueued;
        if (gap > double(stallMs)) {
            m_stalls.push_back(gap);
            m_stallsBusy.push_back(cpu - lastCpu);
            m_stallsQueued.push_back(queued - lastQueued);
        }
        last = now;
        lastCpu = cpu;
        lastQueued = queuedMs();
    });
    probe.start(2);
    const bool desk = m_settings.role == QLatin1String("desk");
    const bool doctor = m_settings.role == QLatin1String("doctor");
    // Doctors pause 1.5 times and displays 4 times as long as desks: a pace of 1000 gives means of
    // 1000, 1500 and 4000 ms.
    const int meanPause = desk ? m_settings.paceMs : doctor ? m_settings.paceMs * 3 / 2 : m_settings.paceMs * 4;
    qint64 next = nowMs() + pause(meanPause);
    while (true) {
        idleUntil(std::min(next, m_settings.endMs));
        if (nowMs() >= m_settings.endMs)
            break;
        if (desk)
            deskAction();
        else if (doctor)
            doctorAction();
        else
            displayAction();
        // The next time is counted from the planned one, so a short action does not stretch the
        // pace. After a long one the plan moves up to now, and missed actions are not made up in a
        // burst: planned 1000 plus 200 at time 1500 gives 1500.
        next = std::max(next + pause(meanPause), nowMs());
    }
    probe.stop();
    // Keeps the live lists running between endMs and checkMs, so that the last writes of other
    // clients can arrive before the comparison.
    idleUntil(m_settings.checkMs);
    writeReport(checkLists());
    // The listeners go first, while the app they were opened on still exists and before their
    // callbacks lose this client.
    m_lists.clear();
    CloudApp::deleteAllApps();
    return 0;
}

} // namespace

// Returns 0 when the run came to its end and 1 when a CloudError escaped, for example from signing
// in. Failed operations are handled in perform and stale lists go into the report, so neither
// changes the result.
int runClinicClient(const ClientSettings& settings)
{
    ClinicLoadClient client(settings);
    try {
        return client.run();
    } catch (const CloudError& e) {
        std::fprintf(stderr, "client %s%d failed: %s\n", qPrintable(settings.role), settings.index,
                     qPrintable(e.toString()));
        return 1;
    }
}

} // namespace pgload
