/*
 * Drives the settings page as a user would and compares three things: its widgets, the documents
 * it writes under clinic_settings, and the process-wide ClinicFeatures switches. init() opens a
 * clinic and signs in an administrator before each test, and cleanup() lifts simulated failures
 * and closes it again. Most tests build a page with page(), open its groups with expandAll() and
 * look controls up by object name. Saves end asynchronously, so results are either polled with
 * WAIT_FOR or awaited by calling the page's own slot through ts::waitFor. Switches, edition,
 * locale and papers outlive a page, so whatever a test changes there has to be put back by
 * cleanup() or by the test itself.
 */
#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/message_settings_provider.h"
#include "models/vital_sign_labels.h"
#include "patient_record/record_clinic.h"
#include "platform/cloud/document_snapshot.h"
#include "platform/storage/preference_store.h"
#include "screens/settings/clinic_time_dialogs.h"
#include "screens/settings/leave_settings_dialog.h"
#include "screens/settings/message_template_editor.h"
#include "screens/settings/restore_dialog.h"
#include "screens/settings/settings_group_card.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/vital_sign_settings_card.h"
#include "services/backup/backup_service.h"
#include "services/backup/restore_service.h"
#include "services/money/pricing_service.h"
#include "services/queue/clinic_config_cache.h"
#include "services/visits/paper_service.h"
#include "support/dialogs.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/text_scale.h"
#include "theme/app_palette.h"
#include "theme/palette_provider.h"
#include "utils/money_format.h"
#include "utils/readable_ink.h"
#include "widgets/busy_button.h"
#include "widgets/message_bar.h"
#include "widgets/wrapped_choice.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using screens::SettingsScreen;
namespace ts = testing_support;

// Evaluates the condition again and again while events run, for up to ten seconds, so the
// condition must be harmless to repeat. On failure it returns from the enclosing function, so it
// belongs directly in a void test function and not in a helper that returns a value.
#define WAIT_FOR(condition) QTRY_VERIFY_WITH_TIMEOUT(condition, 10000)

namespace {

// One document holds the feature switches, follow-up presets, vital signs, opening time and days
// off, each under its own key. Pricing and the waiting-room display have documents of their own,
// which is why a failed read of this one locks several groups together.
const QString kConfig = QStringLiteral("clinic_settings/config");

} // namespace

// The settings page on a test clinic with the real services: who sees which group, what each group loads and
// saves, and that a group whose read failed writes nothing.
class SettingsScreenTest : public QObject {
    Q_OBJECT
    ts::RecordClinic m_clinic;
    // The administrator init() signs in, and the user page() falls back to. Signing in another
    // role does not change it: a test for that role has to pass the returned user to page().
    models::AppUser m_user;

    // Builds, shows and loads a page that the caller owns. An absent user means m_user, so a page
    // with nobody signed in cannot be made here; visibleGroups() constructs the screen itself for
    // that. Held in a local variable, the page is destroyed when the test function returns, before
    // cleanup() closes the clinic it works on.
    std::unique_ptr<SettingsScreen> page(bool lab = false, std::optional<models::AppUser> user = std::nullopt,
                                         std::function<void()> onFeaturesChanged = {})
    {
        auto screen = std::make_unique<SettingsScreen>(lab, user ? user : std::optional(m_user), *m_clinic.locale,
                                                       m_clinic.db, std::move(onFeaturesChanged));
        // A fixed size gives layouts, positions and grabbed pictures the same starting point in
        // each test; a test about small windows resizes the page afterwards.
        screen->resize(1000, 800);
        screen->show();
        // WAIT_FOR cannot be used here because its bare return does not fit a function returning a
        // pointer. A page that does not finish loading is therefore still handed back with a
        // warning, and the test fails at its own first expectation.
        if (!QTest::qWaitFor([&screen] { return !screen->isLoading(); }, 10000))
            qWarning() << "the settings page did not load";
        return screen;
    }
    // Reads the document anew on each call and waits for the answer, so it shows what was written
    // and not what the page holds. A test that must tell a missing document from an empty one asks
    // the snapshot's exists() instead.
    cloud::ValueMap stored(const QString& path) { return ts::waitFor(m_clinic.db.doc(path).get()).data(); }
    template <class T>
    T* find(SettingsScreen& s, const QString& name)
    {
        // Searches the whole tree below the page and gives null when no widget has that name and
        // type. Some tests rely on the null to prove that a control is absent; the others
        // dereference the result at once and need its group to be on the page.
        return s.findChild<T*>(name);
    }
    QString bar(QWidget* w)
    {
        // With no bar showing the text is empty, so a WAIT_FOR comparing it with a message simply
        // goes on polling until the bar appears.
        widgets::MessageBar* b = widgets::MessageBar::current(w);
        return b ? b->text() : QString();
    }
    void expandAll(SettingsScreen& s)
    {
        // Goes by groupIds(), so it opens just the groups this user is shown. Tests call it again
        // after a step that can rebuild groups, such as a flipped switch, an added row or a
        // reload, before looking controls up again.
        for (const QString& id : s.groupIds())
            s.group(id)->setExpanded(true);
    }

private slots:
    void init()
    {
        // The clinic comes first because the sign-in at the end needs it. The resets between them
        // clear what an earlier test left in the process, before any page can read it.
        m_clinic.open();
        services::ClinicConfigCache::clear();
        // Without this a card opened by an earlier test could come up open, and visibleGroups()
        // expects the starting state: general open, about closed.
        screens::SettingsGroupCard::forgetExpandedStates();
        // These switches are static, so a value published by one test's page would still hold in
        // the next. proceduresEnabled is not among them; theWindowFollowsARestore() puts that one
        // back itself.
        ClinicFeatures::receptionFullAccess = false;
        ClinicFeatures::quickProcedureEnabled = true;
        m_user = m_clinic.signIn(models::Roles::admin);
    }
    void cleanup()
    {
        // Qt Test runs cleanup() even when the test function returned early on a failed check, so
        // a simulated failure is lifted here and not only at the end of the test that set it.
        m_clinic.db.setSimulatedWriteFailure(std::nullopt);
        // Read failures are set per path. A path added to failedReadLocksItsGroups_data() belongs
        // in this list too, or a test that stops half way would leave its failure behind.
        for (const QString& path : {kConfig, QStringLiteral("clinic_settings/pricing"), QStringLiteral("clinic_settings/display")})
            m_clinic.db.setSimulatedReadFailure(path, std::nullopt);
        ClinicFeatures::receptionFullAccess = false;
        // The edition is process-wide, and aPageOfItsOwnLeavesTheColoursAlone() switches it to
        // dental.
        Vertical::setCurrent(AppVertical::medical);
        m_clinic.close();
    }

    void visibleGroups_data()
    {
        // An empty role stands for nobody signed in. The groups are compared as a list, so their
        // order on the page is tested along with their presence.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<bool>("lab");
        QTest::addColumn<QStringList>("groups");
        const QStringList all{"general", "messaging", "waiting-room-display", "follow-up-settings", "clinic",
                              "vital-signs", "pricing", "procedure-catalog", "permissions", "backup", "dictionary",
                              "forms", "about"};
        QStringList fullAccess = all;
        // Full access opens the whole page to the receptionist except the permissions group, which
        // stays with the owner.
        fullAccess.removeAll(QStringLiteral("permissions"));
        QTest::newRow("owner") << models::Roles::admin << false << false << all;
        QTest::newRow("receptionist")
            << models::Roles::receptionist << false << false
            << QStringList{"general", "messaging", "waiting-room-display", "follow-up-settings", "dictionary", "about"};
        QTest::newRow("receptionist with full access") << models::Roles::receptionist << true << false << fullAccess;
        QTest::newRow("doctor") << models::Roles::doctor << false << false << QStringList{"general", "dictionary", "about"};
        QTest::newRow("no user") << QString() << false << false << QStringList{"general", "dictionary", "about"};
        // The lab page leaves out even the dictionary, which a page with no user still shows.
        QTest::newRow("lab") << models::Roles::lab << false << true << QStringList{"general", "about"};
    }
    void visibleGroups()
    {
        QFETCH(QString, role);
        QFETCH(bool, fullAccess);
        QFETCH(bool, lab);
        QFETCH(QStringList, groups);
        // Written before the page exists, since the page takes receptionFullAccess from its load.
        // In the rows with false, the receptionist gets the short list.
        ts::waitFor(m_clinic.db.doc(kConfig).set({{QStringLiteral("receptionFullAccess"), fullAccess}}));
        std::optional<models::AppUser> user;
        if (!role.isEmpty())
            user = m_clinic.signIn(role);
        // Taken before the page is built, because the load itself publishes the switches and moves
        // the revision by one.
        const int revision = ClinicFeatures::revision();
        // Built directly because page() would put the administrator in place of an absent user.
        auto screen = std::make_unique<SettingsScreen>(lab, user, *m_clinic.locale, m_clinic.db);
        screen->show();
        WAIT_FOR(!screen->isLoading());
        QCOMPARE(screen->groupIds(), groups);
        // Holds only because init() made the cards forget which of them were open.
        QVERIFY(screen->group(QStringLiteral("general"))->isExpanded());
        QVERIFY(!screen->group(QStringLiteral("about"))->isExpanded());
        // The lab variant reads nothing of the clinic, so it publishes no switches.
        QCOMPARE(ClinicFeatures::revision(), lab ? revision : revision + 1);
    }

