/*
 * Drives the reports page against a seeded clinic and checks what it shows, filters and prints,
 * and what it says when a read or a print fails. The clinic is written once before the first test.
 * Tests of the page build their own screen through page(), which returns after the first load or
 * after ten seconds, then choose a kind or period and wait until loading ends. Expected counts
 * come from the seed that filled the database, expected texts from the shared locale. Slow and
 * failing reads are made by wrapping the real entries reader, and printing goes to a temporary
 * PDF. The clock, language and print host are reset before each test.
 */
#include "branding/app_colors.h"
#include "config/clinic_features.h"
#include "day_fixture.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "report_seed.h"
#include "screens/reports/reports_screen.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "support/wait_for.h"
#include "support/test_environment.h"
#include "utils/text_direction.h"
#include "utils/money_format.h"
#include "utils/readable_ink.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/message_bar.h"
#include "widgets/reports/report_day_chart.h"

#include <QCoroTimer>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using screens::ReportsScreen;
using services::reports::ReportType;
namespace df = day_fixture;

// Runs the event loop until the condition holds, for at most ten seconds. On failure the macro
// returns from the enclosing function without a value, so it belongs in test slots; page(), which
// returns a screen, uses qWaitFor instead.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 10000)

namespace {

// The day on which all page tests take place. The seed starts from it and init() sets the clock to
// it, so "this month" and "today" mean the same dates on whatever day the tests run.
const QDate kToday(2026, 3, 12);

// Prints into a file, as the system dialog would with "print to file".
class FileHost : public services::PrintHost {
public:
    // Where print() writes. init() sets it and deletes what an earlier test left there.
    QString path;
    // Job names in the order they were asked for, one per choose() call; init() empties the list.
    QStringList jobs;
    // Makes print() throw, while choose() still answers as usual, so the failure comes after the
    // dialog step.
    bool refuse = false;
    // Accepts the proposed page format straight away and notes the job name. Nothing here
    // suspends, so no dialog has to be answered while a test waits for the print.
    QCoro::Task<std::optional<services::PrintChoice>> choose(QString jobName, pdf::PdfPageFormat initial) override
    {
        jobs.append(jobName);
        services::PrintChoice choice;
        choice.format = initial;
        co_return choice;
    }
    QCoro::Task<void> print(QByteArray pdf, services::PrintChoice, QString) override
    {
        // Thrown inside a coroutine, the exception is kept in the task and reaches whoever awaits
        // it, not the code that merely made the call.
        if (refuse)
            throw std::runtime_error("printer offline");
        // WriteOnly cuts an existing file to nothing first, so the PDF holds one job only. If the
        // file cannot be opened, nothing is written and the test notices by the missing file or
        // text.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(pdf);
        co_return;
    }
};

// Turns a PDF into plain text by running pdftotext, where the final "-" sends the text to standard
// output. When the program cannot be started the result is an empty string, so a later contains()
// check fails instead of this helper.
QString pdfText(const QString& path)
{
    QProcess run;
    run.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    run.waitForFinished(20000);
    return QString::fromUtf8(run.readAllStandardOutput());
}

// Looks a figure up by the label the user reads, so the label must be in the language the page is
// using. A missing label gives a visible word rather than an empty string, which tells "no such
// figure" apart from a blank one when a comparison fails.
QString statValue(const ReportsScreen& page, const QString& label)
{
    for (const auto& [l, v] : page.statusBar()->shownStats())
        if (l == label)
            return v;
    return QStringLiteral("<absent>");
}

QString shotFolder()
{
    return testing_support::TestEnvironment::pictureFolder(QStringLiteral("reports_screen"));
}

} // namespace

