// Every desk, doctor, record and money action of a clinic day on a server clinic whose server the test stops:
// each either works offline (acknowledged, shown at once on this computer, landed exactly once when the
// server is back) or fails at once with "unavailable" (the "server cannot be reached" message) and saves
// nothing. Runs against the throw-away cluster.

#include "cloud_postgres/pg_test_connections.h"
#include "cut_fixture.h"
#include "models/expense.h"
#include "models/patient.h"
#include "models/queue_entry.h"
#include "models/sale.h"
#include "platform/cloud/listener.h"
#include "services/failure_text.h"
#include "services/kept_writes_follower.h"
#include "services/money/finance_service.h"
#include "services/money/sale_service.h"
#include "services/money/visit_fee_service.h"
#include "services/patients/patient_service.h"
#include "services/queue/queue_service.h"
#include "support/test_registry.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <memory>

namespace df = day_fixture;
namespace ts = testing_support;

using services::QueueService;

namespace {

// Shared by the seeded entries, the sale, the purchase, the day's queue query and the fee id, so
// these must change together.
const QString kActionsCutDay = QStringLiteral("2026-03-12");
// Differs from the cut's day, so an entry found with this date can only have been moved.
const QString kActionsNextDay = QStringLiteral("2026-03-13");

// Keeps: the action must return without an exception, show on the desk's database straight away
// and reach the server later. NeedsServer: it must throw a CloudError with code "unavailable"
// within 2000 ms, and its effect must still be absent from the server at the end.
enum class Offline { Keeps, NeedsServer };

// One action of the table: what it does on the desk's database, and whether its effect is there (read on
// a database: the desk's own copy right after it, the server's after the cut). Where an action makes a
// document, `once` counts them on the server after the cut (one, not two).
struct DeskAction {
    // For rows that work on a seeded queue entry this is also the key into m_entries, so it must
    // match the string given to seedEntry.
    QString name;
    Offline offline;
    // The captures live in the lambda and not in the coroutine it starts, so the row has to
    // outlive the wait on the returned task. The database is passed by value, which gives the
    // coroutine a handle of its own.
    std::function<QCoro::Task<void>(cloud::Database)> act;
    // Must only read: it runs once on the desk, is polled on the server for Keeps rows, and must
    // answer false there at the end for NeedsServer rows.
    std::function<bool(const cloud::Database&)> done;
    // Left empty by rows that change a document seeded earlier; the last loop then skips the
    // count.
    std::function<bool(const cloud::Database&)> once = {};
};

// Blocks until the entry is read through the given database, so the same check serves the desk's
// copy and the server. The result is empty when there is no such entry.
std::optional<models::QueueEntry> entryOn(const cloud::Database& db, const QString& id)
{
    return ts::waitFor(QueueService(db).getEntry(id));
}

// Documents of a list the desk had open before the cut (a day's queue, a whole collection) that hold the value.
int countIn(const cloud::Query& seen, const QString& field, const cloud::Value& value)
{
    // Counting instead of testing for presence is what exposes a write that landed twice under two
    // ids: the answer is then 2 and the callers' comparison with 1 fails.
    int n = 0;
    const cloud::QuerySnapshot snapshot = ts::waitFor(seen.get());
    // A document without the field is compared as a default Value, so it does not match the texts
    // the rows look for.
    for (const cloud::DocumentSnapshot& doc : snapshot.docs())
        n += doc.get(field).value_or(cloud::Value()) == value ? 1 : 0;
    return n;
}

// Empty when the row's effect is there on that database; otherwise why not.
QString shownOn(const DeskAction& row, const cloud::Database& db)
{
    // A check that throws becomes the reason in the row's message, so one bad row does not end the
    // loop over the others.
    try {
        return row.done(db) ? QString() : QStringLiteral("absent");
    } catch (...) {
        return services::failureText(std::current_exception());
    }
}

} // namespace

class OfflineActionsTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    QMap<QString, QString> m_entries; // row name -> its own queue entry, seeded before the cut
    // Has to be set before actions() runs, which copies it into the row that collects on the sale.
    QString m_saleId;

    // Makes a patient and a queue entry for one row and brings the entry to the wanted status
    // through the service. Needs the server, so it is called before the cut, with a different name
    // each time.
    QString seedEntry(const QString& row, const QString& status)
    {
        // Numbered by how many entries exist so far: the first seeded row gets p-1, the second
        // p-2. The two patient edits in actions() name these ids directly, so the seeding must
        // produce at least two.
        const QString patient = QStringLiteral("p-") + QString::number(m_entries.size() + 1);
        ts::waitFor(m_db.doc(QStringLiteral("patients/") + patient).set({ { QStringLiteral("fullName"), row } }));
        services::QueueAddOptions options;
        options.dateStr = kActionsCutDay;
        // Only "in progress" is asked for at creation. Any other status starts as waiting and is
        // reached by the update below: a no-show is added as waiting, then changed to no-show.
        options.initialStatus = status == models::QueueStatus::inProgress ? status : models::QueueStatus::waiting;
        const QString id
            = ts::waitFor(QueueService(m_db).addToQueue(QStringLiteral("desk"), patient, row, QString(), options));
        if (status != options.initialStatus)
            ts::waitFor(QueueService(m_db).updateStatus(id, status));
        // Inserting also moves the patient number on. A repeated row name would replace its entry
        // and leave the size as it was, so the next patient would reuse a number.
        m_entries.insert(row, id);
        return id;
    }

    // An unknown name gives an empty id without complaint, so a misspelt row name only shows
    // later, when its action or check fails.
    QString entry(const QString& row) const { return m_entries.value(row); }

    // The table. Entries and patients each row changes are its own, so rows do not meet.
    QList<DeskAction> actions()
    {
        const QString uid = QStringLiteral("desk");
        // Builds a "done" check for rows whose whole effect is a status. The id and the status are
        // copied into the returned lambda because it runs long after this call; a missing entry
        // counts as not done.
        const auto status = [](const QString& id, const QString& wanted) {
            return [id, wanted](const cloud::Database& db) {
                const std::optional<models::QueueEntry> e = entryOn(db, id);
                return e && e->status == wanted;
            };
        };
        QList<DeskAction> rows;
        // Reception desk and doctor's page: the queue.
        const auto added = std::make_shared<QString>();
        // The new id is known only once the action has run, so the action and its check share one
        // string through a shared pointer. A plain captured copy would stay empty in the check.
        rows.append({ QStringLiteral("add to queue"), Offline::Keeps,
            [uid, added](cloud::Database db) -> QCoro::Task<void> {
                services::QueueAddOptions options;
                options.dateStr = kActionsCutDay;
                *added = co_await QueueService(db).addToQueue(
                    uid, QStringLiteral("p-new"), QStringLiteral("Newcomer"), QString(), options);
            },
            [added](const cloud::Database& db) { return entryOn(db, *added).has_value(); },
            [](const cloud::Database& db) {
                // Only this row uses the patient p-new, so the day must hold one entry for it; a
                // second landing would make two.
                const cloud::Query day = db.collection(QStringLiteral("queue"))
                                             .where(QStringLiteral("date"), cloud::Op::Eq, kActionsCutDay);
                return countIn(day, QStringLiteral("patientId"), QStringLiteral("p-new")) == 1;
            } });
        const QString started = entry(QStringLiteral("next patient"));
        rows.append({ QStringLiteral("next patient"), Offline::Keeps,
            [started](cloud::Database db) -> QCoro::Task<void> {
                // A refusal comes back as false, not as an exception. Throwing turns it into a
                // failure the loop reports as "other: not started".
                const bool took = co_await QueueService(db).startIfWaiting(started);
                if (!took)
                    throw std::runtime_error("not started");
            },
            status(started, models::QueueStatus::inProgress) });
        const QString completed = entry(QStringLiteral("complete"));
        rows.append({ QStringLiteral("complete"), Offline::Keeps,
            [completed](cloud::Database db) -> QCoro::Task<void> {
                co_await QueueService(db).updateStatus(completed, models::QueueStatus::completed);
            },
            status(completed, models::QueueStatus::completed) });
        const QString noShow = entry(QStringLiteral("no show"));
        rows.append({ QStringLiteral("no show"), Offline::Keeps,
            [noShow](cloud::Database db) -> QCoro::Task<void> {
                co_await QueueService(db).updateStatus(noShow, models::QueueStatus::noShow);
            },
            status(noShow, models::QueueStatus::noShow) });
        const QString assigned = entry(QStringLiteral("assign doctor"));
        rows.append({ QStringLiteral("assign doctor"), Offline::Keeps,
            [assigned](cloud::Database db) -> QCoro::Task<void> {
                co_await QueueService(db).setDoctor(assigned, QStringLiteral("doc"), QStringLiteral("Dr Sara"));
            },
            [assigned](const cloud::Database& db) {
                const std::optional<models::QueueEntry> e = entryOn(db, assigned);
                // Compared as optionals, so an entry with no doctor yet is simply unequal and the
                // check answers false.
                return e && e->doctorName == std::optional<QString>(QStringLiteral("Dr Sara"));
            } });
        const QString timed = entry(QStringLiteral("appointment time"));
        rows.append({ QStringLiteral("appointment time"), Offline::Keeps,
            [timed](cloud::Database db) -> QCoro::Task<void> {
                co_await QueueService(db).setAppointmentTime(timed, QStringLiteral("11:30"));
            },
            [timed](const cloud::Database& db) {
                const std::optional<models::QueueEntry> e = entryOn(db, timed);
                return e && e->appointmentTime == std::optional<QString>(QStringLiteral("11:30"));
            } });
        const QString dismissed = entry(QStringLiteral("dismiss"));
        rows.append({ QStringLiteral("dismiss"), Offline::Keeps,
            [dismissed](cloud::Database db) -> QCoro::Task<void> {
                // Read inside the action, so during the cut it comes from what this computer
                // already holds. The day's listener, started before the cut, is what brings the
                // entry here.
                const std::optional<models::QueueEntry> e = co_await QueueService(db).getEntry(dismissed);
                const QList<models::QueueEntry> entries { *e };
                co_await QueueService(db).dismiss(entries);
            },
            status(dismissed, models::QueueStatus::dismissed) });
        // Seeded as a no-show, so finding it waiting proves the action took effect.
        const QString returned = entry(QStringLiteral("return to queue"));
        rows.append({ QStringLiteral("return to queue"), Offline::Keeps,
            [returned](cloud::Database db) -> QCoro::Task<void> {
                const std::optional<models::QueueEntry> e = co_await QueueService(db).getEntry(returned);
                co_await QueueService(db).returnToQueue(*e);
            },
            status(returned, models::QueueStatus::waiting) });
        const QString moved = entry(QStringLiteral("move to another day"));
        rows.append({ QStringLiteral("move to another day"), Offline::NeedsServer,
            [moved](cloud::Database db) -> QCoro::Task<void> {
                const std::optional<models::QueueEntry> e = co_await QueueService(db).getEntry(moved);
                const QList<models::QueueEntry> entries { *e };
                co_await QueueService(db).moveToDate(entries, kActionsNextDay);
            },
            [moved](const cloud::Database& db) {
                const std::optional<models::QueueEntry> e = entryOn(db, moved);
                return e && e->date == kActionsNextDay;
            } });
        // The effect here is absence, so after the refused action the entry must still be found on
        // the server.
        const QString removed = entry(QStringLiteral("remove from queue"));
        rows.append({ QStringLiteral("remove from queue"), Offline::NeedsServer,
            [removed](cloud::Database db) -> QCoro::Task<void> {
                co_await QueueService(db).removeFromQueue(removed, QStringLiteral("IQD"));
            },
            [removed](const cloud::Database& db) { return !entryOn(db, removed); } });

        // Money: the day's fee, the desk's price, purchases, sales and their collections.
        const QString feeEntry = entry(QStringLiteral("visit fee"));
        rows.append({ QStringLiteral("visit fee"), Offline::Keeps,
            [feeEntry, uid](cloud::Database db) -> QCoro::Task<void> {
                std::optional<models::QueueEntry> e = co_await QueueService(db).getEntry(feeEntry);
                // Only the copy handed to the fee service is marked completed; this row does not
                // write the status, so the stored entry stays in progress.
                e->status = models::QueueStatus::completed;
                const bool recorded
                    = co_await services::VisitFeeService(db).recordForQueueEntry(*e, QStringLiteral("Desk"), uid);
                // False means that no fee was recorded, which would otherwise pass for a success.
                if (!recorded)
                    throw std::runtime_error("no fee");
            },
            [feeEntry](const cloud::Database& db) {
                const QString patient = entryOn(db, feeEntry)->patientId.value_or(QString());
                // The fee's id follows from patient and day, so the check can work it out on
                // either database without the action passing anything on.
                const QString fee = services::VisitFeeService::paymentIdFor(patient, kActionsCutDay);
                // 100 is the visitPrice written to clinic_settings/pricing before the cut.
                return df::read(db, QStringLiteral("payments/") + fee).value(QStringLiteral("amount")).toDouble()
                    == 100.0;
            },
            [feeEntry](const cloud::Database& db) {
                // Counts by patient and not by fee id, so a second payment stored under another id
                // is noticed too.
                const QString patient = entryOn(db, feeEntry)->patientId.value_or(QString());
                return countIn(db.collection(QStringLiteral("payments")), QStringLiteral("patientId"), patient) == 1;
            } });
        const QString priced = entry(QStringLiteral("change visit price"));
        rows.append({ QStringLiteral("change visit price"), Offline::Keeps,
            [priced, uid](cloud::Database db) -> QCoro::Task<void> {
                // 150 differs from the list price of 100, and the check looks only at the override
                // on the entry.
                co_await services::VisitFeeService(db).changePrice(priced, 150.0, QStringLiteral("Desk"), uid);
            },
            [priced](const cloud::Database& db) {
                return entryOn(db, priced)->priceOverride == std::optional<double>(150.0);
            } });
        // Shared between the action and its check, as for the new queue entry.
        const auto purchase = std::make_shared<QString>();
        rows.append({ QStringLiteral("record a purchase"), Offline::Keeps,
            [purchase](cloud::Database db) -> QCoro::Task<void> {
                models::Expense expense;
                // The title is what the count after the cut searches for, so no other row may
                // record a purchase called Gloves.
                expense.title = QStringLiteral("Gloves");
                expense.amount = 25.0;
                expense.date = kActionsCutDay;
                *purchase = co_await services::FinanceService(db).addExpense(expense);
            },
            [purchase](const cloud::Database& db) { return df::exists(db, QStringLiteral("expenses/") + *purchase); },
            [](const cloud::Database& db) {
                return countIn(
                           db.collection(QStringLiteral("expenses")), QStringLiteral("title"), QStringLiteral("Gloves"))
                    == 1;
            } });
        // A local copy lets the lambdas capture the id by value instead of the test object.
        const QString saleId = m_saleId;
        rows.append({ QStringLiteral("collect on a sale"), Offline::NeedsServer,
            [uid, saleId](cloud::Database db) -> QCoro::Task<void> {
                co_await services::SaleService(db).recordCollection(
                    saleId, 40.0, kActionsCutDay, uid, QStringLiteral("Desk"));
            },
            [saleId](const cloud::Database& db) {
                // Relies on the sale being seeded without collections: one payment in its list
                // would mean the refused 40 was saved after all.
                const cloud::ValueMap sale = df::read(db, QStringLiteral("sales/") + saleId);
                return sale.value(QStringLiteral("payments")).toList().size() == 1;
            } });

        // The patient record.
        const auto registered = std::make_shared<QString>();
        rows.append({ QStringLiteral("register a patient"), Offline::Keeps,
            [registered](cloud::Database db) -> QCoro::Task<void> {
                models::Patient patient;
                patient.fullName = QStringLiteral("Hawre");
                patient.phone = QStringLiteral("07701112233");
                *registered = (co_await services::PatientService(db).addPatient(patient)).id;
            },
            [registered](
                const cloud::Database& db) { return df::exists(db, QStringLiteral("patients/") + *registered); },
            [](const cloud::Database& db) {
                return countIn(db.collection(QStringLiteral("patients")), QStringLiteral("fullName"),
                           QStringLiteral("Hawre"))
                    == 1;
            } });
        rows.append({ QStringLiteral("edit a patient"), Offline::Keeps,
            [](cloud::Database db) -> QCoro::Task<void> {
                // p-1 is the patient of the first seeded row, "next patient", which changes only
                // its queue entry, so the two rows do not collide.
                const cloud::ValueMap fields { { QStringLiteral("location"), QStringLiteral("Erbil") } };
                co_await services::PatientService(db).updatePatient(QStringLiteral("p-1"), fields);
            },
            [](const cloud::Database& db) {
                return df::read(db, QStringLiteral("patients/p-1")).value(QStringLiteral("location")).toString()
                    == QStringLiteral("Erbil");
            } });
        rows.append({ QStringLiteral("edit a record list"), Offline::NeedsServer,
            [](cloud::Database db) -> QCoro::Task<void> {
                // An empty list before and one name after describe a single addition. p-2 belongs
                // to the second seeded row, "no show".
                const QStringList before;
                const QStringList after { QStringLiteral("Penicillin") };
                co_await services::PatientService(db).mergePatientList(
                    QStringLiteral("p-2"), QStringLiteral("allergies"), before, after);
            },
            [](const cloud::Database& db) {
                const std::optional<models::Patient> p
                    = ts::waitFor(services::PatientService(db).getPatient(QStringLiteral("p-2")));
                return p && p->allergies.contains(QStringLiteral("Penicillin"));
            } });
        return rows;
    }