    // A failed read locks exactly its own groups; nothing is written until a retry reads them.
    void failedReadLocksItsGroups_data()
    {
        // "locked" names the Save buttons that depend on the failing document, "open" those that
        // must stay usable although another read failed.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("locked");
        QTest::addColumn<QStringList>("open");
        // Follow-up and vital signs live in the same document, so one failed read has to lock
        // both.
        QTest::newRow("configuration") << kConfig
                                       << QStringList{"settings-save-follow-up", "settings-save-vital-signs"}
                                       << QStringList{"settings-save-pricing", "settings-save-display"};
        QTest::newRow("pricing") << QStringLiteral("clinic_settings/pricing") << QStringList{"settings-save-pricing"}
                                 << QStringList{"settings-save-follow-up", "settings-save-display"};
        QTest::newRow("display") << QStringLiteral("clinic_settings/display") << QStringList{"settings-save-display"}
                                 << QStringList{"settings-save-follow-up", "settings-save-pricing"};
    }
    void failedReadLocksItsGroups()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, locked);
        QFETCH(QStringList, open);
        // A known price serves two checks: a locked Save that wrote the unread form would replace
        // 25000, and after the retry the field has to show it.
        ts::waitFor(m_clinic.db.doc(QStringLiteral("clinic_settings/pricing")).set({{QStringLiteral("visitPrice"), 25000}}));
        // Set before the page is built, so that its first load already runs into the failure.
        m_clinic.db.setSimulatedReadFailure(path, QStringLiteral("unavailable"));
        auto screen = page();
        expandAll(*screen);
        for (const QString& name : locked)
            QVERIFY2(!find<QPushButton>(*screen, name)->isEnabled(), qPrintable(name));
        for (const QString& name : open)
            QVERIFY2(find<QPushButton>(*screen, name)->isEnabled(), qPrintable(name));
        QVERIFY(find<QWidget>(*screen, QStringLiteral("settings-not-loaded")));
        // These two are switches without a Save button, so the only way to lock them is to disable
        // the boxes themselves.
        if (path == kConfig) {
            QVERIFY(!find<QCheckBox>(*screen, QStringLiteral("settings-registration-enabled"))->isEnabled());
            QVERIFY(!find<QCheckBox>(*screen, QStringLiteral("settings-reception-full-access"))->isEnabled());
        }
        // The locked Save writes nothing even when pressed through its slot.
        ts::waitFor(screen->_savePricing());
        // All three slots run in each row, including those of groups that are open and may write.
        // The checks below look only at the document whose read failed.
        ts::waitFor(screen->_saveFollowUpSettings());
        ts::waitFor(screen->_saveDisplay());
        // Lifted before reading back, because the test reads the same path through the same
        // database; the retry further down needs a working read as well.
        m_clinic.db.setSimulatedReadFailure(path, std::nullopt);
        // Nothing in this test created the document, so its mere existence would show that a
        // locked Save had written.
        if (path == kConfig)
            QVERIFY(!ts::waitFor(m_clinic.db.doc(kConfig).get()).exists());
        // The pricing document exists from the set-up, so here the value is compared and not the
        // existence.
        if (path.endsWith(QLatin1String("pricing")))
            QCOMPARE(stored(QStringLiteral("clinic_settings/pricing")).value(QStringLiteral("visitPrice")).toDouble(), 25000.0);
        if (path.endsWith(QLatin1String("display")))
            QVERIFY(!ts::waitFor(m_clinic.db.doc(QStringLiteral("clinic_settings/display")).get()).exists());

        find<QPushButton>(*screen, QStringLiteral("settings-retry"))->click();
        // Waits for each of the three reads by name, since one failed read must not leave the
        // others undone after a retry.
        WAIT_FOR(screen->isLoaded(SettingsScreen::Read::config) && screen->isLoaded(SettingsScreen::Read::pricing)
                 && screen->isLoaded(SettingsScreen::Read::display));
        // The reload fills the groups again, so they are opened once more before their controls
        // are looked up.
        expandAll(*screen);
        for (const QString& name : locked)
            QVERIFY2(find<QPushButton>(*screen, name)->isEnabled(), qPrintable(name));
        QVERIFY(!find<QWidget>(*screen, QStringLiteral("settings-not-loaded")));
        // An enabled button alone would not show that the form was filled. The stored price in the
        // field proves that the retry read it, so the next Save cannot write an empty form over
        // it.
        QCOMPARE(find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"))->text(), QStringLiteral("25000"));
    }

    // A flip shows at once; a failed write puts it back with the message. Procedures announce twice either way.
    void switchesFlipAndRevert()
    {
        // Counts calls of the page's onFeaturesChanged, which is a separate signal from
        // ClinicFeatures::revision(); the two counts differ below.
        int featureChanges = 0;
        auto screen = page(false, std::nullopt, [&featureChanges] { ++featureChanges; });
        expandAll(*screen);
        // The load has already published once, so the baseline is taken after it.
        const int revision = ClinicFeatures::revision();
        // While procedures are off the dependent switch does not exist at all, it is not merely
        // disabled. Turning them on creates it at once, before the write is confirmed.
        QVERIFY(!find<QWidget>(*screen, QStringLiteral("settings-quick-procedure-enabled")));
        find<QCheckBox>(*screen, QStringLiteral("settings-procedures-enabled"))->click();
        // Checked straight after the click, without waiting: the process-wide value changes first
        // and the write follows.
        QVERIFY(ClinicFeatures::proceduresEnabled);
        QVERIFY(find<QWidget>(*screen, QStringLiteral("settings-quick-procedure-enabled")));
        WAIT_FOR(stored(kConfig).value(QStringLiteral("proceduresEnabled")).toBool());
        // A flip that is saved moves the revision by two but calls the callback once.
        QCOMPARE(ClinicFeatures::revision(), revision + 2);
        QCOMPARE(featureChanges, 1);

        // Stays in force to the end of the test, because the registration switch below needs a
        // refused write too.
        m_clinic.db.setSimulatedWriteFailure(QStringLiteral("unavailable"));
        expandAll(*screen);
        find<QCheckBox>(*screen, QStringLiteral("settings-procedures-enabled"))->click();
        // By the time the message shows, the value is already back, so the checks after it need no
        // waiting of their own.
        WAIT_FOR(bar(screen.get()) == m_clinic.strings().serverUnreachable());
        // The click tried to turn procedures off; the refused write returned them to true.
        QVERIFY(ClinicFeatures::proceduresEnabled);
        // The refused flip adds two again, one for the change and one for the way back: 2 + 2 = 4.
        // The callback hears both, so its count goes from 1 to 3.
        QCOMPARE(ClinicFeatures::revision(), revision + 4);
        QCOMPARE(featureChanges, 3);
        expandAll(*screen);
        // Looked up again rather than kept from before the click, since the group may have been
        // rebuilt when the switch went back.
        QVERIFY(find<QCheckBox>(*screen, QStringLiteral("settings-procedures-enabled"))->isChecked());

        // The registration switch has no process-wide copy: only the screen reverts.
        find<QCheckBox>(*screen, QStringLiteral("settings-registration-enabled"))->click();
        // The box starts clear and the click ticks it, so seeing it clear again is the revert.
        WAIT_FOR(!find<QCheckBox>(*screen, QStringLiteral("settings-registration-enabled"))->isChecked());
        QCOMPARE(featureChanges, 3);
    }

    // Presets are read as runs of digits, normalised, and shown as saved.
    void followUpPresetsSave()
    {
        auto screen = page();
        expandAll(*screen);
        // The presets are saved together with the enabled flag, which is checked at the end of the
        // test.
        find<QCheckBox>(*screen, QStringLiteral("editable-follow-up-enabled"))->click();
        // Sorted, with the second 7 dropped and 400 left out as too large, this becomes 3, 7, 14.
        find<QLineEdit>(*screen, QStringLiteral("settings-follow-up-days"))->setText(QStringLiteral("14 7 3 7 400"));
        // 24 is kept and 25 is not, so the upper limit for months lies between them. The long run
        // fits no integer and is dropped without spoiling its neighbours.
        find<QLineEdit>(*screen, QStringLiteral("settings-follow-up-months"))
            ->setText(QStringLiteral("25, 99999999999999999999999, 24"));
        find<QPushButton>(*screen, QStringLiteral("settings-save-follow-up"))->click();
        // The field itself is rewritten after the save, so the page and the document show the same
        // presets.
        WAIT_FOR(find<QLineEdit>(*screen, QStringLiteral("settings-follow-up-days"))->text() == QStringLiteral("3, 7, 14"));
        QCOMPARE(find<QLineEdit>(*screen, QStringLiteral("settings-follow-up-months"))->text(), QStringLiteral("24"));
        const cloud::ValueMap followUp = stored(kConfig).value(QStringLiteral("followUp")).toMap();
        QCOMPARE(followUp.value(QStringLiteral("dayPresets")).toList(), (cloud::ValueList{3, 7, 14}));
        QVERIFY(followUp.value(QStringLiteral("enabled")).toBool());
    }

    // Leaving with a change not saved asks: staying keeps the page and the change, leaving without saving runs
    // on at once, saving writes and then leaves, and a refused save keeps the page. Nothing changed: no question.
    void leavingWithChangesAsks_data()
    {
        // Each row changes one group in its own way: a price, a list of presets, a ticked switch.
        // The dialog has to behave alike for all three.
        QTest::addColumn<QString>("group");
        QTest::newRow("pricing") << QStringLiteral("pricing");
        QTest::newRow("follow-up") << QStringLiteral("followUp");
        QTest::newRow("vital signs") << QStringLiteral("vitalSigns");
    }

    void leavingWithChangesAsks()
    {
        QFETCH(QString, group);
        using Leave = screens::LeaveSettingsDialog;
        auto screen = page();
        expandAll(*screen);
        // Counts how often the onward step ran, which tells a page that let go from one that kept
        // its visitor.
        int left = 0;
        const auto leave = [&left] { ++left; };
        // With nothing changed the step runs inside the call, so the count is already 1 on the
        // next line.
        screen->askBeforeLeaving(leave);
        QCOMPARE(left, 1);
        if (group == QLatin1String("pricing")) {
            find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"))->setText(QStringLiteral("15000"));
        } else if (group == QLatin1String("followUp")) {
            // Left unsorted on purpose: the save further down must store 5, 9.
            find<QLineEdit>(*screen, QStringLiteral("settings-follow-up-days"))->setText(QStringLiteral("9 5"));
        } else {
            find<QCheckBox>(*screen, QStringLiteral("settings-vital-signs-enabled"))->click();
            // Ticking the switch brings the cards in; waiting for them lets the group settle
            // before its changes are counted.
            WAIT_FOR(screen->findChild<screens::VitalSignSettingsCard*>());
        }
        // Exactly one: a group the test did not touch must not count as changed merely because it
        // was loaded or opened.
        QCOMPARE(screen->unsavedGroups().size(), 1);

        // The answer is registered before the question is put, because the dialog is answered
        // while askBeforeLeaving() runs and the count is read right after it.
        ts::onNextDialog<Leave>([](Leave* d) { d->stayButton()->click(); });
        screen->askBeforeLeaving(leave);
        QCOMPARE(left, 1);
        // Discarding runs the step at once but does not reset the form. The change is still there,
        // which is why the next call asks again.
        ts::onNextDialog<Leave>([](Leave* d) { d->discardButton()->click(); });
        screen->askBeforeLeaving(leave);
        QCOMPARE(left, 2);
        ts::onNextDialog<Leave>([](Leave* d) { d->saveButton()->click(); });
        screen->askBeforeLeaving(leave);
        // Here the step waits for the write, so it is polled and not compared at once.
        WAIT_FOR(left == 3);
        QVERIFY(screen->unsavedGroups().isEmpty());
        // Leaving is not enough; each row also reads back its own document, so a save that only
        // cleared the changed mark would fail here.
        if (group == QLatin1String("pricing"))
            QCOMPARE(stored(QStringLiteral("clinic_settings/pricing")).value(QStringLiteral("visitPrice")).toDouble(),
                15000.0);
        else if (group == QLatin1String("followUp"))
            QCOMPARE(stored(kConfig).value(QStringLiteral("followUp")).toMap().value(QStringLiteral("dayPresets")).toList(),
                (cloud::ValueList { 5, 9 }));
        else
            QVERIFY(stored(kConfig).value(QStringLiteral("vitalSigns")).toMap().value(QStringLiteral("enabled")).toBool());

        // The same ending for each row: a price that is no number makes the save fail. The step
        // must not run, so the count stays at 3, and pricing alone remains unsaved since the
        // earlier change was stored.
        find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"))->setText(QStringLiteral("abc"));
        ts::onNextDialog<Leave>([](Leave* d) { d->saveButton()->click(); });
        screen->askBeforeLeaving(leave);
        WAIT_FOR(bar(screen.get()) == m_clinic.strings().numberNotValid(m_clinic.strings().visitPrice()));
        QCOMPARE(left, 3);
        QCOMPARE(screen->unsavedGroups(), QList { SettingsScreen::SavedGroup::pricing });
    }

    void followUpValues_data()
    {
        // This is the reading step only. Order and repeats survive it, as 7, 3, 3, 14 shows;
        // sorting and dropping repeats belong to the save tested in followUpPresetsSave().
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("values");
        QTest::newRow("separators") << "7, 3;3  14" << QList<int>{7, 3, 3, 14};
        QTest::newRow("leading zeros") << "007" << QList<int>{7};
        QTest::newRow("only separators") << " ,; " << QList<int>{};
        // A run too long for an integer is left out rather than cut to the largest value, and the
        // 5 after it still counts.
        QTest::newRow("too long for a number") << "123456789012345678901234567890 5" << QList<int>{5};
        // The value decides and not the number of digits: leading zeros do not make a run too
        // long.
        QTest::newRow("zeros before a long run") << "0000000000000000012" << QList<int>{12};
    }
    void followUpValues()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, values);
        // A static function, so the parsing is tested without building a page.
        QCOMPARE(SettingsScreen::_followUpValues(text), values);
    }

    void daysOffSubtitle()
    {
        const l10n::AppStrings& s = m_clinic.strings();
        // Days are numbered 1 for Monday, 5 for Friday and 6 for Saturday, but named in a week
        // that begins on Saturday. So {1, 6} reads Sat before Mon, against the stored order.
        QCOMPARE(SettingsScreen::_daysOffText(s, {1, 6}), QStringLiteral("Sat، Mon"));
        QCOMPARE(SettingsScreen::_daysOffText(s, {5, 6}), QStringLiteral("Sat، Fri"));
        // No days off gives an empty text, not a lone separator.
        QCOMPARE(SettingsScreen::_daysOffText(s, {}), QString());
    }

    // Each palette of the list carries a name of its own, in every language.
    void paletteNamesAreDistinct_data()
    {
        QTest::addColumn<QString>("language");
        for (const char* code : {"en", "ar", "ckb", "ku"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void paletteNamesAreDistinct()
    {
        QFETCH(QString, language);
        // Set before the page is built, so its labels are made in this language.
        m_clinic.locale->setLocale(language);
        auto screen = page();
        QStringList names;
        for (const QLabel* name : screen->findChildren<QLabel*>(QStringLiteral("paletteName")))
            names << name->text();
        // Put back before the comparisons, since a failing one returns from the function and would
        // leave the next test in this language.
        m_clinic.locale->setLocale(QStringLiteral("en"));
        // The first count shows that each palette has a label. The second, after equal names are
        // merged, shows that no two share one: a single repeated name would make it one short.
        QCOMPARE(names.size(), theme::AppPalette::all().size());
        names.removeDuplicates();
        QCOMPARE(names.size(), theme::AppPalette::all().size());
    }

    // A page with no window around it (no palette of its window to follow) shows the edition's own palette as
    // the chosen one, yet leaves the colours the rest of the application draws with as they were, open or closed:
    // a dental page that filled them made every screen built after it draw in the dental palette.
    void aPageOfItsOwnLeavesTheColoursAlone()
    {
        // A palette saved earlier would take the place of the edition's own, and the check mark
        // tested below would sit on another tile.
        platform::PreferenceStore::instance().remove(QString::fromLatin1(theme::PaletteProvider::kPreferenceKey));
        const theme::AppPalette& emerald = theme::paletteById(QStringLiteral("emerald"));
        // The colours in use are emerald while the edition is dental. The two must differ,
        // otherwise a page that applied its own palette would leave no trace.
        AppColors::apply(emerald.colors);
        Vertical::setCurrent(AppVertical::dental);
        // Copies the colour values, so the list taken before the page is a snapshot that a later
        // change of AppColors cannot alter.
        const auto colours = [] {
            return QList<QRgb> { AppColors::primary.rgba(), AppColors::surface.rgba(),
                AppColors::sidebarBackground.rgba(), AppColors::sidebarInactiveItem.rgba() };
        };
        const QList<QRgb> before = colours();
        {
            // The inner block destroys the page at its end, so the comparison after it covers what
            // closing the page does to the colours.
            auto screen = page();
            expandAll(*screen);
            auto* dental = find<QWidget>(*screen, QStringLiteral("settings-palette-dental"));
            QVERIFY(dental);
            // The check mark label exists inside the tile of the chosen palette, so finding it
            // there shows which one the page regards as chosen.
            QVERIFY(dental->findChild<QLabel*>(QStringLiteral("paletteCheck")));
            QCOMPARE(colours(), before);
        }
        QCOMPARE(colours(), before);
    }

    // The opening time is stored with two digits in each part; a stored text that is no time opens at nine.
    void openingTime()
    {
        // One digit in each part: the page has to read this as 09:05, though it writes two digits
        // itself.
        ts::waitFor(m_clinic.db.doc(kConfig).set({{QStringLiteral("openingTime"), QStringLiteral("9:5")}}));
        auto screen = page();
        expandAll(*screen);
        QTime offered;
        // Stands in for the time dialog. It records the time the page offers as the starting point
        // and answers with another one, so reading and writing are tested by a single click.
        screen->pickTime = [&offered](QTime initial) -> std::optional<QTime> {
            offered = initial;
            return QTime(8, 5);
        };
        find<QToolButton>(*screen, QStringLiteral("settings-opening-time"))->click();
        QCOMPARE(offered, QTime(9, 5));
        // 8:05 is stored as 08:05, with both parts padded.
        WAIT_FOR(stored(kConfig).value(QStringLiteral("openingTime")).toString() == QStringLiteral("08:05"));
    }

    void consultationMinutes_data()
    {
        QTest::addColumn<QString>("text");
        // An empty optional means the text is refused. The accepted range is 5 to 30 with both
        // ends included, and a refused value is not moved to the nearest end.
        QTest::addColumn<std::optional<int>>("minutes");
        QTest::newRow("lowest") << "5" << std::optional<int>(5);
        QTest::newRow("highest") << " 30 " << std::optional<int>(30);
        QTest::newRow("below") << "4" << std::optional<int>();
        QTest::newRow("above") << "31" << std::optional<int>();
        // 7.5 lies inside the range but is not a whole number of minutes, so it is refused and not
        // rounded.
        QTest::newRow("fraction") << "7.5" << std::optional<int>();
        QTest::newRow("empty") << "" << std::optional<int>();
        QTest::newRow("arabic-indic") << QStringLiteral("١٥") << std::optional<int>(15);
    }
    void consultationMinutes()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<int>, minutes);
        QCOMPARE(screens::DoctorTimeSettingsDialog::validMinutes(text), minutes);
    }

    // Days off are chosen Saturday first and stored ascending; the page reloads and shows them.
    void daysOffDialogSavesAndReloads()
    {
        auto screen = page();
        expandAll(*screen);
        // Taken after the first load, so that a rise by one is the reload the dialog's save sets
        // off.
        const int loads = screen->loadsStarted();
        find<QToolButton>(*screen, QStringLiteral("settings-days-off"))->click();
        // The click returns with the dialog open, so the test goes on to use it directly instead
        // of registering an answer beforehand.
        WAIT_FOR(screen->findChild<screens::DayOffSettingsDialog*>());
        auto* dialog = screen->findChild<screens::DayOffSettingsDialog*>();
        QCOMPARE(dialog->chips().first()->objectName(), QStringLiteral("weekday-6"));
        // Saturday (6) is clicked before Friday (5), so the stored 5, 6 shows that the order comes
        // from sorting and not from the clicks.
        dialog->findChild<QPushButton*>(QStringLiteral("weekday-6"))->click();
        dialog->findChild<QPushButton*>(QStringLiteral("weekday-5"))->click();
        dialog->saveButton()->click();
        // Both conditions are needed: a reload has begun, and the dialog is gone from the tree, so
        // later searches meet only the page.
        WAIT_FOR(screen->loadsStarted() == loads + 1 && !screen->findChild<screens::DayOffSettingsDialog*>());
        QCOMPARE(stored(kConfig).value(QStringLiteral("weeklyOffDays")).toList(), (cloud::ValueList{5, 6}));
        // A load that has started is not yet a load that is done; the tile is read only after the
        // configuration has arrived.
        WAIT_FOR(screen->isLoaded(SettingsScreen::Read::config));
        expandAll(*screen);
        // The subtitle label is waited for first because the next line dereferences it without a
        // null check.
        WAIT_FOR(find<QToolButton>(*screen, QStringLiteral("settings-days-off"))
                     ->findChild<QLabel*>(QStringLiteral("tileSubtitle")));
        // The same two days in display order: stored as 5, 6 and shown with Saturday first.
        QCOMPARE(find<QToolButton>(*screen, QStringLiteral("settings-days-off"))
                     ->findChild<QLabel*>(QStringLiteral("tileSubtitle"))->text(),
                 QStringLiteral("Sat، Fri"));
    }

    // Pricing saves what was typed, with the defaults for empty fields; a currency change after money was
    // recorded is refused with the generic message and stores nothing.
    void pricingSaveAndCurrencyRefusal()
    {
        auto screen = page();
        expandAll(*screen);
        find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"))->setText(QStringLiteral("15000"));
        find<QLineEdit>(*screen, QStringLiteral("settings-currency"))->setText(QString());
        // A field holding only a space counts as empty and takes the default, just as the cleared
        // currency does.
        find<QLineEdit>(*screen, QStringLiteral("settings-revisit-free-days"))->setText(QStringLiteral(" "));
        find<QPushButton>(*screen, QStringLiteral("settings-save-pricing"))->click();
        WAIT_FOR(stored(QStringLiteral("clinic_settings/pricing")).value(QStringLiteral("visitPrice")).toDouble() == 15000.0);
        // Kept whole, as the picture that the refused saves below must leave unchanged.
        const cloud::ValueMap pricing = stored(QStringLiteral("clinic_settings/pricing"));
        // IQD and 14 are the values stored for the two fields left empty.
        QCOMPARE(pricing.value(QStringLiteral("currency")).toString(), QStringLiteral("IQD"));
        QCOMPARE(pricing.value(QStringLiteral("revisitFreeDays")).toInteger(), 14);

        // What was typed and is no number the field takes is refused, naming the field; nothing is stored.
        const l10n::AppStrings& s = m_clinic.strings();
        const QString bound = utils::formatMoneyAmount(utils::kLargestExactAmount);
        // Each entry holds a field, a text and the message it must bring. The messages differ by
        // cause: "abc" is no number, the long run is a number beyond the limit, and 12,5 is a
        // number but not a whole one. "inf" is listed because a plain conversion to a
        // floating-point value would take it.
        const QList<std::tuple<const char*, QString, QString>> refused {
            { "settings-visit-price", QStringLiteral("abc"), s.numberNotValid(s.visitPrice()) },
            { "settings-visit-price", QStringLiteral("inf"), s.numberNotValid(s.visitPrice()) },
            { "settings-visit-price", QStringLiteral("99999999999999999999999"),
                s.numberOutOfRange(s.visitPrice(), "0", bound) },
            { "settings-revisit-free-days", QStringLiteral("abc"), s.numberNotValid(s.revisitFreeDays()) },
            { "settings-revisit-free-days", QStringLiteral("12,5"), s.numberNotWhole(s.revisitFreeDays()) }
        };
        for (const auto& [field, text, message] : refused) {
            // The first two entries expect the same message, so a bar left from the one before
            // would satisfy the wait without a new refusal.
            widgets::MessageBar::clear(screen.get());
            find<QLineEdit>(*screen, QLatin1String(field))->setText(text);
            find<QPushButton>(*screen, QStringLiteral("settings-save-pricing"))->click();
            WAIT_FOR(bar(screen.get()) == message);
            // Emptied again, so that the next entry is refused for its own field and not for this
            // one.
            find<QLineEdit>(*screen, QLatin1String(field))->setText(QString());
        }
        // The whole document is compared, so a refused field must not let the others through
        // either.
        QCOMPARE(stored(QStringLiteral("clinic_settings/pricing")), pricing);

        // One payment is enough to count as recorded money, and from then on the currency may no
        // longer change.
        ts::waitFor(m_clinic.db.doc(QStringLiteral("payments/p1")).set({{QStringLiteral("amount"), 1}}));
        WAIT_FOR(find<QPushButton>(*screen, QStringLiteral("settings-save-pricing"))->isEnabled());
        // Differs from the stored IQD, so this save is a change of currency.
        find<QLineEdit>(*screen, QStringLiteral("settings-currency"))->setText(QStringLiteral("usd "));
        // Changed together with the currency: if the price were stored while the currency was
        // refused, 20000 would show up below.
        find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"))->setText(QStringLiteral("20000"));
        find<QPushButton>(*screen, QStringLiteral("settings-save-pricing"))->click();
        WAIT_FOR(bar(screen.get()) == m_clinic.strings().somethingWentWrong());
        QCOMPARE(stored(QStringLiteral("clinic_settings/pricing")).value(QStringLiteral("visitPrice")).toDouble(), 15000.0);
        // A refused save leaves the text as typed, down to the space at its end, so nothing has to
        // be entered again.
        QCOMPARE(find<QLineEdit>(*screen, QStringLiteral("settings-currency"))->text(), QStringLiteral("usd "));
    }

    // A stored price beyond any integer shows as stored, never wrapped; Arabic-Indic digits save as typed.
    void pricingShowsWhatIsStored()
    {
        ts::waitFor(
            m_clinic.db.doc(QStringLiteral("clinic_settings/pricing")).set({ { QStringLiteral("visitPrice"), 1e23 } }));
        // Called between writing the document and building the page, so that nothing the service
        // holds for the whole process can stand in for the price just stored.
        services::PricingService::resetProcessState();
        auto screen = page();
        expandAll(*screen);
        // 1e23 is far above the largest 64-bit integer, so going through one would spoil it. The
        // nearest double is also slightly below 1e23, so the field must show the short form of the
        // number, a 1 with 23 zeros, and not the exact digits of that double.
        QCOMPARE(find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"))->text(),
            QStringLiteral("100000000000000000000000"));
        // The same digits as 12000, written in Arabic-Indic; the stored value is the plain number.
        find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"))->setText(QStringLiteral("١٢٠٠٠"));
        find<QPushButton>(*screen, QStringLiteral("settings-save-pricing"))->click();
        WAIT_FOR(stored(QStringLiteral("clinic_settings/pricing")).value(QStringLiteral("visitPrice")).toDouble()
            == 12000.0);
    }

    // The front desk keeps its display messages: trimmed, blank rows dropped but left on screen.
    void receptionistSavesTheDisplay()
    {
        // The returned user is handed to page(), since signing in alone would still give the
        // administrator's page.
        const models::AppUser receptionist = m_clinic.signIn(models::Roles::receptionist);
        auto screen = page(false, receptionist);
        expandAll(*screen);
        for (int i = 0; i < 2; ++i) {
            find<QPushButton>(*screen, QStringLiteral("settings-add-display-message"))->click();
            // Lets the new row take its place before the button is looked up again for the next
            // click.
            QApplication::processEvents();
        }
        expandAll(*screen);
        const QList<QLineEdit*> titles = screen->findChildren<QLineEdit*>(QStringLiteral("display-message-title"));
        QCOMPARE(titles.size(), 2);
        // The first title must lose its spaces; the second is nothing but spaces and must not be
        // stored.
        titles.at(0)->setText(QStringLiteral("  Welcome  "));
        titles.at(1)->setText(QStringLiteral("   "));
        // The name mode is chosen but not yet written; it goes into the same document with the
        // messages at the next Save.
        find<QPushButton>(*screen, QStringLiteral("settings-name-mode-short"))->click();
        find<QPushButton>(*screen, QStringLiteral("settings-save-display"))->click();
        // The document does not exist before this save, so its appearance marks the end of the
        // write.
        WAIT_FOR(ts::waitFor(m_clinic.db.doc(QStringLiteral("clinic_settings/display")).get()).exists());
        const cloud::ValueMap display = stored(QStringLiteral("clinic_settings/display"));
        const cloud::ValueList messages = display.value(QStringLiteral("messages")).toList();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Welcome"));
        QCOMPARE(display.value(QStringLiteral("nameMode")).toString(), QStringLiteral("short"));
        // Dropping the blank row concerns the document only: two rows stay on the page while one
        // is stored.
        QCOMPARE(screen->findChildren<QLineEdit*>(QStringLiteral("display-message-title")).size(), 2);
    }

    // A re-read that finds what the page shows (a follow's first answer, a write of other settings) leaves each
    // message editor on the row it edits, a blank one too: what she types after it is saved.
    void aQuietReReadKeepsTheMessageEditorsRows()
    {
        auto screen = page();
        expandAll(*screen);
        // Searches anew on each call, because a save or a re-read may replace the editors and a
        // kept pointer would then be stale.
        const auto titles = [&screen] {
            return screen->findChildren<QLineEdit*>(QStringLiteral("display-message-title"));
        };
        // The stored titles in stored order, so a text saved into the wrong row shows up as well
        // as a missing one.
        const auto messageTitles = [this] {
            QStringList shown;
            for (const cloud::Value& message : stored(QStringLiteral("clinic_settings/display"))
                                                   .value(QStringLiteral("messages"))
                                                   .toList())
                shown << message.toMap().value(QStringLiteral("title")).toString();
            return shown;
        };
        find<QPushButton>(*screen, QStringLiteral("settings-add-display-message"))->click();
        expandAll(*screen);
        titles().at(0)->setText(QStringLiteral("Welcome"));
        find<QPushButton>(*screen, QStringLiteral("settings-save-display"))->click();
        WAIT_FOR(messageTitles() == QStringList { QStringLiteral("Welcome") });
        // This second row is blank and not saved, so the page shows two rows while the document
        // holds one message. That is the case a re-read could easily destroy.
        find<QPushButton>(*screen, QStringLiteral("settings-add-display-message"))->click();
        expandAll(*screen);
        QCOMPARE(titles().size(), 2);

        const int loads = screen->loadsStarted();
        // Calls the re-read directly and waits for it, instead of relying on some other write to
        // set it off.
        ts::waitFor(screen->_load(true));
        // Shows that a load really took place; otherwise unchanged rows would prove nothing.
        QCOMPARE(screen->loadsStarted(), loads + 1);
        QCOMPARE(titles().size(), 2);
        // Typing after the re-read tests the tie between editor and row. An editor that had lost
        // its row would still show the text, but the save would miss it.
        titles().at(0)->setText(QStringLiteral("Welcome all"));
        titles().at(1)->setText(QStringLiteral("Closed on Friday"));
        find<QPushButton>(*screen, QStringLiteral("settings-save-display"))->click();
        WAIT_FOR(messageTitles() == (QStringList { QStringLiteral("Welcome all"), QStringLiteral("Closed on Friday") }));
    }

    // A wording is kept when its field loses the focus, and when its editor goes while it still has it.
    void messageEditorsSaveOnFocusLossAndDispose()
    {
        // Declared before the host so that it is destroyed after it: an editor can still save
        // while it is being destroyed and needs the provider then.
        l10n::MessageSettingsProvider messages;
        QWidget host;
        auto* first = new screens::MessageTemplateEditor(messages, QStringLiteral("turn"), QStringLiteral("en"),
                                                         QStringLiteral("English"), QStringLiteral("Reset"), &host);
        // Exists only to take the focus away from the first editor.
        auto* other = new QLineEdit(&host);
        host.show();
        // Focus changes reach a widget only in the active window; without this wait the save on
        // focus loss might never be set off.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        first->field()->setFocus();
        first->field()->setPlainText(QStringLiteral("Your turn, {name}"));
        QVERIFY(!messages.isEdited(QStringLiteral("turn"), QStringLiteral("en"))); // typing alone saves nothing
        other->setFocus();
        QVERIFY(messages.isEdited(QStringLiteral("turn"), QStringLiteral("en")));
        // Asks whether the button is shown within its editor, not whether it is on the screen, so
        // the result does not depend on other windows.
        QVERIFY(first->resetButton()->isVisibleTo(first));

        auto* second = new screens::MessageTemplateEditor(messages, QStringLiteral("queued"), QStringLiteral("en"),
                                                          QStringLiteral("English"), QStringLiteral("Reset"), &host);
        // A child added to a parent that is already showing stays hidden until it is shown, and a
        // hidden field cannot take the focus.
        second->show();
        second->field()->setFocus();
        second->field()->setPlainText(QStringLiteral("Queued, {name}"));
        // Deleted while its field still has the focus, so the wording has to be kept by the
        // editor's own end and not by a click elsewhere.
        delete second;
        QCOMPARE(messages.templateFor(QStringLiteral("queued"), QStringLiteral("en")), QStringLiteral("Queued, {name}"));

        // Reset takes the wording back to its default, so the provider no longer counts it as
        // edited.
        first->resetButton()->click();
        QVERIFY(!messages.isEdited(QStringLiteral("turn"), QStringLiteral("en")));
        // Does for the second wording what the button did for the first, so the test leaves no
        // edited wording behind.
        messages.resetTemplate(QStringLiteral("queued"), QStringLiteral("en"));
    }

    void vitalBounds_data()
    {
        QTest::addColumn<QString>("text");
        // The two columns are the same text read in two places: a card that already has a bound,
        // and the add dialog that has none yet.
        QTest::addColumn<std::optional<double>>("card");
        QTest::addColumn<std::optional<double>>("dialog");
        QTest::newRow("decimal comma") << "36,5" << std::optional<double>(36.5) << std::optional<double>(36.5);
        QTest::newRow("arabic-indic") << QStringLiteral("٣٦٫٥") << std::optional<double>(36.5)
                                      << std::optional<double>(36.5);
        QTest::newRow("point") << " 120.5 " << std::optional<double>(120.5) << std::optional<double>(120.5);
        // The one row where the two differ. The card keeps its 90 because a slip must not wipe a
        // bound that was there; the dialog has nothing to keep and gives none.
        QTest::newRow("letters keep the bound") << "abc" << std::optional<double>(90) << std::optional<double>();
        // Blank is a deliberate removal, so the card gives up its 90 here, unlike with letters.
        QTest::newRow("empty clears") << "  " << std::optional<double>() << std::optional<double>();
        QTest::newRow("negative") << "-4" << std::optional<double>(-4) << std::optional<double>(-4);
    }
    void vitalBounds()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<double>, card);
        QFETCH(std::optional<double>, dialog);
        // The 90.0 is the bound the card held before the text was typed.
        QCOMPARE(screens::VitalSignSettingsCard::cardBound(text, 90.0), card);
        QCOMPARE(screens::AddVitalSignDialog::dialogBound(text), dialog);
    }

    // An inverted range is refused in the add dialog and again at Save, where nothing is written.
    void invertedRangesAreRefusedTwice()
    {
        // Used without being shown: submit() does the work of the button, and result() stays empty
        // until the input is accepted.
        screens::AddVitalSignDialog dialog(m_clinic.strings(), {});
        dialog.nameField()->setText(QStringLiteral("Glucose"));
        dialog.minimumField()->setText(QStringLiteral("120"));
        dialog.maximumField()->setText(QStringLiteral("90"));
        dialog.submit();
        QVERIFY(!dialog.result());
        QCOMPARE(dialog.errorLabel()->text(), m_clinic.strings().normalRangeInvalid());
        // Only the maximum is changed. The same dialog then accepts 120 to 140, so an earlier
        // refusal does not stick.
        dialog.maximumField()->setText(QStringLiteral("140"));
        dialog.submit();
        QVERIFY(dialog.result() && dialog.result()->id.startsWith(QStringLiteral("custom_")));

        auto screen = page();
        expandAll(*screen);
        find<QCheckBox>(*screen, QStringLiteral("settings-vital-signs-enabled"))->click();
        // The cards exist only once vital signs are switched on.
        WAIT_FOR(screen->findChild<screens::VitalSignSettingsCard*>());
        auto* card = screen->findChild<screens::VitalSignSettingsCard*>();
        card->minimumField()->setText(QStringLiteral("120"));
        card->maximumField()->setText(QStringLiteral("90"));
        // Waiting for the slot itself means the message is already there on the next line, so it
        // is compared without polling.
        ts::waitFor(screen->_saveVitalSigns());
        QCOMPARE(bar(screen.get()), m_clinic.strings().normalRangeInvalid());
        // The key is absent altogether: neither the refused save nor the tick on the switch wrote
        // it. Unlike the procedures switch, this one is stored only by its Save button.
        QVERIFY(!stored(kConfig).contains(QStringLiteral("vitalSigns")));
        card->maximumField()->setText(QStringLiteral("140"));
        ts::waitFor(screen->_saveVitalSigns());
        QVERIFY(stored(kConfig).value(QStringLiteral("vitalSigns")).toMap().value(QStringLiteral("enabled")).toBool());
        // A save that goes through also publishes to the process-wide settings, so other screens
        // need no reload of their own.
        QVERIFY(ClinicFeatures::vitalSigns().enabled);
    }

    // Ticking the switch adds the lists below Save, which stays where it was; removing a sign or a condition
    // asks first and keeps it when the person says no; a Save that went through says so on the button.
    void vitalSignsKeepSaveInPlaceAndAskBeforeRemoving()
    {
        auto screen = page();
        expandAll(*screen);
        const auto saveButton = [&] { return find<QPushButton>(*screen, QStringLiteral("settings-save-vital-signs")); };
        // Settles the layout before measuring, since a position read while rows are still being
        // laid out would be meaningless. It is given in the page's own coordinates.
        const auto saveAt = [&] {
            testing_support::settle(screen.get());
            return saveButton()->mapTo(screen.get(), QPoint());
        };
        const QPoint before = saveAt();
        find<QCheckBox>(*screen, QStringLiteral("settings-vital-signs-enabled"))->click();
        WAIT_FOR(screen->findChild<screens::VitalSignSettingsCard*>());
        QCOMPARE(saveAt(), before);

        QStringList asked;
        bool answer = false;
        // Stands in for the question dialog. The answer is captured by reference, so the loop
        // below can change it without installing the function again.
        screen->askToRemoveVital = [&](const QString& label) {
            asked << label;
            return answer;
        };
        const auto signs = [&] { return screen->findChildren<screens::VitalSignSettingsCard*>().size(); };
        const auto conditions = [&] { return screen->findChildren<QToolButton*>(QStringLiteral("vital-checklist-remove")).size(); };
        const qsizetype signCount = signs();
        const qsizetype conditionCount = conditions();
        // Without at least one of each, the searches in the loop would give null and be
        // dereferenced.
        QVERIFY(signCount > 0 && conditionCount > 0);
        // No comes first, while everything is still there; yes then takes away one sign and one
        // condition.
        for (bool yes : {false, true}) {
            answer = yes;
            screen->findChild<screens::VitalSignSettingsCard*>()->findChild<QToolButton*>(QStringLiteral("vital-sign-remove"))->click();
            screen->findChild<QToolButton*>(QStringLiteral("vital-checklist-remove"))->click();
            // In the pass answered with no, the wait on the next line is met at once, so a removal
            // that comes late needs this chance to show itself.
            testing_support::settle(screen.get());
            WAIT_FOR(signs() == signCount - (yes ? 1 : 0) && conditions() == conditionCount - (yes ? 1 : 0));
        }
        // Two questions, for a sign and for a condition, in each of two passes.
        QCOMPARE(asked.size(), 4);
        // The question names the sign by its label. The published definitions still begin with
        // that sign, because a removal on the page is not published before Save.
        QCOMPARE(asked.at(0), models::vitalSignLabel(m_clinic.strings(), ClinicFeatures::vitalSigns().definitions.first()));

        saveButton()->click();
        WAIT_FOR(saveButton()->text() == m_clinic.strings().wsSaved());
        const cloud::ValueMap saved = stored(kConfig).value(QStringLiteral("vitalSigns")).toMap();
        QVERIFY(saved.value(QStringLiteral("enabled")).toBool());
        // Of the two attempts to remove a sign only the confirmed one counts, so exactly one is
        // missing.
        QCOMPARE(saved.value(QStringLiteral("definitions")).toList().size(), signCount - 1);
    }

    // The backup tile writes the file where saved files go and reports it.
    void backupTileReports()
    {
        QTemporaryDir folder;
        services::ShareDesktop desktop;
        // Sends the file into a folder of the test's own, which is empty, so counting its files
        // counts what this backup wrote.
        desktop.downloadsFolder = [&folder] { return folder.path(); };
        auto screen = page();
        // Set after the page is loaded and before the backup starts, because the page would
        // otherwise use its ordinary folders.
        screen->setShareService(services::ShareService(nullptr, desktop));
        ts::waitFor(screen->_saveBackup());
        QVERIFY(!screen->isBackupRunning());
        // Exactly one file: no second copy and no partial file left beside it.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        auto* report = screen->findChild<QDialog*>(QStringLiteral("backupReportDialog"));
        QVERIFY(report);
        // The path told to the person must be the place the file really went to.
        QVERIFY(report->findChild<QLabel*>(QStringLiteral("backupPath"))->text().startsWith(folder.path()));
    }

    // Without a Downloads folder a backup goes where the person says, never into the temporary folder (which
    // lies in the data folder a person removes to start afresh); cancelling writes nothing. The same holds for
    // the clinic's own backup a restore makes before it adds to the clinic.
    void backupWithoutDownloadsAsksWhere_data()
    {
        // "restore" chooses which of the two ways to a backup is tested, "picked" whether the
        // person names a folder or cancels.
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("picked");
        QTest::newRow("save, a folder picked") << false << true;
        QTest::newRow("save, cancelled") << false << false;
        QTest::newRow("restore, a folder picked") << true << true;
        QTest::newRow("restore, cancelled") << true << false;
    }

    void backupWithoutDownloadsAsksWhere()
    {
        QFETCH(bool, restore);
        QFETCH(bool, picked);
        QTemporaryDir chosen;
        QTemporaryDir temporary;
        // The file to restore from gets a folder of its own, so that the other two hold nothing
        // but what the step under test writes.
        QTemporaryDir source;
        QString backupFile;
        if (restore) {
            ts::waitFor(m_clinic.db.doc(QStringLiteral("patients/p1")).set({ { QStringLiteral("fullName"), QStringLiteral("Sara") } }));
            backupFile = ts::waitFor(services::BackupService(m_clinic.db).exportTo(source.path())).path;
        }
        services::ShareDesktop desktop;
        // Names a folder inside "chosen" that is never created, which is how a missing Downloads
        // folder looks to the page.
        desktop.downloadsFolder = [&chosen] { return chosen.filePath(QStringLiteral("Downloads")); };
        desktop.temporaryFolder = [&temporary] { return temporary.path(); };
        auto screen = page();
        screen->setShareService(services::ShareService(nullptr, desktop));
        int asked = 0;
        // Replaces the folder dialog and counts how often it is asked for; nothing returned means
        // the person cancelled.
        screen->pickBackupFolder = [&](QWidget*) -> std::optional<QString> {
            ++asked;
            return picked ? std::optional<QString>(chosen.path()) : std::nullopt;
        };
        QString written;
        if (restore) {
            screen->_openRestore();
            screens::RestoreDialog* dialog = screen->restoreDialog();
            QVERIFY(dialog);
            ts::waitFor(dialog->chooseFile(backupFile));
            QVERIFY(dialog->hasPreview());
            // Reading the file and showing its preview writes nothing, so no folder is asked for
            // yet.
            QCOMPARE(asked, 0);
            // A way has to be chosen before the restore can run; this one adds to a clinic that
            // has data, which calls for a safety backup first.
            dialog->addMissingButton()->click();
            ts::waitFor(dialog->_restore());
            QVERIFY(!dialog->isBusy());
            // Cancelling the folder ends the restore before it begins: the dialog is idle again
            // and has no result to show.
            QCOMPARE(dialog->hasResult(), picked);
            // On a cancelled restore the progress document must not exist, which shows that no
            // step of writing to the clinic had started.
            if (picked)
                written = dialog->findChild<QLabel*>(QStringLiteral("restoreSafetyPath"))->text();
            else
                QVERIFY(!ts::waitFor(m_clinic.db.doc(services::RestoreService::progressPath()).get()).exists());
        } else {
            ts::waitFor(screen->_saveBackup());
            QVERIFY(!screen->isBackupRunning());
            auto* report = screen->findChild<QDialog*>(QStringLiteral("backupReportDialog"));
            // A report appears exactly when a file was written, so cancelling brings none.
            QCOMPARE(report != nullptr, picked);
            if (report)
                written = report->findChild<QLabel*>(QStringLiteral("backupPath"))->text();
        }
        // Once in each row: neither skipped nor repeated after a cancel.
        QCOMPARE(asked, 1);
        QVERIFY(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        if (!picked) {
            // Directories are listed as well as files, so even creating the missing Downloads
            // folder would be noticed.
            QVERIFY(QDir(chosen.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
            return;
        }
        // The slash at the end keeps a neighbouring folder whose name merely begins the same way
        // from passing.
        QVERIFY2(written.startsWith(chosen.path() + QLatin1Char('/')), qPrintable(written));
        QVERIFY(services::BackupService::verifyFile(written) > 0);
    }

    // The owner restores from the backup group: the file is shown before anything is written, the way is
    // chosen explicitly (into-empty closed for a clinic with data), and the result names the safety backup.
    // Saved as pictures in English and Arabic (build/screenshots).
    void restoreDialogShowsTheFileThenAddsWhatIsMissing()
    {
        QTemporaryDir root;
        // A folder deep enough that the path of the safety backup wraps over several lines.
        QDir folder(root.filePath(QStringLiteral("clinics/demo-clinic/accounts/eaa4310d5888596cfef8902bcb9eaaf2/tmp")));
        // Creates the folder itself with all its parents, since QDir only names a path.
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        services::ShareDesktop desktop;
        desktop.downloadsFolder = [&folder] { return folder.path(); };
        // One patient gives the clinic data, which later closes the into-empty way, and gives the
        // restore a record that is already there.
        ts::waitFor(m_clinic.db.doc(QStringLiteral("patients/p1")).set({{QStringLiteral("fullName"), QStringLiteral("سارا")}}));
        QDir().mkpath(QStringLiteral("screenshots"));
        // The application's own type, in which the lines wrap as a person sees them.
        const ts::TextScaleScope appType;
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            m_clinic.locale->setLocale(language);
            theme::AppTheme::apply(theme::AppTheme::themeFor(language));
            auto screen = page();
            screen->setShareService(services::ShareService(nullptr, desktop));
            ts::waitFor(screen->_saveBackup());
            // Removes the report of the backup just made, so it does not stand over the page when
            // the restore dialog opens.
            delete screen->findChild<QDialog*>(QStringLiteral("backupReportDialog"));
            // On the second language the folder already holds the files of the first pass, so the
            // first name in the list is used and not a single expected file.
            const QStringList files = QDir(folder.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
            QVERIFY(!files.isEmpty());
            QVERIFY(find<QWidget>(*screen, QStringLiteral("settings-restore")));
            screen->_openRestore();
            screens::RestoreDialog* dialog = screen->restoreDialog();
            QVERIFY(dialog);
            // Closed at first because no file is chosen; it is still closed after the preview
            // because no way is chosen either.
            QVERIFY(!dialog->restoreButton()->isEnabled());
            ts::waitFor(dialog->chooseFile(folder.filePath(files.first())));
            QVERIFY(dialog->hasPreview());
            // The patient makes this clinic one with data, so replacing is not offered.
            QVERIFY(!dialog->intoEmptyButton()->isEnabled());
            QVERIFY(!dialog->restoreButton()->isEnabled());
            // The ways wrap: the dialog can be as narrow as the smallest screen a clinic uses (900 px wide, with
            // its frame) whatever the screen the test runs on.
            QApplication::processEvents();
            // Read after the pending events, because the preview has just added rows and the size
            // hint must include them. The limit is 900 less 20 for the frame.
            const int narrowest = dialog->minimumSizeHint().width();
            QVERIFY2(narrowest <= 880, qPrintable(QString::number(narrowest)));
            // A click on a way's words chooses it, as a click on its mark does.
            QLabel* addMissingWords = widgets::wrappedChoiceLabel(dialog->addMissingButton()->parentWidget());
            QVERIFY(addMissingWords);
            // Clicks the words and not the radio button; the words are a label of their own and
            // must pass the choice on.
            QTest::mouseClick(addMissingWords, Qt::LeftButton);
            QVERIFY(dialog->addMissingButton()->isChecked());
            QVERIFY(dialog->restoreButton()->isEnabled());
            QApplication::processEvents();
            // Each fact of the file stands beside its name, in either reading direction.
            const QList<std::pair<QString, QString>> facts { { m_clinic.strings().restoreFromClinic(),
                                                                 QStringLiteral("restoreClinic") },
                { m_clinic.strings().restoreMadeAt(), QStringLiteral("restoreMadeAt") },
                { m_clinic.strings().restoreRecords(), QStringLiteral("restoreRecords") } };
            for (const auto& [name, valueName] : facts) {
                const QLabel* value = dialog->findChild<QLabel*>(valueName);
                const QLabel* label = nullptr;
                // Finds the label by its wording, since the names of the facts are not looked up
                // by object name.
                for (const QLabel* candidate : dialog->findChildren<QLabel*>())
                    label = candidate->text() == name ? candidate : label;
                QVERIFY(value && label);
                // geometry() is relative to the parent, so the subtraction below holds only while
                // name and value share one.
                const QRect at = value->geometry();
                // The value's box may be wider than its text, so the text is measured by itself.
                // Read from right to left, with the box at 100, a text of 80 and the name starting
                // at 190, the gap is 190 - 180 = 10. A text left far from its name would go past
                // 60.
                const int textWidth = value->fontMetrics().horizontalAdvance(value->text());
                const int gap = dialog->isRightToLeft() ? label->geometry().left() - (at.left() + textWidth)
                                                        : at.left() - label->geometry().right();
                QVERIFY2(gap < 60, qPrintable(QStringLiteral("%1: %2 px").arg(name).arg(gap)));
            }
            QVERIFY(dialog->grab().save(QStringLiteral("screenshots/settings-restore-preview-%1.png").arg(language)));
            ts::waitFor(dialog->_restore());
            QVERIFY(dialog->hasResult());
            // The file was made from this very clinic, so the patient is found to be present and
            // is counted, not added twice.
            QVERIFY(dialog->resultLabel()->text().contains(m_clinic.strings().restoreAlreadyThere()));
            const QString safety = dialog->findChild<QLabel*>(QStringLiteral("restoreSafetyPath"))->text();
            QVERIFY(safety.startsWith(folder.path()));
            // Made in the same minute for the same clinic, it is not written over the file being restored.
            QVERIFY(safety != folder.filePath(files.first()));
            // The file restored from is still complete after the restore, so it can be used again.
            QVERIFY(services::BackupService::verifyFile(folder.filePath(files.first())) > 0);
            QApplication::processEvents();
            // Every wrapped line shows, none cut or lying over the next text.
            for (const QLabel* label : dialog->findChildren<QLabel*>()) {
                // For a wrapping label heightForWidth() gives the height its lines need at the
                // present width; a smaller box would cut the last line. Hidden labels are skipped
                // because their size means nothing.
                if (label->isVisible() && label->wordWrap())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            }
            QVERIFY(dialog->grab().save(QStringLiteral("screenshots/settings-restore-done-%1.png").arg(language)));
            dialog->accept();
        }
        m_clinic.locale->setLocale(QStringLiteral("en"));
    }

    // At the largest text size in a small window a backup's preview is taller than the room: what lies above
    // the buttons scrolls, and the dialog, grown once the file is read, keeps Restore and Close on the screen and
    // over its window; the last way is still there to choose, scrolled to.
    void restoreDialogKeepsItsButtonsInSightAtTheLargestTextSize_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1280 x 720") << QSize(1280, 720);
        QTest::newRow("800 x 600") << QSize(800, 600);
    }
    void restoreDialogKeepsItsButtonsInSightAtTheLargestTextSize()
    {
        QFETCH(QSize, window);
        QTemporaryDir folder;
        services::ShareDesktop desktop;
        desktop.downloadsFolder = [&folder] { return folder.path(); };
        const ts::TextScaleScope scope;
        m_clinic.locale->setLocale(QStringLiteral("ar"));
        // 1.35 is the largest text size; together with Arabic it makes the preview tall.
        theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("ar"), 1.35));
        auto screen = page();
        // Replaces the size given by page(), and the dialog has to fit over this smaller window.
        screen->resize(window);
        // Frame geometry, used for the room below, is dependable only once the window is on the
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        screen->setShareService(services::ShareService(nullptr, desktop));
        ts::waitFor(screen->_saveBackup());
        delete screen->findChild<QDialog*>(QStringLiteral("backupReportDialog"));
        const QStringList files = QDir(folder.path()).entryList({QStringLiteral("*.json")}, QDir::Files);
        QVERIFY(!files.isEmpty());
        screen->_openRestore();
        screens::RestoreDialog* dialog = screen->restoreDialog();
        QVERIFY(dialog && QTest::qWaitForWindowExposed(dialog));
        ts::waitFor(dialog->chooseFile(folder.filePath(files.first())));
        QVERIFY(dialog->hasPreview());

        // The part of the window that is really on the screen. Where the screen is smaller than
        // the window the limit is the screen, so both conditions come down to one rectangle.
        const QRect room = screen->frameGeometry() & screen->screen()->availableGeometry();
        const auto where = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        // Three conditions: shown, wholly inside the room, and not clipped. The last is needed
        // because a widget scrolled half out of its area still counts as visible.
        const auto inSight = [&](const QWidget* w) {
            return w->isVisible() && room.contains(where(w)) && w->visibleRegion().boundingRect() == w->rect();
        };
        auto* close = dialog->findChild<QPushButton*>(QStringLiteral("restoreClose"));
        // Builds the text of a failure from the present positions, since a size that does not fit
        // depends on the screen the test runs on.
        const auto told = [&] {
            QString text;
            QDebug(&text) << "room" << room << "screen" << screen->screen()->availableGeometry() << "dialog" << dialog->frameGeometry() << "restore"
                          << where(dialog->restoreButton()) << "close" << where(close);
            return text;
        };
        // Polled because the dialog grows after the file is read, and its final place is reached
        // only through further events.
        QTRY_VERIFY2_WITH_TIMEOUT(
            room.contains(dialog->frameGeometry()) && inSight(dialog->restoreButton()) && inSight(close),
            qPrintable(told()), 10000);
        auto* scroll = dialog->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // This way may lie below the visible part. That is allowed as long as scrolling brings it
        // wholly into sight and a click there still works.
        scroll->ensureWidgetVisible(dialog->addMissingButton());
        QTRY_VERIFY_WITH_TIMEOUT(inSight(dialog->addMissingButton()), 10000);
        QTest::mouseClick(dialog->addMissingButton(), Qt::LeftButton);
        QVERIFY(dialog->restoreButton()->isEnabled());
        // Closed without restoring; the test is about the layout only.
        dialog->reject();
        m_clinic.locale->setLocale(QStringLiteral("en"));
    }

    // A file that is not a backup is refused with its own message, in sight without scrolling in either reading
    // direction, and the dialog stays as it was. Saved as pictures (build/screenshots).
    void restoreDialogRefusesAFileThatIsNotABackup()
    {
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("notes.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Valid JSON, so the refusal has to come from what the file contains and not from a
        // parsing error.
        file.write("{\"notes\": []}");
        // Closed before the dialog reads it, so the content is on the disk and not in a buffer.
        file.close();
        QDir().mkpath(QStringLiteral("screenshots"));
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            m_clinic.locale->setLocale(language);
            theme::AppTheme::apply(theme::AppTheme::themeFor(language));
            auto screen = page();
            screen->_openRestore();
            screens::RestoreDialog* dialog = screen->restoreDialog();
            // The checks on visible regions further down need a dialog that is really on the
            // screen.
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            ts::waitFor(dialog->chooseFile(file.fileName()));
            QVERIFY(!dialog->hasPreview());
            QCOMPARE(dialog->failureText(), m_clinic.strings().restoreNotBackup());
            QVERIFY(!dialog->restoreButton()->isEnabled());
            // A refused file must not leave the trace of a restore that has begun.
            QVERIFY(!ts::waitFor(m_clinic.db.doc(services::RestoreService::progressPath()).get()).exists());
            // The message is read where it shows, whole.
            auto* message = dialog->findChild<QLabel*>(QStringLiteral("restoreError"));
            QVERIFY(message);
            // Polled, as the layout makes room for the message only after it appears. The region
            // check catches a message scrolled or cut away, the height check one whose last lines
            // do not fit.
            QTRY_VERIFY_WITH_TIMEOUT(message->isVisible()
                    && message->visibleRegion().boundingRect() == message->rect()
                    && message->height() >= message->heightForWidth(message->width()),
                10000);
            // Nothing above it scrolls either: no scroll bar stands over the file's name.
            auto* scroll = dialog->findChild<QScrollArea*>();
            auto* name = dialog->findChild<QLabel*>(QStringLiteral("restoreFile"));
            QVERIFY(scroll && name);
            // The failure text gives the content's height beside the height of the view, which
            // shows by how much it did not fit.
            QVERIFY2(!scroll->verticalScrollBar()->isVisible(),
                qPrintable(QStringLiteral("%1: the content is %2 high in %3")
                               .arg(language)
                               .arg(scroll->widget()->height())
                               .arg(scroll->viewport()->height())));
            QCOMPARE(name->visibleRegion().boundingRect(), name->rect());
            QVERIFY(dialog->grab().save(QStringLiteral("screenshots/settings-restore-refused-%1.png").arg(language)));
            // The dialog is closed before the page goes and the next language begins.
            dialog->reject();
        }
        m_clinic.locale->setLocale(QStringLiteral("en"));
    }

    // After a restore the window follows the clinic as the file has it, without a new sign-in: the switches
    // the menu reads, the page's own switches and the papers the visit editor offers.
    void theWindowFollowsARestore()
    {
        QTemporaryDir folder;
        services::ShareDesktop desktop;
        desktop.downloadsFolder = [&folder] { return folder.path(); };
        // One instance serves the whole process and keeps its list between pages, so each change
        // of the document from outside is followed by reload().
        services::PaperService& papers = services::PaperService::instance();
        ts::waitFor(m_clinic.db.doc(kConfig).set({{QStringLiteral("proceduresEnabled"), true}}));
        ts::waitFor(papers.reload());
        // add() answers with something only when it fails, so an empty answer means the paper was
        // added.
        QVERIFY(!ts::waitFor(papers.add(QStringLiteral("Referral letter"))));
        // Taken while procedures are on and the extra paper exists; these are the two facts the
        // restore has to bring back.
        const QString backup = ts::waitFor(services::BackupService(m_clinic.db).exportTo(folder.path())).path;
        // The clinic as its first administrator set it up on a new computer.
        ts::waitFor(m_clinic.db.doc(kConfig).set({{QStringLiteral("proceduresEnabled"), false}}));
        // Writing the document whole took the paper away with it, which the empty list on the next
        // line confirms.
        ts::waitFor(papers.reload());
        QVERIFY(papers.custom().isEmpty());
        int followed = 0;
        auto screen = page(false, std::nullopt, [&followed] { ++followed; });
        screen->setShareService(services::ShareService(nullptr, desktop));
        // The page's load has published the stored false, so a true later on can only come from
        // the restore.
        QVERIFY(!ClinicFeatures::proceduresEnabled);
        screen->_openRestore();
        screens::RestoreDialog* dialog = screen->restoreDialog();
        ts::waitFor(dialog->chooseFile(backup));
        // Settings alone do not count as data: with no patient the into-empty way stays open.
        QVERIFY(dialog->intoEmptyButton()->isEnabled());
        dialog->intoEmptyButton()->setChecked(true);
        ts::waitFor(dialog->_restore());
        QVERIFY(dialog->hasResult());
        QVERIFY(dialog->resultLabel()->text().contains(m_clinic.strings().restoreSettingsReplaced()));
        QDir().mkpath(QStringLiteral("screenshots"));
        QVERIFY(dialog->grab().save(QStringLiteral("screenshots/settings-restore-replaced.png")));
        // The number of calls is left open; what matters is that the window was told at least
        // once.
        WAIT_FOR(followed > 0);
        QVERIFY(ClinicFeatures::proceduresEnabled);
        // The papers are read again on their own, so they may arrive later than the switches and
        // are polled separately.
        WAIT_FOR(papers.custom().size() == 1);
        QCOMPARE(papers.custom().first().name, QStringLiteral("Referral letter"));
        dialog->accept();
        // The paper list and the switch outlive this test and init() resets neither. The document
        // goes first, so that the reload after it finds no papers.
        ts::waitFor(m_clinic.db.doc(kConfig).remove());
        ts::waitFor(papers.reload());
        ClinicFeatures::proceduresEnabled = false;
    }

    // Each group open on its own, in Arabic and in English, for a person to look at (build/screenshots).
    // Tab goes round the whole page (every group open) and each stop shows where the focus is: enough of
    // its pixels change, at 3:1 or more, between having the focus and not.
    void everyStopShowsTheFocus()
    {
        // The text size is fixed at 1.0 because the number of changed pixels is compared with the
        // size of each stop.
        ts::TextScaleScope scope;
        ts::TextScaleScope::apply(1.0);
        auto screen = page();
        expandAll(*screen);
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        // Most stops leave their background to the card under them, and a filled button's ring stands apart
        // from its fill with the card showing between: the stop is read as the window shows it (a grab of the
        // stop alone fills what it leaves open with its own colour).
        const auto onCard = [&screen](QWidget* w) {
            // Scrolls the stop into view within its nearest scroll area, since a grab of the page
            // shows only what is scrolled in. A stop outside any scroll area is taken where it
            // stands.
            for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(up)) {
                    area->ensureWidgetVisible(w, 0, 0);
                    break;
                }
            }
            return screen->grab(QRect(w->mapTo(screen.get(), QPoint(0, 0)), w->size())).toImage();
        };
        // The round starts at the header of the first group and must end there.
        QWidget* first = screen->group(QStringLiteral("general"))->header();
        first->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), first);
        // Stops without a clear mark are collected, so one run names them all instead of ending at
        // the first.
        QStringList unmarked;
        int stops = 0;
        QWidget* stop = first;
        do {
            // Taken before Tab moves on. The second picture is of the same stop afterwards, so the
            // difference between the two is the focus mark.
            const QImage focused = onCard(stop);
            QTest::keyClick(stop, Qt::Key_Tab);
            QWidget* next = QApplication::focusWidget();
            const QImage plain = onCard(stop);
            int changed = 0;
            // The shorter of each measure is used, so a picture that changed its size is never
            // read outside its bounds.
            for (int y = 0; y < std::min(focused.height(), plain.height()); ++y) {
                for (int x = 0; x < std::min(focused.width(), plain.width()); ++x)
                    changed += utils::contrastRatio(focused.pixelColor(x, y), plain.pixelColor(x, y)) >= 3.0;
            }
            // The limit is half the outline. A stop of 100 by 30 needs 130 changed pixels, while a
            // ring one pixel thick around it has 256, so a full ring passes and a short line does
            // not.
            if (changed < stop->width() + stop->height()) {
                const auto* button = qobject_cast<QAbstractButton*>(stop);
                unmarked << QStringLiteral("%1 %2 \"%3\" (%4 px)")
                                .arg(QString::fromLatin1(stop->metaObject()->className()), stop->objectName(),
                                    button ? button->text() : stop->accessibleName())
                                .arg(changed);
            }
            stop = next;
            // The count also ends the loop after 400 stops, so a Tab order that closes on itself
            // without passing the first header fails instead of running for ever.
            ++stops;
        } while (stop && stop != first && stops < 400);
        QCOMPARE(stop, first);
        // Guards against a round so short that it would pass while leaving most of the page
        // unvisited.
        QVERIFY(stops > 20);
        QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral("; "))));
    }

    // At the largest text size the page's title and its groups' titles grow like every other text; a text size
    // or a language chosen from the keys leaves the focus on the chip just chosen in the page made again.
    void titlesGrowAndTheFocusStays()
    {
        ts::TextScaleScope scope;
        // Builds a new page for each scale and returns the pixel sizes of the page title and of a
        // group title. A missing label gives 0, which the checks below refuse.
        const auto titleSizes = [this](double scale) {
            ts::TextScaleScope::apply(scale);
            auto screen = page();
            QLabel* title = nullptr;
            for (QLabel* label : screen->findChildren<QLabel*>()) {
                // The page title is found by its wording in the present language.
                if (label->text() == m_clinic.strings().settings())
                    title = label;
            }
            auto* group = screen->findChild<QLabel*>(QStringLiteral("settingsGroupTitle"));
            return title && group
                ? QPair<int, int>(QFontInfo(title->font()).pixelSize(), QFontInfo(group->font()).pixelSize())
                : QPair<int, int>(0, 0);
        };
        const QPair<int, int> plain = titleSizes(1.0);
        const QPair<int, int> largest = titleSizes(1.35);
        // 1.3 and not 1.35, because pixel sizes are whole numbers: a title of 20 grows to 27, and
        // the limit is 26.
        QVERIFY2(plain.first > 0 && largest.first >= plain.first * 1.3, qPrintable(QString::number(largest.first)));
        QVERIFY2(plain.second > 0 && largest.second >= plain.second * 1.3, qPrintable(QString::number(largest.second)));

        ts::TextScaleScope::apply(1.0);
        auto screen = page();
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        for (const QString& name :
            { QStringLiteral("settings-text-scale-1.15"), QStringLiteral("settings-language-ar") }) {
            // Kept only to tell the old chip from the new one. After the key it is compared as a
            // pointer and not used, as the page may have replaced it.
            auto* chip = find<QPushButton>(*screen, name);
            chip->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(chip->hasFocus());
            QTest::keyClick(chip, Qt::Key_Space);
            // Waits until some other widget has the focus; the name on the next line then shows
            // that it is the same choice in the rebuilt page.
            QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() != chip);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
        m_clinic.locale->setLocale(QStringLiteral("en"));
    }

    // Enter in a group's field saves that group, as its Save would; a Save pressed from the keys has the focus
    // again once it is done, so the next Tab goes on from there.
    void enterSavesTheGroup()
    {
        auto screen = page();
        expandAll(*screen);
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        auto* price = find<QLineEdit>(*screen, QStringLiteral("settings-visit-price"));
        price->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(price->hasFocus());
        // Typed key by key after clearing, as a person would, so that Enter meets a field edited
        // through the keyboard.
        price->clear();
        QTest::keyClicks(price, QStringLiteral("25000"));
        QTest::keyClick(price, Qt::Key_Return);
        WAIT_FOR(stored(QStringLiteral("clinic_settings/pricing")).value(QStringLiteral("visitPrice")).toDouble()
            == 25000.0);

        find<QCheckBox>(*screen, QStringLiteral("editable-follow-up-enabled"))->click();
        auto* days = find<QLineEdit>(*screen, QStringLiteral("settings-follow-up-days"));
        days->setFocus(Qt::TabFocusReason);
        days->setText(QStringLiteral("5, 10"));
        // The Enter key of the number pad is a different key from Return, which the price field
        // tested, so both are covered.
        QTest::keyClick(days, Qt::Key_Enter, Qt::KeypadModifier);
        WAIT_FOR(stored(kConfig).value(QStringLiteral("followUp")).toMap().value(QStringLiteral("dayPresets")).toList()
            == (cloud::ValueList { 5, 10 }));

        auto* save = find<QPushButton>(*screen, QStringLiteral("settings-save-pricing"));
        // A price not stored yet, so the wait below cannot be met by the earlier save.
        price->setText(QStringLiteral("30000"));
        save->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(save->hasFocus());
        QTest::keyClick(save, Qt::Key_Space);
        WAIT_FOR(stored(QStringLiteral("clinic_settings/pricing")).value(QStringLiteral("visitPrice")).toDouble()
            == 30000.0);
        // A disabled widget loses the focus in Qt, so the button is given time to become usable
        // again before its focus is checked.
        WAIT_FOR(save->isEnabled());
        QVERIFY(save->hasFocus());
    }

    void screenshots()
    {
        // Gives the groups something to show: days off, an opening time, and follow-up and vital
        // signs switched on so that their lists appear.
        ts::waitFor(m_clinic.db.doc(kConfig).set({{QStringLiteral("weeklyOffDays"), cloud::ValueList{5, 6}},
                                                  {QStringLiteral("openingTime"), QStringLiteral("08:30")},
                                                  {QStringLiteral("followUp"), cloud::ValueMap{{QStringLiteral("enabled"), true}}},
                                                  {QStringLiteral("vitalSigns"), cloud::ValueMap{{QStringLiteral("enabled"), true}}}}));
        ts::waitFor(m_clinic.db.doc(QStringLiteral("clinic_settings/display"))
                        .set({{QStringLiteral("messages"),
                               cloud::ValueList{cloud::ValueMap{{QStringLiteral("title"), QStringLiteral("Welcome")},
                                                                {QStringLiteral("body"), QStringLiteral("Please wait to be called")}}}}}));
        QDir().mkpath(QStringLiteral("screenshots"));
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            m_clinic.locale->setLocale(language);
            auto screen = page();
            const QStringList ids = screen->groupIds();
            for (const QString& id : ids) {
                // Goes through all groups each time, so exactly one is open in each picture.
                for (const QString& other : ids)
                    screen->group(other)->setExpanded(other == id);
                QApplication::processEvents();
                QWidget* content = screen->group(id)->parentWidget();
                // Fits the window to the open group with 40 to spare and stops at 2400. The events
                // before it let the size hint take in the group just opened, and those after it
                // let the new size be laid out before the grab.
                screen->resize(1000, std::min(2400, content->sizeHint().height() + 40));
                QApplication::processEvents();
                QVERIFY(screen->grab().save(QStringLiteral("screenshots/settings-%1-%2.png").arg(id, language)));
            }
        }
        m_clinic.locale->setLocale(QStringLiteral("en"));
    }
};

// Hands the class to the test registry. The class is declared in this source file and uses
// Q_OBJECT, so the code moc generates for it has to be included below it.
ORVANE_TEST(SettingsScreenTest)
#include "settings_screen_test.moc"