// The database, seed, administrator and print host live as long as the test object and are shared
// by its tests. The tests read the clinic but do not write to it, which is what lets its totals be
// compared with the seed in whatever order they run.
class ReportsScreenTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Filled once in initTestCase(); page() reads from it when it is given no sources.
    cloud::Database m_db;
    // The same entries that were written to the database, kept so that a test can count expected
    // totals itself instead of asking the screen.
    report_seed::Seed m_seed;
    // The user of every page that is not given another one.
    models::AppUser m_admin;
    // Shared with the share service each page gets, so a test can set refuse or read jobs while
    // the page is in use.
    std::shared_ptr<FileHost> m_host;

    // Follows the locale's current language: after setLocale("ar") the expected texts are Arabic
    // too.
    const l10n::AppStrings& s() const { return m_locale.strings(); }

    // Builds and shows a page 900 pixels high and waits for its first load. Without sources it
    // reads the seeded database; without a user, meaning one with an empty id, it opens as the
    // administrator.
    std::unique_ptr<ReportsScreen> page(int width = 1400, std::optional<services::reports::ReportSources> sources = {},
                                        models::AppUser user = {})
    {
        const models::AppUser who = user.id.isEmpty() ? m_admin : user;
        services::ShareService share(m_host, services::ShareDesktop{});
        auto screen = sources ? std::make_unique<ReportsScreen>(who, m_locale, *sources, share)
                              : std::make_unique<ReportsScreen>(who, m_locale, m_db, share);
        screen->resize(width, 900);
        screen->show();
        ReportsScreen* shown = screen.get();
        // Loading must have ended and a report must be there, since either alone could be seen too
        // early. A timeout only warns, because the test macros cannot return from a function with
        // a result; the caller's own checks decide.
        if (!QTest::qWaitFor([shown] { return shown->report() && !shown->isLoading(); }, 10000))
            qWarning("the reports page did not finish its first load");
        return screen;
    }

