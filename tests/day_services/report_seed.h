/*
 * Makes up a clinic's data in memory and stores it in a cloud database for the report tests.
 * build() turns Options into a Seed of plain model lists, and write() converts those models to
 * maps and sends them through Writer in batches. A test keeps the Seed to work out its expected
 * sums. Records refer to each other by id, and many choices follow from the day or visit number,
 * so the odd cases turn up regularly instead of by luck.
 */
#pragma once
// A clinic's records over a run of days, drawn from a fixed seed and written as raw documents, kept beside
// the written lists so that tests can sum what the reports should show without the reports' own code.

#include "models/booking.h"
#include "models/expense.h"
#include "models/lab_test.h"
#include "models/patient.h"
#include "models/payment.h"
#include "models/queue_entry.h"
#include "models/record_mapping.h"
#include "models/sale.h"
#include "models/treatment.h"
#include "models/visit.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/database.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "support/wait_for.h"
#include "utils/date_helpers.h"

#include <QDate>
#include <QRandomGenerator>
#include <QString>

namespace report_seed {

// firstDay has no default and must be set. patients and days must be at least 1, because build()
// draws random indexes below them and uses the first patient for sales.
struct Options {
    QDate firstDay;
    int days = 10;
    int visitsPerDay = 6;
    int patients = 40;
    quint32 seed = 41;
};

struct Doctor {
    QString id;
    QString name;
};

// The lists are linked by id: a completed queue entry, its visit and its fee share the entry's id,
// the fee with a "pay-" prefix. Changing an amount in one list can require the same change in
// another, as with a sale and its payment.
struct Seed {
    QList<Doctor> doctors;
    QList<models::Patient> patients;
    QList<models::QueueEntry> entries;
    QList<models::Payment> payments;
    QList<models::Expense> expenses;
    QList<models::Sale> sales;
    QList<models::Booking> bookings;
    QList<models::LabTest> labTests;
    QList<models::Visit> visits;
    QList<models::Treatment> treatments;
};

// Batches of at most 450 writes.
class Writer {
public:
    // The batch is made from m_db because db has already been moved from. That works only while
    // m_db is declared before m_batch, since members are initialised in declaration order.
    explicit Writer(cloud::Database db) : m_db(std::move(db)), m_batch(m_db.batch()) {}
    // Only queues the write. It reaches the database when the batch fills up or flush() is called,
    // and there is no destructor to send the remainder.
    void set(const QString& path, const cloud::ValueMap& data)
    {
        m_batch.set(m_db.doc(path), data);
        if (++m_count >= 450)
            flush();
    }
    void flush()
    {
        // Skips the commit when nothing is queued, as happens when the total is an exact multiple
        // of 450.
        if (m_count == 0)
            return;
        // Waits for the commit before a new batch replaces this one, so batches are written one
        // after another.
        testing_support::waitFor(m_batch.commit());
        m_batch = m_db.batch();
        m_count = 0;
    }

private:
    cloud::Database m_db;
    cloud::WriteBatch m_batch;
    int m_count = 0;
};

inline cloud::Value time(const QDateTime& t)
{
    return models::timeValue(t);
}

// The same Options give the same Seed, since the one generator is the only source of chance. The
// order of draws matters: a draw added or removed in the middle changes every random value after
// it.
inline Seed build(const Options& options)
{
    QRandomGenerator random(options.seed);
    Seed seed;
    seed.doctors = {{QStringLiteral("doc-a"), QStringLiteral("Dr Amal")}, {QStringLiteral("doc-b"), QStringLiteral("Dr Basim")}};
    // Two spellings of one diagnosis differ in case and a trailing space, and one entry is empty,
    // so grouping by diagnosis meets untidy input.
    const QStringList diagnoses{QStringLiteral("Flu"), QStringLiteral("flu "), QStringLiteral("Migraine"),
                                QStringLiteral("Asthma"), QString()};
    const QStringList referrals{QStringLiteral("Friend"), QStringLiteral("friend"), QStringLiteral("Radio")};
    for (int i = 0; i < options.patients; ++i) {
        models::Patient p;
        p.id = QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0'));
        p.fullName = QStringLiteral("Patient %1").arg(i);
        // Cycles through "Female", "male" and empty, with the mixed case on purpose of the data:
        // 0, 1 and 2 give one of each.
        p.gender = i % 3 == 0 ? QStringLiteral("Female") : i % 3 == 1 ? QStringLiteral("male") : QString();
        // Ages run from 0 to 89 years, and the extra i days spread the birthdays out.
        p.dateOfBirth = utils::storedDay(options.firstDay.addYears(-int(random.bounded(90))).addDays(-i));
        // Every fourth patient has a referral. Patients 0, 4 and 8 get "Friend", "friend" and
        // "Radio", then the cycle repeats.
        if (i % 4 == 0)
            p.referral = {referrals.at(i % referrals.size())};
        // Half registered before the period, the rest inside it.
        const int day = i % 2 == 0 ? -30 : int(random.bounded(options.days));
        p.createdAt = QDateTime(options.firstDay.addDays(day), QTime(9, int(random.bounded(50))));
        seed.patients.append(p);
    }

    int entryNo = 0;
    for (int d = 0; d < options.days; ++d) {
        const QDate date = options.firstDay.addDays(d);
        const QString day = utils::storedDay(date);
        for (int v = 0; v < options.visitsPerDay; ++v) {
            // The bound of 2 matches the number of doctors above and has to change with it.
            const Doctor& doctor = seed.doctors.at(random.bounded(2));
            const models::Patient& patient = seed.patients.at(random.bounded(options.patients));
            models::QueueEntry e;
            // entryNo runs on across days, so ids stay unique for the whole period, while position
            // starts again at 0 each day.
            e.id = QStringLiteral("q%1").arg(entryNo++, 6, 10, QLatin1Char('0'));
            e.patientId = patient.id;
            e.patientName = patient.fullName;
            e.date = day;
            e.position = v;
            // Rolls 0 to 6 are completed, 7 is a no-show, and 8 and 9 are still waiting.
            const int roll = int(random.bounded(10));
            e.status = roll < 7 ? models::QueueStatus::completed
                       : roll < 8 ? models::QueueStatus::noShow
                                  : models::QueueStatus::waiting;
            // The first and last seconds of the day belong to it.
            const QTime added = v == 0 ? QTime(0, 0, 0) : v == 1 ? QTime(23, 59, 59) : QTime(8 + v % 10, 5 * v % 60);
            e.addedAt = QDateTime(date, added);
            e.doctorId = doctor.id;
            e.doctorName = doctor.name;
            if (e.status == models::QueueStatus::completed) {
                // A wait of 0 to 89 minutes, then 5 to 44 minutes of consultation. Visit 1 is
                // added in the day's last second, so when completed it ends on the next date
                // although its queue day stays the same.
                e.startedAt = e.addedAt.addSecs(60 * qint64(random.bounded(90)));
                e.completedAt = e.startedAt->addSecs(60 * qint64(5 + random.bounded(40)));
            }
            seed.entries.append(e);
            // No-shows and waiting patients leave no fee, visit, treatment or lab test.
            if (e.status != models::QueueStatus::completed)
                continue;

            models::Payment fee;
            fee.id = QStringLiteral("pay-") + e.id;
            fee.patientId = patient.id;
            fee.patientName = patient.fullName;
            // Visit 4, 9 and so on are free; the others cost 10,000 to 19,000 in steps of 1,000.
            // The type below is taken from the amount, so the two can't disagree.
            fee.amount = v % 5 == 4 ? 0 : 10000 + 1000 * double(random.bounded(10));
            fee.type = fee.amount == 0 ? models::PaymentTypes::revisitFree : models::PaymentTypes::visit;
            fee.date = day;
            fee.doctorId = doctor.id;
            fee.doctorName = doctor.name;
            fee.createdBy = QStringLiteral("desk");
            fee.createdAt = e.addedAt;
            seed.payments.append(fee);

            models::Visit visit;
            visit.id = e.id;
            visit.patientId = patient.id;
            visit.doctorId = doctor.id;
            visit.date = e.addedAt;
            visit.diagnosis = diagnoses.at(random.bounded(diagnoses.size()));
            seed.visits.append(visit);

            // With the default six visits this means visits 0 and 3, when completed. The price
            // after discount is 45,000: odd visits pay it in full, even ones pay 20,000 and owe
            // 25,000.
            if (v % 3 == 0) {
                models::Treatment t;
                t.id = QStringLiteral("t-") + e.id;
                t.patientId = patient.id;
                // Even visits have no procedure code, so those treatments can be told apart only
                // by name.
                t.procedureCode = v % 2 ? QStringLiteral("D110") : QString();
                t.procedureName = QStringLiteral("Cleaning");
                t.price = 50000;
                t.discount = 5000;
                t.paidAmount = v % 2 ? 45000 : 20000;
                t.status = models::TreatmentStatus::completed;
                // Reading the optional is fine here, because entries that weren't completed have
                // already been skipped.
                t.completedAt = *e.completedAt;
                t.doctorId = doctor.id;
                t.doctorName = doctor.name;
                seed.treatments.append(t);

                models::Payment paid;
                paid.id = QStringLiteral("tp-") + e.id;
                paid.patientId = patient.id;
                paid.patientName = patient.fullName;
                paid.amount = t.paidAmount;
                paid.type = models::PaymentTypes::treatment;
                paid.date = day;
                // Even visits leave the payment without a creator, so sums per user have to cope
                // with an empty one.
                paid.createdBy = v % 2 ? QStringLiteral("desk") : QString();
                paid.createdAt = e.addedAt;
                // The doctor is named only on the allocation, not on the payment itself. The one
                // allocation covers the full amount, so both ways of summing agree.
                models::PaymentAllocation a;
                a.treatmentId = t.id;
                a.procedureCode = t.procedureCode;
                a.procedureName = t.procedureName;
                a.doctorId = doctor.id;
                a.doctorName = doctor.name;
                a.amount = t.paidAmount;
                paid.allocations = {a};
                seed.payments.append(paid);
            }
            // Visits 1, 5, 9 and so on order a test. Of these, 1 and 9 are completed and abnormal,
            // while 5 is pending and normal.
            if (v % 4 == 1) {
                models::LabTest lab;
                lab.id = QStringLiteral("lab-") + e.id;
                lab.patientId = patient.id;
                lab.visitId = visit.id;
                lab.testName = QStringLiteral("CBC");
                lab.status = v % 8 == 1 ? models::LabTestStatus::completed : models::LabTestStatus::pending;
                lab.isAbnormal = v % 8 == 1;
                lab.orderedAt = e.addedAt;
                seed.labTests.append(lab);
            }
        }
        if (d % 2 == 0) {
            models::Expense x;
            x.id = QStringLiteral("x-") + day;
            // Days 2, 6 and so on carry outer spaces in the title. The amount grows by 100 a day,
            // so day 4 costs 7,400 and no two expenses are equal.
            x.title = d % 4 == 0 ? QStringLiteral("Rent") : QStringLiteral(" Supplies ");
            x.amount = 7000 + 100 * d;
            x.date = day;
            x.createdAt = QDateTime(date, QTime(12, 0));
            seed.expenses.append(x);
        }
        if (d % 3 == 0) {
            models::Sale s;
            s.id = QStringLiteral("s-") + day;
            s.date = day;
            s.patientId = seed.patients.first().id;
            s.patientName = seed.patients.first().fullName;
            s.createdAt = QDateTime(date, QTime(13, 0));
            // Two brushes at 2,500 make 5,000, of which 3,000 is paid, leaving 2,000 owed on each
            // sale.
            models::SaleItem item;
            item.name = QStringLiteral("Brush");
            item.quantity = 2;
            item.unitPrice = 2500;
            s.items = {item};
            models::SalePayment part;
            part.amount = 3000;
            s.payments = {part};
            seed.sales.append(s);

            // The same 3,000 as a payment record, tied to the sale by saleId. Both amounts must
            // stay equal, and a report that added the two would count the money twice.
            models::Payment paid;
            paid.id = QStringLiteral("sp-") + day;
            paid.patientId = *s.patientId;
            paid.patientName = s.patientName;
            paid.amount = 3000;
            paid.type = models::PaymentTypes::sale;
            paid.date = day;
            paid.saleId = s.id;
            paid.createdBy = QStringLiteral("desk");
            paid.createdAt = s.createdAt;
            seed.payments.append(paid);

            models::Booking b;
            b.id = QStringLiteral("b-") + day;
            b.date = day;
            b.doctorId = QStringLiteral("doc-a");
            // Days here are multiples of 3, so an even day is also a multiple of 6: follow-ups are
            // the completed bookings and the rest are cancelled. Day 0 gives the first kind, day 3
            // the second.
            b.isFollowUp = d % 2 == 0;
            b.status = d % 6 == 0 ? models::BookingStatus::completed : models::BookingStatus::cancelled;
            seed.bookings.append(b);
        }
    }
    return seed;
}

// Stores the documents under the ids used in the Seed, so the links between records hold in the
// database too. Times that are inserted by hand come from the seeded values, not from the moment
// of writing.
inline void write(const cloud::Database& db, const Seed& seed)
{
    Writer w(db);
    for (const models::Patient& p : seed.patients) {
        cloud::ValueMap m = p.toMap();
        m.insert(QStringLiteral("createdAt"), time(p.createdAt));
        w.set(QStringLiteral("patients/") + p.id, m);
    }
    for (const models::QueueEntry& e : seed.entries) {
        cloud::ValueMap m = e.toMap();
        // Waiting and no-show entries have neither time, and nothing is inserted for them.
        if (e.startedAt)
            m.insert(QStringLiteral("startedAt"), time(*e.startedAt));
        if (e.completedAt)
            m.insert(QStringLiteral("completedAt"), time(*e.completedAt));
        m.insert(QStringLiteral("addedAt"), time(e.addedAt));
        w.set(QStringLiteral("queue/") + e.id, m);
    }
    for (const models::Payment& p : seed.payments)
        w.set(QStringLiteral("payments/") + p.id, p.toMap());
    for (const models::Expense& x : seed.expenses) {
        cloud::ValueMap m = x.toMap();
        m.insert(QStringLiteral("createdAt"), time(x.createdAt));
        w.set(QStringLiteral("expenses/") + x.id, m);
    }
    for (const models::Sale& s : seed.sales) {
        cloud::ValueMap m = s.toMap();
        m.insert(QStringLiteral("createdAt"), time(s.createdAt));
        w.set(QStringLiteral("sales/") + s.id, m);
    }
    for (const models::Booking& b : seed.bookings) {
        cloud::ValueMap m = b.toMap();
        // The Seed holds no creation time for bookings, so 08:00 on the booking's own day is used.
        // This relies on the stored day being an ISO date.
        m.insert(QStringLiteral("createdAt"), time(QDateTime(QDate::fromString(b.date, Qt::ISODate), QTime(8, 0))));
        w.set(QStringLiteral("bookings/") + b.id, m);
    }
    // Lab tests, visits and treatments live below their patient's document, so their path needs
    // the patient id as well as their own.
    for (const models::LabTest& t : seed.labTests)
        w.set(QStringLiteral("patients/%1/lab_tests/%2").arg(t.patientId, t.id), t.toMap());
    for (const models::Visit& v : seed.visits)
        w.set(QStringLiteral("patients/%1/visits/%2").arg(v.patientId, v.id), v.toMap());
    for (const models::Treatment& t : seed.treatments)
        w.set(QStringLiteral("patients/%1/treatments/%2").arg(t.patientId, t.id), t.toMap());
    // Sends the last, partly filled batch; without it up to 449 documents would never be written.
    w.flush();
}

} // namespace report_seed