private slots:
    void init()
    {
        if (!df::onPostgres())
            QSKIP("Only a server clinic can lose its server.");
        m_db = cut_fixture::openClinic(kActionsCutDay);
        // Set up before any action, so that queue changes kept during the cut are followed by
        // their fee once they land.
        services::KeptWritesFollower::follow(m_db);
    }
    void cleanup()
    {
        // Emptied for the next run because the map's size numbers the patients. The database
        // handle is let go before the clinic is closed, and the check below repeats the one in
        // init(), since a skipped run opened no clinic.
        m_entries.clear();
        m_saleId.clear();
        m_db = {};
        if (df::onPostgres())
            cut_fixture::closeClinic();
    }

    void everyActionThroughACut()
    {
        // The waits rethrow failures of the awaited work. Caught here, they become a test failure
        // with a readable text instead of escaping from the slot.
        try {
            actionsThroughACut();
        } catch (...) {
            QFAIL(qPrintable(services::failureText(std::current_exception())));
        }
    }

private:
    // Runs in a fixed order: seed and read while the server answers, stop it, try the rows on the
    // desk, start it again, then judge the result through a second client. A failed check returns
    // from here at once and skips the later phases.
    void actionsThroughACut()
    {
        // The day as the desk found it before the cut: its entries, their patients, the price list, a sale.
        ts::waitFor(
            m_db.doc(QStringLiteral("clinic_settings/pricing")).set({ { QStringLiteral("visitPrice"), 100.0 } }));
        // These eight become p-1 to p-8 in this order, followed by "complete" as p-9, "visit fee"
        // as p-10 and "return to queue" as p-11.
        for (const QString& row :
            { QStringLiteral("next patient"), QStringLiteral("no show"), QStringLiteral("assign doctor"),
                QStringLiteral("appointment time"), QStringLiteral("dismiss"), QStringLiteral("move to another day"),
                QStringLiteral("remove from queue"), QStringLiteral("change visit price") })
            seedEntry(row, models::QueueStatus::waiting);
        for (const QString& row : { QStringLiteral("complete"), QStringLiteral("visit fee") })
            seedEntry(row, models::QueueStatus::inProgress);
        seedEntry(QStringLiteral("return to queue"), models::QueueStatus::noShow);
        models::Sale sale;
        sale.patientName = QStringLiteral("Sara");
        sale.items = { models::SaleItem { QStringLiteral("Brush"), 1, 100.0 } };
        sale.method = models::SaleMethods::installments;
        sale.date = kActionsCutDay;
        // Must come before actions(), which copies the id.
        m_saleId = ts::waitFor(services::SaleService(m_db).createSale(sale));
        // Lets this computer know the visit price before the cut; a computer that never read the
        // price list cannot make the fee offline.
        ts::waitFor(services::PricingService(m_db)._readPricing());
        QList<cloud::QuerySnapshot> day;
        // Kept in a variable so that the day stays followed through the cut. The callback writes
        // to the list declared just above, which therefore outlives it.
        auto dayHeard = m_db.collection(QStringLiteral("queue"))
                            .where(QStringLiteral("date"), cloud::Op::Eq, kActionsCutDay)
                            .listen([&](const cloud::QuerySnapshot& s) { day << s; }, {}, true);
        // The first snapshot has to arrive while the server still answers; otherwise the entries
        // might not be on this computer when the cut begins.
        QTRY_VERIFY(!day.isEmpty());
        // From here to the halt the desk reads what its screens would have open, because during
        // the cut it can only answer from what it has already seen.
        ts::waitFor(m_db.collection(QStringLiteral("patients")).get());
        ts::waitFor(m_db.collection(QStringLiteral("expenses")).get());
        ts::waitFor(m_db.collection(QStringLiteral("payments")).get());
        ts::waitFor(m_db.doc(QStringLiteral("sales/") + m_saleId).get());
        ts::waitFor(m_db.doc(QStringLiteral("users/") + cloud::CloudApp::find()->directory().currentUser()->uid).get());
        // Built after the seeding because the rows copy entry ids and the sale's id. The same list
        // serves all later loops, so ids stored by the actions are still there for the server
        // checks.
        const QList<DeskAction> rows = actions();

        QVERIFY(pgtest::clusterDoes(QStringLiteral("halt")));
        // The actions start only after the desk's database has noticed the cut; until then a row
        // could be tried in neither state.
        cut_fixture::waitUntilServed(m_db, true);
        // Gathers the complaints of all rows, so one run shows everything that misbehaves during
        // the cut.
        QStringList wrong;
        for (const DeskAction& row : rows) {
            QElapsedTimer timer;
            timer.start();
            QString code;
            try {
                // The code stays empty when the action returns normally. Other exceptions get the
                // prefix "other: ", so they can never pass for "unavailable".
                ts::waitFor(row.act(m_db));
            } catch (const cloud::CloudError& e) {
                code = e.code();
            } catch (const std::exception& e) {
                code = QStringLiteral("other: ") + QString::fromUtf8(e.what());
            }
            // Taken before the effect is read back, so the time covers the action alone.
            const qint64 took = timer.elapsed();
            // A kept action is looked up once, with no retry, since it must be visible as soon as
            // it returns. For the others both the code and the time count: "unavailable" after
            // 2000 ms passes, after 2001 ms it does not.
            if (row.offline == Offline::Keeps) {
                if (!code.isEmpty())
                    wrong << row.name + QStringLiteral(": failed offline with ") + code;
                else if (const QString shown = shownOn(row, m_db); !shown.isEmpty())
                    wrong << row.name + QStringLiteral(": not shown at once (") + shown + QLatin1Char(')');
            } else if (code != QLatin1String("unavailable") || took > 2000) {
                // Empty quotes in this message mean that the action reported success although it
                // needed the server.
                wrong << row.name + QStringLiteral(": answered '") + code + QStringLiteral("' after ")
                        + QString::number(took) + QStringLiteral(" ms, not the server's absence at once");
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));

        QVERIFY(pgtest::clusterDoes(QStringLiteral("resume")));
        cut_fixture::waitUntilServed(m_db, false);
        // A client of its own, so the checks see what reached the server and not the desk's kept
        // copy.
        const cloud::Database server = pgtest::otherClient(m_db.projectId(), QStringLiteral("reader")).database();
        // Landing takes time after the server returns, so each kept row is polled for up to 20
        // seconds.
        for (const DeskAction& row : rows) {
            if (row.offline == Offline::Keeps)
                QTRY_VERIFY2_WITH_TIMEOUT(
                    row.done(server), qPrintable(row.name + QStringLiteral(" did not land once")), 20000);
        }
        // Counting waits until the desk has nothing left to send; a repeated write still on its
        // way would otherwise be missed.
        cut_fixture::waitUntilAllSent(m_db, cloud::CloudApp::find()->directory().currentUser()->uid);
        // Read once without retries, since nothing more is expected to arrive. This is also where
        // a refused action is shown to have left no trace, which would prove little while writes
        // were still pending.
        for (const DeskAction& row : rows) {
            if (row.offline == Offline::Keeps)
                QVERIFY2(
                    !row.once || row.once(server), qPrintable(row.name + QStringLiteral(" landed more than once")));
            else
                QVERIFY2(!row.done(server), qPrintable(row.name + QStringLiteral(" was saved although it failed")));
        }
    }
};

ORVANE_TEST(OfflineActionsTest)
#include "offline_actions_test.moc"
