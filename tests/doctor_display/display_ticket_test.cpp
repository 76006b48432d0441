/*
 * Checks that a waiting-room card shows the ticket stored when the patient was added to the queue.
 * A patient with a file number and a walk-in are added through the queue service, the day is read
 * back through it, and the board's card texts are compared. The clock must be pinned first, as the
 * walk-in's ticket is taken from it.
 */
#include "doctor_display_clinic.h"
#include "l10n/locale_provider.h"
#include "screens/display/queue_display_board.h"
#include "support/test_registry.h"

#include <QTest>

namespace dd = doctor_display_test;
using screens::QueueDisplayBoard;

// The ticket a waiting patient is called by is the one the desk's add wrote: the patient's file number, or
// for a walk-in without one a number from the clock.
class DisplayTicketTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { dd::closeClinic(); }

    void cardsShowTheTicketTheQueueWrote()
    {
        const cloud::Database db = dd::openClinic(QStringLiteral("ticket"));
        dd::putPatient(db, QStringLiteral("p-03929142"), QStringLiteral("Layla"));
        const services::QueueService queue(db);
        testing_support::waitFor(queue.addToQueue(QStringLiteral("desk"), QStringLiteral("p-03929142"),
                                                  QStringLiteral("Layla"), QStringLiteral("7501234567")));
        testing_support::waitFor(queue.addToQueue(QStringLiteral("desk"), std::nullopt, QStringLiteral("Walk-in"),
                                                  QString()));

        l10n::LocaleProvider locale;
        locale.setLocale(QStringLiteral("en"));
        QueueDisplayBoard board(locale.strings());
        board.setNameMode(models::DisplayNameModes::full);
        board.setEntries(testing_support::waitFor(queue.getQueueForDate(dd::dayKey(dd::kDay))));
        QStringList smalls;
        for (const QueueDisplayBoard::CardText& card : board.cardTexts())
            smalls.append(card.small);
        smalls.sort();
        // In a time zone a whole number of hours from UTC, ten o'clock leaves a remainder of 0, so
        // the ticket is 1000. Tickets here run from 1000 to 9999 and sort before the P of the file
        // number.
        const qint64 clockTicket = 1000 + QDateTime(dd::kDay, QTime(10, 0)).toMSecsSinceEpoch() % 9000;
        QCOMPARE(smalls, (QStringList{QStringLiteral("Position: ") + QString::number(clockTicket),
                                      QStringLiteral("Position: P-03929142")}));
    }
};

ORVANE_TEST(DisplayTicketTest)
#include "display_ticket_test.moc"