private slots:
    // Runs once, before all tests. The database has to exist before the seed is written into it.
    void initTestCase()
    {
        m_locale.setLocale(QStringLiteral("en"));
        m_db = df::freshClinic();
        m_admin.id = QStringLiteral("admin-1");
        m_admin.displayName = QStringLiteral("Admin");
        m_admin.role = QStringLiteral("admin");
        // Eleven days before 12 March is 1 March, so the seeded days start with the month that
        // thisMonthRange() covers.
        m_seed = report_seed::build({kToday.addDays(-11), 12, 6, 40, 7});
        report_seed::write(m_db, m_seed);
        m_host = std::make_shared<FileHost>();
    }
    // Runs before every test and every data row, so a language, job list or refusal left by one
    // does not reach the next.
    void init()
    {
        df::setLocalNow(QDateTime(kToday, QTime(17, 0)));
        m_locale.setLocale(QStringLiteral("en"));
        m_host->jobs.clear();
        m_host->refuse = false;
        m_host->path = QDir::temp().absoluteFilePath(QStringLiteral("reports-test.pdf"));
        // Removed so that a file found after printing proves that this test's print wrote it.
        QFile::remove(m_host->path);
    }
    void cleanupTestCase() { df::resetProcessState(); }

    // Every kind for this month, wide and narrow, in English and Arabic: a body, no failure, and a
    // screenshot of each for review.
    void everyKindShows_data()
    {
        // 1400 lies above the 1180 from which the picker's title is compared in full, and 599 well
        // below it.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("language");
        QTest::newRow("wide en") << 1400 << "en";
        QTest::newRow("narrow en") << 599 << "en";
        QTest::newRow("wide ar") << 1400 << "ar";
        QTest::newRow("narrow ar") << 599 << "ar";
        QTest::newRow("wide ku") << 1400 << "ku";
    }
    void everyKindShows()
    {
        QFETCH(int, width);
        QFETCH(QString, language);
        // Process-wide switches. With both on, the administrator is offered eleven kinds: the nine
        // usual ones, then referrals and treatments at indexes 9 and 10, which is what mid(9)
        // picks out.
        ClinicFeatures::referralsEnabled = true;
        ClinicFeatures::proceduresEnabled = true;
        // Set before the page is built, so its first texts are already in this language.
        m_locale.setLocale(language);
        auto screen = page(width);
        screen->setRange(services::thisMonthRange());
        QCOMPARE(screen->offeredKinds().size(), 11);
        QCOMPARE(screen->offeredKinds().mid(9), (QList<ReportType>{ReportType::referrals, ReportType::treatments}));
        for (ReportType kind : screen->offeredKinds()) {
            screen->chooseReport(kind);
            // Each kind has to finish loading before it is checked; otherwise the previous kind's
            // body could still be on screen.
            WAIT_FOR(!screen->isLoading());
            QVERIFY(!screen->loadFailed());
            QVERIFY(screen->bodyContent());
            QVERIFY(!screen->bodyContent()->findChild<QLabel*>(QStringLiteral("reportFailure")));
            QVERIFY(!screen->metrics().isEmpty());
            if (width >= 1180) // a full-size toolbar never cuts the kind's title
                QCOMPARE(screen->reportPicker()->text(), services::reports::reportTitle(s(), kind));
            // Lets waiting layout and paint events run, so the picture shows the new body in its
            // final place.
            QCoreApplication::processEvents();
            // Kind, language and width together make the name, for example one ending in
            // "-ar-599.png", so no row overwrites another row's pictures.
            screen->grab().save(shotFolder() + QStringLiteral("/%1-%2-%3.png")
                                                   .arg(services::reports::reportTypeName(kind), language)
                                                   .arg(width));
        }
        // Off again for the tests that follow: doctorSeesOwnReportsOnly() counts nine kinds, which
        // holds only without these two.
        ClinicFeatures::referralsEnabled = false;
        ClinicFeatures::proceduresEnabled = false;
    }

    // An Arabic line holding an amount reads right to left with the amount in its own order ("40,000 IQD"):
    // every amount sits in a left-to-right isolate, nothing of it outside.
    void amountsKeepTheirOrderInArabicLines()
    {
        // Needed for the treatments kind in the loop below; referrals are not used here.
        ClinicFeatures::proceduresEnabled = true;
        m_locale.setLocale(QStringLiteral("ar"));
        auto screen = page();
        screen->setRange(services::thisMonthRange());
        // U+2066 opens a left-to-right isolate and U+2069 closes it. Excluding the closing mark
        // from the middle ends each match at the first one, so two amounts in a line are two
        // matches and the text between them stays.
        static const QRegularExpression isolate(QStringLiteral("\u2066[^\u2069]*\u2069"));
        // The basic Arabic block; one character from it is enough to make a line count as Arabic.
        static const QRegularExpression arabic(QStringLiteral("[\u0600-\u06FF]"));
        for (ReportType kind : { ReportType::money, ReportType::treatments }) {
            screen->chooseReport(kind);
            WAIT_FOR(!screen->isLoading());
            QVERIFY(screen->bodyContent());
            // Counts the lines really checked. Without it the loop would pass on a body that has
            // no such line.
            int mixed = 0;
            for (const QLabel* label : screen->bodyContent()->findChildren<QLabel*>()) {
                const QString text = label->text();
                if (!text.contains(QStringLiteral("IQD")) || !text.contains(arabic))
                    continue;
                ++mixed;
                // Works on a copy, because remove() changes the string. If every amount is
                // isolated, taking the isolates out takes each "IQD" with them; one that remains
                // stood outside.
                QVERIFY2(!QString(text).remove(isolate).contains(QStringLiteral("IQD")), qPrintable(text));
                QVERIFY2(text.isRightToLeft(), qPrintable(text));
            }
            QVERIFY2(mixed > 0, "the seeded month shows amounts inside Arabic lines");
        }
        ClinicFeatures::proceduresEnabled = false;
    }

    // The status bar's third figure is drawn in the palette's pale secondary colour for these kinds: it still
    // reads on the bar (4.5:1 or better).
    void statusBarFiguresRead()
    {
        auto screen = page();
        for (ReportType kind : {ReportType::collections, ReportType::attendance, ReportType::overview}) {
            screen->chooseReport(kind);
            WAIT_FOR(!screen->isLoading());
            const QList<QLabel*> values = screen->statusBar()->findChildren<QLabel*>(QStringLiteral("queueStatValue"));
            // Fixes the number of labels found by name, so the loop below cannot pass by finding
            // none.
            QCOMPARE(values.size(), 3);
            for (const QLabel* value : values) {
                // A widget gets its style only when polished; reading the palette earlier could
                // give a colour that is never drawn.
                value->ensurePolished();
                const QColor ink = value->palette().color(value->foregroundRole());
                QVERIFY2(utils::contrastRatio(ink, AppColors::workspaceCard) >= 4.5,
                         qPrintable(services::reports::reportTypeName(kind) + QLatin1Char(' ') + ink.name()));
            }
        }
    }

    // From the keys: Tab reaches the report's body, which then shows its frame, and Page Down scrolls a month
    // that does not fit.
    void bodyPagesFromTheKeyboard()
    {
        // Text size decides how tall the month is, so it is fixed at 1.0 before the page is built.
        testing_support::TextScaleScope scope;
        testing_support::TextScaleScope::apply(1.0);
        auto screen = page();
        screen->resize(1400, 500);
        screen->setRange(services::thisMonthRange());
        WAIT_FOR(!screen->isLoading());
        // Keyboard focus exists only in an active window; without this focusWidget() could be
        // null.
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        QScrollArea* area = screen->bodyScroll();
        QVERIFY(area->isAncestorOf(screen->bodyContent()));
        // The scroll range is known only after layout. A maximum above zero means the month really
        // is taller than the area, which Page Down needs.
        WAIT_FOR(area->verticalScrollBar()->maximum() > 0);
        // Counts the pixels of the area's top row that are about as light as the primary colour: a
        // ratio of 1.0 is equal lightness, and each pixel below 1.3 adds one. Text or borders may
        // match by chance, so the count is compared with one taken before the focus arrives.
        const auto framed = [area] {
            const QImage image = area->grab().toImage();
            int count = 0;
            for (int x = 0; x < image.width(); ++x)
                count += utils::contrastRatio(image.pixelColor(x, 0), AppColors::primary) < 1.3;
            return count;
        };
        // Tab reads the page from the top: the first stop is the report picker, not the body below it.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        QTest::keyClick(screen.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(screen->reportPicker()));
        // The count while the picker has the focus, taken as the baseline for the frame.
        const int plain = framed();
        // Each Tab goes to whatever has the focus now, as a real key would. Twenty steps is a
        // limit, so a body that cannot be reached fails the comparison below instead of looping
        // forever.
        for (int i = 0; i < 20 && QApplication::focusWidget() != area; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(area));
        // The frame must colour more than half of the top row beyond the baseline: in an area 1000
        // pixels wide, over 500 more pixels than before.
        QVERIFY2(framed() > plain + area->width() / 2, qPrintable(QString::number(plain)));
        QTest::keyClick(area, Qt::Key_PageDown);
        QVERIFY(area->verticalScrollBar()->value() > 0);
    }

    // Checks the figures against counts made from the seed, then which actions keep a filter and
    // which drop it.
    void filtersAndStatusBar()
    {
        auto screen = page();
        screen->setRange(services::thisMonthRange());
        WAIT_FOR(!screen->isLoading());
        int all = 0, seen = 0;
        for (const models::QueueEntry& e : m_seed.entries) {
            ++all;
            // The comparison adds 1 for a completed entry and 0 for any other.
            seen += e.status == models::QueueStatus::completed;
        }
        QCOMPARE(statValue(*screen, s().reportTypeVisits()), QString::number(all));
        QVERIFY(screen->statusOptions().contains(models::QueueStatus::noShow));
        // Lists compare by order as well as content, so the doctors must also come in this order.
        QCOMPARE(screen->doctorOptions(), (QStringList{QStringLiteral("Dr Amal"), QStringLiteral("Dr Basim")}));
        // Unfiltered, the doctor filter says that every doctor's visits are listed.
        auto* doctors = screen->findChild<QToolButton*>(QStringLiteral("reportFilter1"));
        // The null check comes first, so a missing button fails the test rather than crashing it.
        QVERIFY(doctors && doctors->isVisibleTo(screen.get()));
        QCOMPARE(doctors->text(), s().allDoctors());

        screen->setStatusFilter(models::QueueStatus::completed);
        QCOMPARE(screen->isLoading(), false); // a filter never reloads
        QCOMPARE(statValue(*screen, s().reportTypeVisits()), QString::number(seen));
        // The figure stays in the bar and shows zero; a dropped label would give "<absent>" here.
        QCOMPARE(statValue(*screen, s().noShowsCount()), QStringLiteral("0"));

        // Another kind clears the filters; a period change keeps them.
        screen->chooseReport(ReportType::money);
        WAIT_FOR(!screen->isLoading());
        QVERIFY(!screen->statusFilter());
        screen->setSourceFilter(models::PaymentTypes::sale);
        screen->setRange(services::thisWeekRange());
        WAIT_FOR(!screen->isLoading());
        QCOMPARE(screen->sourceFilter(), models::PaymentTypes::sale);
        screen->chooseReport(ReportType::visits);
        WAIT_FOR(!screen->isLoading());
        QVERIFY(!screen->sourceFilter() && !screen->statusFilter());
    }

    void printsTheFigures()
    {
        auto screen = page();
        screen->setRange(services::thisMonthRange());
        screen->chooseReport(ReportType::money);
        WAIT_FOR(!screen->isLoading());
        // std::get throws if the result is of another kind, so the wait for the money report must
        // come first. The reference is used only until the next kind is chosen, because that
        // replaces the result.
        const auto& money = std::get<services::reports::MoneyReport>(*screen->result());
        // Runs an event loop until the print coroutine has ended, so the file can be checked on
        // the next line.
        QCoro::waitFor(screen->print());
        QVERIFY(QFile::exists(m_host->path));
        // QSKIP leaves the test at this point, so without pdftotext the job names further down are
        // not checked either.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("poppler-utils are not installed (scripts/setup installs them)");
        const QString text = pdfText(m_host->path);
        // Direction marks are invisible and need not survive in the extracted text, so they are
        // removed first. The part before the first space is then the bare number: "40,000 IQD"
        // gives "40,000".
        const QString revenue =
            utils::withoutDirectionMarks(utils::formatCurrencyAmount(money.revenue, QStringLiteral("IQD"))).section(' ', 0, 0);
        QVERIFY2(text.contains(s().reportTypeMoney()), qPrintable(text));
        QVERIFY2(text.contains(revenue), qPrintable(text));

        screen->chooseReport(ReportType::collections);
        WAIT_FOR(!screen->isLoading());
        // The money PDF goes first, so its text cannot be taken for the collections report if the
        // second print writes nothing.
        QFile::remove(m_host->path);
        QCoro::waitFor(screen->print());
        const QString collections = pdfText(m_host->path);
        QVERIFY2(collections.contains(s().visitFees()), qPrintable(collections));
        QVERIFY2(collections.contains(QStringLiteral("1. ")), qPrintable(collections));

        // The print dialog names the file after the job: one name per kind and period, never the same twice.
        QCOMPARE(m_host->jobs.size(), 2);
        QVERIFY(m_host->jobs.at(0) != m_host->jobs.at(1));
        // Both jobs cover the same period, so the start and end keys are equal in the two names
        // and the title is what tells them apart.
        for (const auto& [job, title] : {std::pair{m_host->jobs.at(0), s().reportTypeMoney()},
                                         std::pair{m_host->jobs.at(1), s().reportTypeCollections()}}) {
            QVERIFY2(job.contains(title), qPrintable(job));
            QVERIFY2(job.contains(screen->range().startKey()), qPrintable(job));
            QVERIFY2(job.contains(screen->range().endKey()), qPrintable(job));
        }
    }

    // The host's exception has to be caught within the screen's print(); if it came out, waitFor()
    // would throw it again here and the bar would never be looked at.
    void failedPrintShowsTheRedBar()
    {
        auto screen = page();
        m_host->refuse = true;
        QCoro::waitFor(screen->print());
        widgets::MessageBar* bar = widgets::MessageBar::current(screen.get());
        QVERIFY(bar);
        QCOMPARE(bar->text(), s().somethingWentWrong());
    }

    // A failing read shows a failure with a retry and blanks the figures; retrying once it answers shows them.
    void failedLoadShowsRetry()
    {
        // Shared rather than plain, so that copies of the reader still see the test switch it off
        // later.
        auto failing = std::make_shared<bool>(true);
        services::reports::ReportSources sources = services::reports::ReportSources::of(m_db);
        // Kept aside before the member is replaced; a wrapper calling sources.entries would call
        // itself.
        const auto entries = sources.entries;
        // Fails or passes the read on, depending on the switch at the time of the call. The
        // captures belong to the lambda and not to the running coroutine, so both are used before
        // the first suspension; after it only the local task is needed.
        sources.entries = [failing, entries](QString from, QString to, QStringList fields) -> QCoro::Task<QList<models::QueueEntry>> {
            if (*failing)
                throw cloud::CloudError(QStringLiteral("unavailable"), QStringLiteral("down"));
            auto read = entries(from, to, fields);
            co_return co_await std::move(read);
        };
        auto screen = page(1400, sources);
        QVERIFY(screen->loadFailed());
        // The label is still in the bar with a dash as its value, which differs from a missing
        // figure ("<absent>") and from a count of zero.
        QCOMPARE(statValue(*screen, s().reportTypeVisits()), QStringLiteral("—"));
        auto* retry = screen->bodyContent()->findChild<QPushButton*>(QStringLiteral("reportRetry"));
        QVERIFY(retry);
        // With no figures loaded there is nothing to print, so the button must be disabled.
        QVERIFY(!screen->toolbar()->buttonLabelled(s().printReport())->isEnabled());
        *failing = false;
        retry->click();
        WAIT_FOR(!screen->isLoading() && !screen->loadFailed());
        QVERIFY(statValue(*screen, s().reportTypeVisits()) != QStringLiteral("—"));
    }

    // The status bar says the time the figures are from: the payments the page keeps for a minute are that
    // old when a reload within the minute shows them, and read again after it.
    void figuresSayTheTimeTheyAreFrom()
    {
        auto screen = page();
        screen->chooseReport(ReportType::money);
        WAIT_FOR(!screen->isLoading());
        QCOMPARE(screen->figuresAt(), QDateTime(kToday, QTime(17, 0)));
        QVERIFY(screen->statusBar()->trailingLabel()->text().contains(s().figuresAsOf(QStringLiteral("17:00"))));

        // 40 seconds after the first read, still within the minute: the reload must keep 17:00 as
        // the time of the figures, though the clock has moved.
        df::setLocalNow(QDateTime(kToday, QTime(17, 0, 40)));
        screen->reload();
        WAIT_FOR(!screen->isLoading());
        QCOMPARE(screen->figuresAt(), QDateTime(kToday, QTime(17, 0)));

        // Two minutes after the first read the kept payments are too old, so this reload reads
        // again and the time moves to 17:02.
        df::setLocalNow(QDateTime(kToday, QTime(17, 2)));
        screen->reload();
        WAIT_FOR(!screen->isLoading());
        QCOMPARE(screen->figuresAt(), QDateTime(kToday, QTime(17, 2)));
        QVERIFY(screen->statusBar()->trailingLabel()->text().contains(s().figuresAsOf(QStringLiteral("17:02"))));
    }

    // A slow answer for an earlier choice never replaces the latest one, nor ends its loading.
    void quickPeriodChangeAfterSlowOne()
    {
        services::reports::ReportSources sources = services::reports::ReportSources::of(m_db);
        const auto entries = sources.entries;
        // How many slow reads have begun, and how many have answered.
        const auto slowBegun = std::make_shared<int>(0);
        // Compared with slowBegun rather than with 1, because more than one slow read may have
        // begun.
        const auto slowAnswered = std::make_shared<int>(0);
        // Passes each read on, but holds back those over more than one day. After the pause it
        // still uses its captures, so the lambda must outlive a read in flight; sources is
        // declared before the screen and is destroyed after it.
        sources.entries = [entries, slowBegun, slowAnswered](
                              QString from, QString to, QStringList fields) -> QCoro::Task<QList<models::QueueEntry>> {
            // From and to are equal for a single day: today is quick, while the month from 1 March
            // waits 600 ms first.
            const bool slow = from != to;
            if (slow) {
                ++*slowBegun;
                // A local of the coroutine lives on while it is suspended, so the timer is still
                // there to wake it.
                QTimer wait;
                wait.setSingleShot(true);
                wait.start(600);
                co_await wait;
            }
            auto read = entries(from, to, fields);
            QList<models::QueueEntry> answer = co_await std::move(read);
            if (slow)
                ++*slowAnswered;
            co_return answer;
        };
        auto screen = page(1400, sources);
        screen->setRange(services::thisMonthRange()); // slow
        // The month's read must be under way before the period changes, or there would be no late
        // answer to ignore.
        WAIT_FOR(*slowBegun > 0);
        screen->setRange(services::todayRange()); // quick
        WAIT_FOR(!screen->isLoading());
        // Takes the number, not a reference, because a late answer that did get through would
        // replace the result.
        const qsizetype shown = std::get<services::reports::VisitsReport>(*screen->result()).visits.size();
        WAIT_FOR(*slowAnswered == *slowBegun); // the slow answer arrives
        QCoreApplication::processEvents(); // and whatever it would set off
        // Fetched anew for the same reason.
        const auto& after = std::get<services::reports::VisitsReport>(*screen->result());
        QCOMPARE(after.visits.size(), shown);
        // Equal counts could be chance, so each visit's date is checked as well.
        for (const models::QueueEntry& e : after.visits)
            QCOMPARE(e.date, services::todayRange().startKey());
        QCOMPARE(screen->range(), services::todayRange());
    }

    void doctorSeesOwnReportsOnly()
    {
        models::AppUser doctor;
        doctor.id = QStringLiteral("doc-a");
        doctor.displayName = QStringLiteral("Dr Amal");
        doctor.role = QStringLiteral("doctor");
        auto screen = page(1400, services::reports::ReportSources::of(m_db), doctor);
        // With two doctors the page is limited to the user's own visits, and only two kinds are
        // offered.
        screen->setDoctorCount(2);
        QCOMPARE(screen->offeredKinds(), (QList<ReportType>{ReportType::visits, ReportType::collections}));
        screen->setRange(services::thisMonthRange());
        WAIT_FOR(!screen->isLoading());
        // The user's id is what ties the visits to the doctor: each entry listed must carry
        // "doc-a".
        for (const models::QueueEntry& e : std::get<services::reports::VisitsReport>(*screen->result()).visits)
            QCOMPARE(e.doctorId, std::optional<QString>(QStringLiteral("doc-a")));
        // One practising doctor: nothing to narrow, every kind offered.
        screen->setDoctorCount(1);
        QVERIFY(!screen->scope());
        // Nine are the eleven of everyKindShows() less the two whose switches are off here.
        QCOMPARE(screen->offeredKinds().size(), 9);
    }

    // The daily chart plays a change over 150 ms from the heights on screen; its bars' final places are
    // known at once (the tooltip and layout use them).
    void dayChartPlaysChanges()
    {
        widgets::reports::ReportDayChart chart;
        chart.resize(600, 280);
        chart.show();
        const QStringList days{QStringLiteral("2026-03-01"), QStringLiteral("2026-03-02")};
        QElapsedTimer played;
        // Started before setBars(), so the time measured can only be longer than the change
        // itself.
        played.start();
        chart.setBars(days, {4, 8});
        QVERIFY(chart.progress() < 1.0);
        // Taken while the change is still running and compared again after it, which shows that
        // barRect() gives the final place and not the moving one.
        const QRectF full = chart.barRect(1);
        QVERIFY(full.height() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(chart.progress(), 1.0, 2000);
        // Allows 20 ms for timer inaccuracy: a change of 150 ms must take at least 130.
        QVERIFY(played.elapsed() >= widgets::reports::ReportDayChart::kChangeMs - 20);
        QCOMPARE(chart.barRect(1), full);
        chart.setBars(days, {8, 4});
        // The values have swapped, so bar 0 now holds the 8 that bar 1 had. Its height must equal
        // the earlier full height at once, before the change has played.
        QCOMPARE(chart.barRect(0).height(), full.height());
        QTRY_COMPARE_WITH_TIMEOUT(chart.progress(), 1.0, 2000);
        chart.grab(); // paints at the end of the change
    }
};

ORVANE_TEST(ReportsScreenTest)
#include "reports_screen_test.moc"
