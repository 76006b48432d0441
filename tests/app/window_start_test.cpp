/*
 * Checks how a launch argument turns into a window: the argument gives a kind, the kind gives
 * sizes and a title, a visit argument also gives its ids, and the wanted size is fitted to the
 * screen. The functions under test are static and receive screen, pixel ratio and available area
 * as parameters, so the size rules are tried without a matching display. Tables hold the edge
 * cases, and each test body makes one pass per row.
 */
#include "app/window_start.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "support/test_registry.h"

#include <QTest>

using app::WindowKind;
using app::WindowStart;

class WindowStartTest : public QObject {
    Q_OBJECT
private slots:
    // The queue display needs the exact text, so a trailing blank or a capital letter falls back
    // to the main window. A visit is recognised by its prefix, since JSON follows it, and the
    // prefix alone is enough. Anything unknown, an empty argument included, opens the main window.
    void kindFromLaunchArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("kind");
        QTest::newRow("empty") << QString() << int(WindowKind::Main);
        QTest::newRow("display") << "queue_display" << int(WindowKind::QueueDisplay);
        QTest::newRow("display with trailing blank") << "queue_display " << int(WindowKind::Main);
        QTest::newRow("display other case") << "Queue_Display" << int(WindowKind::Main);
        QTest::newRow("visit") << R"(visit_workspace:{"patientId":"p1"})" << int(WindowKind::VisitWorkspace);
        QTest::newRow("visit prefix only") << "visit_workspace:" << int(WindowKind::VisitWorkspace);
        QTest::newRow("anything else") << "--help" << int(WindowKind::Main);
    }
    void kindFromLaunchArgument()
    {
        QFETCH(QString, argument);
        QFETCH(int, kind);
        QCOMPARE(int(WindowStart::kindFor(argument)), kind);
    }

    void specsOfEachKind()
    {
        const auto display = WindowStart::specFor(WindowKind::QueueDisplay);
        QCOMPARE(display.initialSize, QSize(1280, 720));
        // The minimum is optional: the queue display has none, while the visit and main specs hold
        // one, which is dereferenced below.
        QVERIFY(!display.minimumSize);
        QCOMPARE(display.title, QStringLiteral("Queue Display"));
        const auto visit = WindowStart::specFor(WindowKind::VisitWorkspace);
        QCOMPARE(visit.initialSize, QSize(1400, 900));
        QCOMPARE(*visit.minimumSize, QSize(1100, 700));
        QCOMPARE(visit.title, QStringLiteral("Visit"));
        const auto main = WindowStart::specFor(WindowKind::Main);
        QCOMPARE(main.initialSize, QSize(1280, 800));
        QCOMPARE(*main.minimumSize, QSize(900, 600));
        QCOMPARE(main.title, QStringLiteral("Orvane"));
        // Once the interface language is known, the title reads in it.
        const l10n::AppStrings& ckb = *l10n::LocaleProvider::catalogueFor(QStringLiteral("ckb"));
        // Compared with the catalogue's own entry, so a reworded translation does not break the
        // test.
        QCOMPARE(WindowStart::titleFor(WindowKind::QueueDisplay, ckb), ckb.waitingRoomDisplay());
        QCOMPARE(WindowStart::titleFor(WindowKind::VisitWorkspace, ckb), ckb.wsGroupVisit());
    }

    // Bad input never stops the launch; it yields empty fields. That covers broken JSON, a value
    // that is no object, and members that are not text. An id with a slash is dropped as well,
    // since in a document path "p1/visits/x" would point below p1 instead of at a patient.
    void visitArguments_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("patientId");
        QTest::addColumn<QString>("patientName");
        QTest::addColumn<QString>("doctorId");
        QTest::addColumn<QString>("queueEntryId"); // "<absent>" when absent
        const QString absent = QStringLiteral("<absent>");
        QTest::newRow("array") << "visit_workspace:[]" << "" << "" << "" << absent;
        QTest::newRow("invalid json") << "visit_workspace:{oops" << "" << "" << "" << absent;
        QTest::newRow("all keys")
            << R"(visit_workspace:{"patientId":"p1","patientName":"سارا أحمد","doctorId":"d1","queueEntryId":"q1"})"
            << "p1" << "سارا أحمد" << "d1" << "q1";
        QTest::newRow("queue entry absent") << R"(visit_workspace:{"patientId":"p1"})" << "p1" << "" << "" << absent;
        QTest::newRow("ids with a slash are not ids")
            << R"(visit_workspace:{"patientId":"p1/visits/x","doctorId":"../d","queueEntryId":"a/b"})" << ""
            << "" << "" << absent;
        QTest::newRow("non-text values") << R"(visit_workspace:{"patientId":5,"patientName":true,"doctorId":null})"
                                         << "" << "" << "" << absent;
        QTest::newRow("empty queue entry") << R"(visit_workspace:{"queueEntryId":""})" << "" << "" << "" << absent;
    }
    void visitArguments()
    {
        QFETCH(QString, argument);
        QFETCH(QString, patientId);
        QFETCH(QString, patientName);
        QFETCH(QString, doctorId);
        QFETCH(QString, queueEntryId);
        const app::VisitLaunch launch = WindowStart::visitLaunchFrom(argument);
        QCOMPARE(launch.patientId, patientId);
        QCOMPARE(launch.patientName, patientName);
        QCOMPARE(launch.doctorId, doctorId);
        // Folding the optional into a marker keeps "no value" apart from an empty text. In the
        // last row an optional holding "" would give "" and fail against "<absent>", so an empty
        // queue entry has to count as absent.
        QCOMPARE(launch.queueEntryId.value_or(QStringLiteral("<absent>")), queueEntryId);
    }

    // Takes the JSON without the "visit_workspace:" prefix. Values that are not text pass through
    // here, as the 1 shows; dropping them is left to visitLaunchFrom.
    void parseVisitArgsGivesEmptyMapForNonObjects()
    {
        QVERIFY(WindowStart::_parseVisitArgs(QStringLiteral("[]")).isEmpty());
        QVERIFY(WindowStart::_parseVisitArgs(QStringLiteral("\"text\"")).isEmpty());
        QCOMPARE(WindowStart::_parseVisitArgs(QStringLiteral(R"({"a":1})")).value(QStringLiteral("a")).toInt(), 1);
    }

    // The expected sizes leave 40 pixels of width and 80 of height free, but do not go below 800 x
    // 560. Laptop: 768 - 80 = 688, while 1280 already fits into 1366 - 40. Floor: 600 - 80 = 520
    // is raised to 560, and 760 to 800. With ratio 2.0 the screen is first divided to 1366 x 768,
    // giving the laptop's result. A ratio of zero cannot be divided by, so the request comes back
    // unchanged.
    void fitsOnScreen_data()
    {
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("laptop") << QSize(1280, 800) << QSize(1366, 768) << 1.0 << QSize(1280, 688);
        QTest::newRow("floor wins") << QSize(1280, 800) << QSize(800, 600) << 1.0 << QSize(800, 560);
        QTest::newRow("big screen keeps size") << QSize(1400, 900) << QSize(2560, 1440) << 1.0 << QSize(1400, 900);
        QTest::newRow("high dpi") << QSize(1280, 800) << QSize(2732, 1536) << 2.0 << QSize(1280, 688);
        QTest::newRow("zero ratio unchanged") << QSize(1280, 800) << QSize(1366, 768) << 0.0 << QSize(1280, 800);
    }
    void fitsOnScreen()
    {
        QFETCH(QSize, requested);
        QFETCH(QSize, screen);
        QFETCH(double, ratio);
        QFETCH(QSize, expected);
        QCOMPARE(WindowStart::fitsOnScreen(requested, screen, ratio), expected);
    }

    // A visit window started by hand on a 1280 x 800 screen (a panel takes 32 pixels): it and its minimum stay
    // inside the available area; on a large screen it keeps 1400 x 900 and its 1100 x 700 minimum.
    void visitWindowStaysWithinTheAvailableArea_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("1280x800") << QSize(1280, 800) << QSize(1280, 768) << QSize(1240, 720) << QSize(1100, 700);
        // Fitting gives 1024 - 40 = 984 and, through the floor, 560; the available 540 then cuts
        // the height. The minimum shrinks to the same 984 x 540, because a window cannot be
        // smaller than its minimum and 1100 x 700 would push it off the screen.
        QTest::newRow("1024x600") << QSize(1024, 600) << QSize(1024, 540) << QSize(984, 540) << QSize(984, 540);
        QTest::newRow("large") << QSize(2560, 1440) << QSize(2560, 1400) << QSize(1400, 900) << QSize(1100, 700);
    }
    void visitWindowStaysWithinTheAvailableArea()
    {
        QFETCH(QSize, screen);
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        const app::WindowSpec spec = WindowStart::specFor(app::WindowKind::VisitWorkspace);
        // Two steps in this order: first the fit against the whole screen, whose floor may exceed
        // what a panel leaves free, then the cut to the available area.
        const auto [fitted, least] = WindowStart::sizesWithin(
            WindowStart::fitsOnScreen(spec.initialSize, screen, 1.0), spec.minimumSize, available);
        QCOMPARE(fitted, size);
        QCOMPARE(least, std::optional<QSize>(minimum));
    }

    void noDisplayKeepsSize()
    {
        // With no screen to measure against, the requested size is returned as it is.
        QCOMPARE(WindowStart::fitsOnScreen(QSize(1280, 800), std::nullopt, 1.0), QSize(1280, 800));
    }
};

ORVANE_TEST(WindowStartTest)
#include "window_start_test.moc"
