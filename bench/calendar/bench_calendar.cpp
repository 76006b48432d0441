// The appointment screens on busy months, embedded backend, signed in as a doctor: about 2,000 calendar bookings
// in each of two months and 1,000 follow-ups, 150 of them on one day.
//   month_first_paint_ms: from creating the calendar until its month's dots and the day's cards are painted;
//   month_switch_ms: from the next-month arrow until that month's dots are painted;
//   recall_first_paint_ms: from creating the recall list of the busy day until its cards are painted.
// Each is the median of the runs. Ends with one line "bench calendar name=value ...".
//   bench_calendar [runs]        (default 11)

#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "models/booking.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/write_batch.h"
#include "screens/appointments/calendar_screen.h"
#include "screens/appointments/recall_screen.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "support/task_wait.h"
#include "utils/clock.h"
#include "widgets/month_calendar.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <vector>

using bench::waitForPaintAfter;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 11;
    const QDate month(2026, 3, 1);
    const QDateTime now(QDate(2026, 3, 10), QTime(10, 0));
    utils::Clock::setForTesting([now] { return now; });

    bench::UiBench ui(QStringLiteral("bench-calendar"));
    cloud::Database db = ui.database();
    const models::AppUser doctor
        = ui.addStaff(QStringLiteral("dr@bench.test"), QStringLiteral("Dr Bench"), models::Roles::doctor);

    std::printf("writing 4000 bookings over two months and 1000 follow-ups...\n");
    std::fflush(stdout);
    const int days = month.daysInMonth();
    cloud::WriteBatch batch = db.batch();
    int pending = 0;
    const auto add = [&](const models::Booking& b) {
        batch.set(db.collection(QStringLiteral("bookings")).doc(), b.toMap());
        if (++pending == 450) {
            cloudtest::waitTask(batch.commit());
            batch = db.batch();
            pending = 0;
        }
    };
    // March and April each get about 2,000, so the switch loads a month as busy as the first.
    const int twoMonths = days + month.addMonths(1).daysInMonth();
    for (int i = 0; i < 4000; ++i) {
        models::Booking b;
        b.title = QStringLiteral("Booking %1").arg(i);
        b.date = month.addDays(i % twoMonths).toString(Qt::ISODate);
        b.timeSlot = QTime(8, 0).addSecs(60 * 5 * (i % 120)).toString(QStringLiteral("HH:mm"));
        b.doctorId = b.createdBy = doctor.id;
        add(b);
    }
    for (int i = 0; i < 1000; ++i) {
        models::Booking f;
        f.title = QStringLiteral("Follow-up");
        f.isFollowUp = true;
        const int spread = i % days == 9 ? 10 : i % days; // the busy day holds its 150 and no more
        f.date = (i < 150 ? QDate(2026, 3, 10) : month.addDays(spread)).toString(Qt::ISODate);
        f.doctorId = f.createdBy = doctor.id;
        f.patientId = QStringLiteral("p%1").arg(i);
        f.patientName = QStringLiteral("Patient %1").arg(i);
        f.patientPhone = QStringLiteral("0770%1").arg(1000000 + i);
        add(f);
    }
    if (pending)
        cloudtest::waitTask(batch.commit());
    ui.signIn(doctor);

    l10n::LocaleProvider locale;
    locale.setLocale(QStringLiteral("en"));
    std::vector<double> firstPaint;
    std::vector<double> monthSwitch;
    std::vector<double> recallPaint;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto* calendar = new screens::CalendarScreen(doctor, locale, db);
        calendar->resize(1280, 800);
        calendar->show();
        waitForPaintAfter(calendar, [calendar] { return !calendar->isLoading(); });
        firstPaint.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        calendar->monthPages()->nextButton()->click();
        waitForPaintAfter(calendar, [calendar] {
            return !calendar->isLoading() && calendar->focusedDay().month() == 4;
        });
        monthSwitch.push_back(timer.nsecsElapsed() / 1e6);
        delete calendar;

        timer.restart();
        auto* recall = new screens::RecallScreen(doctor, locale, db);
        recall->resize(1280, 800);
        recall->show();
        waitForPaintAfter(recall, [recall] { return !recall->isLoading(); });
        recallPaint.push_back(timer.nsecsElapsed() / 1e6);
        if (recall->followUps().size() != 150)
            std::printf("recall listed %d follow-ups, not 150\n", int(recall->followUps().size()));
        delete recall;
        QCoreApplication::processEvents();
    }
    std::printf("bench calendar bookings=2000 follow_ups=1000 month_first_paint_ms=%.1f month_switch_ms=%.1f "
                "recall_first_paint_ms=%.1f\n",
                bench::percentile(firstPaint, 50), bench::percentile(monthSwitch, 50),
                bench::percentile(recallPaint, 50));
    return 0;
}
