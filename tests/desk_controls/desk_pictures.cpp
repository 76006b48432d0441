/*
 * Renders the desk widgets and four dialogs with fixed sample data and writes each picture as a
 * PNG. For each language row, savePictures switches locale and theme first, then builds a whole
 * desk, a compact list, a report with two tables and the dialogs, handing each to save(). The
 * overflow menu takes its own path, because it appears after a click on the toolbar's more button.
 * The rows share the locale, the output folder and a pinned clock, so initTestCase has to succeed
 * before a picture can be written. The checks cover the folder, the file writes and the opening of
 * the menu; judging the look is left to the viewer.
 */
#include "branding/app_colors.h"
#include "l10n/locale_provider.h"
#include "screens/queue/end_of_session_dialog.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "widgets/desk/doctor_scope_selector.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_fact_table.h"
#include "widgets/desk/queue_period_button.h"
#include "widgets/desk/queue_record_table.h"
#include "widgets/desk/queue_search_field.h"
#include "widgets/desk/queue_status_bar.h"
#include "widgets/desk/queue_table.h"
#include "widgets/desk/queue_tabs.h"
#include "widgets/desk/queue_toolbar.h"
#include "widgets/money/collect_payment_dialog.h"
#include "widgets/money/collect_total_dialog.h"
#include "widgets/treatments/finish_procedures_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace widgets::desk;

// A picture maker, not a test of behaviour: pictures of the desk controls and the money and session dialogs in
// English and Arabic, saved into the build folder's screenshots/desk_controls for a person to look at
// (direction, clipping, sizes). It runs only when named (the desk_controls_pictures run), never in the
// desk_controls suite.
class DeskPictures : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Set once in initTestCase; save() and the menu picture build their file paths from it.
    QDir m_folder;

    // Shows the widget, grabs it and hides it again without destroying it, so one widget can be
    // saved several times at different sizes, as the desk is.
    void save(QWidget& widget, const QString& name, QSize size = {})
    {
        // A default QSize is -1 by -1 and so not valid; callers that pass no size, such as the
        // dialogs, get the widget's own preferred size.
        if (size.isValid())
            widget.resize(size);
        else
            widget.adjustSize();
        widget.show();
        testing_support::settle(&widget);
        // The language code in the name keeps the second row from overwriting the pictures of the
        // first.
        const QString file = m_folder.filePath(name + QStringLiteral("_") + m_locale.languageCode() + QStringLiteral(".png"));
        // A failed write is recorded and returns from save() alone, so savePictures goes on to its
        // next picture.
        QVERIFY2(widget.grab().save(file), qPrintable(file));
        widget.hide();
    }

    // Static, so that the lambda without captures in savePictures can call it too. The status is
    // completed for each sample, and an empty tooth list stands for a procedure not tied to a
    // tooth.
    static models::Treatment treatment(const QString& name, double price, double paid, QList<int> teeth = {})
    {
        models::Treatment t;
        t.procedureName = name;
        t.price = price;
        t.paidAmount = paid;
        t.toothNumbers = teeth;
        t.status = models::TreatmentStatus::completed;
        return t;
    }

private slots:
    void initTestCase()
    {
        // Relative to the executable's folder rather than the working directory, so the place does
        // not depend on where the run is started.
        m_folder = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/desk_controls"));
        // mkpath(".") creates the folder itself with any missing parents and also succeeds when it
        // already exists. Saving into a missing folder would fail.
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
        // With the clock pinned, anything that reads utils::Clock sees 11:00 on 10 April 2026, so
        // repeated runs can be compared picture by picture.
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 4, 10), QTime(11, 0)); });
    }
    void cleanupTestCase() { utils::Clock::setForTesting({}); }

    void savePictures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void savePictures()
    {
        QFETCH(QString, language);
        // The locale comes first, because the theme and the strings used below must belong to the
        // language of this row.
        m_locale.setLocale(language);
        theme::AppTheme::apply(theme::AppTheme::themeFor(language));
        const l10n::AppStrings& s = m_locale.strings();

        QWidget desk;
        // Qt passes the direction on to child widgets that set none themselves, so this one call
        // covers the controls placed inside the desk.
        desk.setLayoutDirection(s.direction());
        desk.setObjectName(QStringLiteral("deskShot"));
        // The #deskShot selector limits the background to the container; a bare rule would cascade
        // into the child controls and repaint them.
        desk.setStyleSheet(QStringLiteral("#deskShot { background: %1; }").arg(AppColors::cardBackground.name()));
        auto* column = new QVBoxLayout(&desk);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* toolbar = new QueueToolbar;
        auto* period = new QueuePeriodButton;
        period->setLabel(s.today());
        toolbar->setLeading(period);
        const auto noop = [] {};
        // The second group is empty and the undo entry has nullptr where the others have a
        // callback, so the picture covers both cases beside ordinary entries.
        toolbar->setGroups({{{"person_add", s.addPatient(), noop, {}, true}},
                            {},
                            {{"login", s.startVisit(), noop}, {"undo", s.returnToQueue(), nullptr}},
                            {{"payments", s.collect(), noop, QColor::fromRgba(0xFF1B5E20)},
                             {"delete", s.removeFromQueue(), noop, QColor::fromRgba(0xFF9C1C1C)}}});
        column->addWidget(toolbar);
        auto* filters = new QWidget;
        auto* filterRow = new QHBoxLayout(filters);
        filterRow->setContentsMargins(8, 4, 8, 4);
        filterRow->addWidget(new QueueSearchField(s.search()));
        auto* scope = new DoctorScopeSelector;
        models::AppUser admin;
        admin.role = models::Roles::admin;
        models::AppUser d1;
        d1.id = "d1";
        d1.displayName = "Dr Karwan";
        models::AppUser d2 = d1;
        d2.id = "d2";
        d2.displayName = "Dr Lana";
        scope->setInputs(s, admin, {d1, d2}, std::nullopt, nullptr);
        filterRow->addWidget(scope);
        filterRow->addStretch(1);
        column->addWidget(filters);
        auto* tabs = new QueueTabs;
        // The three tabs cover a count, a count of zero and no count at all.
        tabs->setTabs({{0, s.waiting(), 4}, {1, s.completed(), 0}, {2, s.all(), std::nullopt}}, 0);
        column->addWidget(tabs);
        auto* table = new QueueTable;
        table->setColumns({{"#", 44, 1, Qt::AlignHCenter},
                           {s.patientNameLabel(), std::nullopt, 5},
                           {s.doctor(), std::nullopt, 3},
                           {s.status(), 104, 1, Qt::AlignHCenter},
                           {s.amount(), 110, 1, Qt::AlignTrailing}});
        const QStringList names{"Sara Ali", "Karwan Omar Hassan", "Lana Aziz", "Hemin Jalal"};
        QList<QueueRowData> rows;
        // Rows vary by index so that one picture holds several looks: row 0 has its own colour,
        // row 2 a dash in place of the doctor, and row 3 a flag the others leave false. Ids start
        // at 0 while the shown number is i + 1.
        for (int i = 0; i < names.size(); ++i) {
            QueueCell status{s.waiting(), {}, AppColors::waiting.darker(150), QFont::Normal, QueueCell::Shape::pill};
            rows.append({QString::number(i),
                         {QueueCell::plain(QString::number(i + 1)), QueueCell{names.at(i), "person", {}, QFont::DemiBold},
                          i == 2 ? QueueCell{"—", {}, {}, QFont::Normal, QueueCell::Shape::plain, 0.4} : QueueCell::plain("Dr Lana"),
                          status,
                          QueueCell::bold("25,000 IQD", QColor::fromRgba(0xFF1B5E20))},
                         i == 0 ? QColor::fromRgba(0xFF1B5E20) : AppColors::waiting,
                         i == 3,
                         {}});
        }
        table->setRows(rows);
        // Id 1 is the second row, the one with none of the special cases above, so the selection
        // shows on an ordinary row.
        table->setSelectedId(QStringLiteral("1"));
        column->addWidget(table, 1);
        auto* status = new QueueStatusBar;
        status->setStats({{"groups", s.waiting(), "4", AppColors::primary},
                          {"check_circle", s.completed(), "12", QColor::fromRgba(0xFF1B5E20)}});
        status->setTrailing("310,000 IQD", QColor::fromRgba(0xFF1B5E20));
        column->addWidget(status);
        save(desk, QStringLiteral("desk_controls"), {1100, 420});
        // The same desk at 420 wide, a width at which the toolbar must offer its more button for
        // the steps below to work.
        save(desk, QStringLiteral("desk_controls_narrow"), {420, 420});
        // The overflow menu of the narrow desk, opened from its "more" button.
        desk.resize(420, 420);
        // save() left the desk hidden. It must be visible again, since a child of a hidden window
        // is not visible and the check on the button would fail.
        desk.show();
        testing_support::settle(&desk);
        // The button is found by object name, so a changed name in the toolbar gives null here and
        // stops at the check instead of crashing in the click.
        auto* more = toolbar->findChild<QWidget*>(QStringLiteral("queueToolbarMore"));
        QVERIFY(more && more->isVisible());
        QTest::mouseClick(more, Qt::LeftButton);
        // Polls, because the menu may become visible a little after the click returns.
        QTRY_VERIFY(toolbar->overflowMenu()->isVisible());
        testing_support::settle(toolbar->overflowMenu());
        // The menu is grabbed directly because it is a window of its own and does not appear in a
        // grab of the desk.
        const QString menuFile
            = m_folder.filePath(QStringLiteral("overflow_menu_") + m_locale.languageCode() + QStringLiteral(".png"));
        QVERIFY2(toolbar->overflowMenu()->grab().save(menuFile), qPrintable(menuFile));
        toolbar->overflowMenu()->hide();
        desk.hide();

        QueueCompactList list;
        // The list is a separate top-level widget, so it does not inherit the direction set on the
        // desk.
        list.setLayoutDirection(s.direction());
        QList<QueueCompactRow> compact;
        for (int i = 0; i < names.size(); ++i) {
            QueueCompactRow row;
            row.id = QString::number(i);
            row.accent = AppColors::waiting;
            row.dimmed = i == 3;
            row.leading = QueueCell{QString::number(i + 1), {}, AppColors::primary, QFont::Bold, QueueCell::Shape::badge};
            row.title = QueueCell::bold(names.at(i));
            row.title.after = s.waiting();
            row.title.afterColor = AppColors::waiting.darker(150);
            row.subtitle = QStringLiteral("Dr Lana · 10:30");
            row.trailing = QueueCell::bold("25,000 IQD", QColor::fromRgba(0xFF1B5E20));
            row.trailing.below = QStringLiteral("40,000 IQD");
            row.trailing.belowColor = QColor::fromRgba(0xFF9C1C1C);
            compact.append(row);
        }
        list.setRows(compact);
        list.setSelectedId(QStringLiteral("2"));
        list.setFooter(new QLabel(s.loadMore()));
        save(list, QStringLiteral("compact_list"), {380, 320});

        QWidget report;
        report.setLayoutDirection(s.direction());
        auto* reportColumn = new QVBoxLayout(&report);
        auto* records = new QueueRecordTable;
        records->setColumns({{s.date(), 96}, {s.patientNameLabel()}, {s.amount(), 110, 1, Qt::AlignTrailing}});
        records->setRows({{QueueCell::plain("10/04/2026"), QueueCell::plain("Sara Ali"), QueueCell::plain("25,000 IQD")},
                          {QueueCell::plain("09/04/2026"), QueueCell::plain("Lana Aziz"), QueueCell::plain("40,000 IQD")}});
        // The footer is plain text, not a computed sum: 25,000 and 40,000 from the two rows make
        // 65,000. Change them together.
        records->setFooter(new QLabel(QStringLiteral("  65,000 IQD")));
        auto* facts = new QueueFactTable;
        facts->setFacts({{s.waiting(), "4"}, {s.completed(), "12"}, {s.total(), "310,000 IQD"}}, s.today());
        reportColumn->addWidget(records);
        reportColumn->addWidget(facts);
        // The stretch takes the spare height, which keeps both tables at the top.
        reportColumn->addStretch(1);
        save(report, QStringLiteral("record_and_fact_tables"), {600, 360});

        // The lambda is called on the spot to add a discount, which treatment() does not take. A
        // price of 1000 less 300 paid and 200 discount leaves 500.
        widgets::CollectPaymentDialog single(s, true, "IQD", "Sara Ali", [] {
            models::Treatment t = treatment("Crown", 1000, 300, {11, 21});
            t.discount = 200;
            return t;
        }());
        save(single, QStringLiteral("collect_payment"));

        // The figures agree with the total passed to the dialog: 1800 over 6 months is 300 a
        // month, and 2 months used leave 1200.
        models::InstallmentPlan plan = models::InstallmentPlan::create(6, 1800, QDateTime(QDate(2026, 1, 1), QTime()), "IQD", "u");
        plan.monthsUsed = 2;
        plan.lastPaymentAt = QDateTime(QDate(2026, 3, 8), QTime(9, 0));
        widgets::CollectTotalDialog total(s, true, "IQD", "Sara Ali", plan, 1200);
        save(total, QStringLiteral("collect_total"));

        widgets::FinishProceduresDialog finish(s, {treatment("Filling", 1, 0), treatment("Crown", 1, 0, {11, 21})});
        save(finish, QStringLiteral("finish_procedures"));

        screens::EndSessionDialog summary(s, "IQD", {treatment("Root canal", 100000, 0, {36}), treatment("Crown", 80000, 30000)});
        // The samples owe 100000 plus 80000 less 30000, so 150000. Opening the editor and typing
        // the lower 100000 brings up the write-off box, and the picture shows the dialog with that
        // choice visible.
        summary.editAmountButton()->click();
        summary.amountEdit()->setText("100000");
        save(summary, QStringLiteral("session_summary"));
    }
};

ORVANE_TEST(DeskPictures)
#include "desk_pictures.moc"
