/*
 * Drives ProcedureCatalogScreen against a cloud database and checks both what the screen shows and
 * what the document clinic_settings/dental_procedures holds afterwards. That document is deleted
 * before a test, so the screen starts from the built-in list unless the test saves a list first.
 * The other computer is played by a TreatmentService called directly, and failures come from the
 * database's simulated failure switches, which a test turns off before it reads the document back.
 * The last test needs no screen: it checks how the dialog's texts become an entry.
 */
#include "branding/app_vertical.h"
#include "l10n/locale_provider.h"
#include "models/dental_procedure.h"
#include "money_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "screens/procedures/procedure_catalog_screen.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"
#include "widgets/message_bar.h"

#include <QListView>
#include <QPushButton>
#include <QTest>

using models::DentalProcedure;
using screens::ProcedureCatalogScreen;
using services::TreatmentService;

// The catalogue screen on a test clinic: it saves nothing it has not read, never writes over another
// computer's change, and its first dental save keeps the built-in list as the clinic's own.
class ProcedureCatalogScreenTest : public QObject {
    Q_OBJECT
    l10n::LocaleProvider m_locale;
    // Points to the app that clinicApp returns and does not own it. db() follows this pointer, so
    // it may be used only after initTestCase has set it.
    cloud::CloudApp* m_app = nullptr;
    models::AppUser m_admin;

    cloud::Database db() const { return m_app->database(); }

    // Shows the screen and waits up to ten seconds for it to leave loading; ready and failed both
    // end the wait. A timeout only warns, because QVERIFY returns without a value and cannot stand
    // in a function that returns one.
    std::unique_ptr<ProcedureCatalogScreen> open()
    {
        auto screen = std::make_unique<ProcedureCatalogScreen>(m_admin, m_locale, db());
        screen->resize(900, 700);
        screen->show();
        if (!QTest::qWaitFor([&] { return screen->state() != ProcedureCatalogScreen::State::loading; }, 10000))
            qWarning() << "the screen did not finish loading";
        return screen;
    }
    // Reads the document itself, past the screen and its service. A missing document gives an
    // empty list, which is how a test sees that nothing was saved.
    QList<cloud::Value> storedItems() const
    {
        return cloudtest::await(db().doc("clinic_settings/dental_procedures").get()).data().value("items").toList();
    }
    // An empty string means that no message bar is showing.
    static QString bar(QWidget* w)
    {
        widgets::MessageBar* b = widgets::MessageBar::current(w);
        return b ? b->text() : QString();
    }

private slots:
    void initTestCase()
    {
        m_locale.setLocale(QStringLiteral("en"));
        m_app = &moneytest::clinicApp(cloud::CloudApp::defaultName());
        m_admin.id = m_app->directory().currentUser()->uid;
        m_admin.displayName = QStringLiteral("Admin");
        m_admin.role = QStringLiteral("admin");
    }
    void init()
    {
        Vertical::setCurrent(AppVertical::dental);
        // The cache is cleared along with the document, since cached entries could outlive the
        // document they were read from.
        TreatmentService::clearCatalogCache();
        cloudtest::await(db().doc("clinic_settings/dental_procedures").remove());
    }
    // Qt Test runs this even after a test that stopped early, so a read failure still switched on
    // there cannot break the next init.
    void cleanup()
    {
        db().setSimulatedFailure(std::nullopt);
        Vertical::setCurrent(AppVertical::medical);
    }

    // Hiding the first built-in stores all 80 as the clinic's own, that one switched off.
    void firstDentalSaveStoresTheBuiltIns()
    {
        auto screen = open();
        QCOMPARE(screen->entries().size(), 80);
        QVERIFY(screen->mayChange());
        cloudtest::await(screen->toggleActive(0));
        const QList<cloud::Value> items = storedItems();
        QCOMPARE(items.size(), 80);
        const DentalProcedure first = DentalProcedure::fromMap(items.first().toMap());
        QCOMPARE(first.code, QStringLiteral("consultation"));
        QVERIFY(!first.active);
        // The save must also let go of the screen: if it still counted as saving, the user could
        // not make the next change.
        QVERIFY(!screen->isSaving());
        QVERIFY(screen->mayChange());
    }

    // A failed read shows the failure with a retry; nothing can be changed, so nothing is saved over the
    // clinic's entries; the retry reads them.
    void aFailedReadAllowsNoSave()
    {
        DentalProcedure mine;
        mine.code = "mine_1";
        mine.name = "Mine";
        // One entry is enough to tell the lists apart: the clinic's own has 1, the built-in one
        // 80.
        cloudtest::await(TreatmentService(db()).saveCatalog({mine}));
        db().setSimulatedFailure(QStringLiteral("unavailable"));
        auto screen = open();
        QCOMPARE(screen->state(), ProcedureCatalogScreen::State::failed);
        QVERIFY(!screen->addButton()->isEnabled());
        QVERIFY(!screen->mayChange());
        DentalProcedure other;
        other.code = "other_2";
        other.name = "Other";
        // Called directly, past the disabled button, so the refusal must come from applyEntry
        // itself. It still has to finish, or await would not return.
        cloudtest::await(screen->applyEntry(other));
        db().setSimulatedFailure(std::nullopt);
        QCOMPARE(storedItems().size(), 1);

        // The button is found by its object name, so renaming it in the screen breaks this test.
        QPushButton* retry = screen->findChild<QPushButton*>("retryButton");
        QVERIFY(retry);
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen->state(), ProcedureCatalogScreen::State::ready, 10000);
        QCOMPARE(screen->entries().first().code, QStringLiteral("mine_1"));
        QVERIFY(screen->addButton()->isEnabled());
    }

    // Another computer saves between this screen's read and its save: the save is refused, the screen reads
    // the list again and says so, and the other computer's entry stays.
    void anotherComputersChangeIsNeverOverwritten()
    {
        auto screen = open();
        // Read and saved after the screen has loaded, so the screen still holds the older list
        // when it tries to save.
        QList<DentalProcedure> theirs = cloudtest::await(TreatmentService(db()).getCatalogForEditing());
        DentalProcedure added;
        added.code = "theirs_1";
        added.name = "Theirs";
        theirs.append(added);
        cloudtest::await(TreatmentService(db()).saveCatalog(theirs));

        DentalProcedure mine;
        mine.code = "mine_2";
        mine.name = "Mine";
        cloudtest::await(screen->applyEntry(mine));
        // The refused save leads to a new read, so the rows are compared only once the screen is
        // ready again.
        QTRY_COMPARE_WITH_TIMEOUT(screen->state(), ProcedureCatalogScreen::State::ready, 10000);
        QCOMPARE(bar(screen.get()), m_locale.strings().catalogChangedReloaded());
        QStringList stored;
        for (const cloud::Value& v : storedItems())
            stored << DentalProcedure::fromMap(v.toMap()).code;
        QVERIFY(stored.contains("theirs_1"));
        QVERIFY(!stored.contains("mine_2"));
        // The 80 built-in entries and theirs_1 make 81; mine_2 has left the screen as well as the
        // document.
        QCOMPARE(screen->entries().size(), 81);
        QCOMPARE(screen->entries().last().code, QStringLiteral("theirs_1"));

        // Made again on the fresh list, the change is saved.
        cloudtest::await(screen->applyEntry(mine));
        // 81 and mine_2 make 82. The reload must therefore also have renewed what the save is
        // checked against, or this one would be refused like the first.
        QCOMPARE(storedItems().size(), 82);
    }

    // A failed save puts the list back as it was and says so in red; a refused one says the user may not.
    void aFailedSaveRestoresTheList_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("denied");
        QTest::newRow("unavailable") << "unavailable" << false;
        QTest::newRow("permission-denied") << "permission-denied" << true;
    }
    void aFailedSaveRestoresTheList()
    {
        QFETCH(QString, code);
        QFETCH(bool, denied);
        auto screen = open();
        // Switched on after the screen has read its list, and for writes only, so just the save
        // fails.
        db().setSimulatedWriteFailure(code);
        cloudtest::await(screen->toggleActive(1));
        db().setSimulatedWriteFailure(std::nullopt);
        // The toggle would have switched this entry off; finding it active shows the change was
        // undone.
        QVERIFY(screen->entries().at(1).active);
        QVERIFY(!screen->isSaving());
        QCOMPARE(bar(screen.get()), denied ? m_locale.strings().noPermission() : m_locale.strings().somethingWentWrong());
        // There was no document before the save, so a failed one must not leave the built-in list
        // behind.
        QVERIFY(storedItems().isEmpty());
    }

    // What the entry dialog answers for its texts.
    void entryFromTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("arabic");
        QTest::addColumn<QString>("price");
        // When made is false no entry comes back, and the columns after it are not looked at.
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("codeStart");
        QTest::addColumn<bool>("hasArabic");
        QTest::addColumn<double>("stored");
        // The name is put in lower case with an underscore for the space: "Gum Care" gives
        // gum_care, followed by one more underscore. Only this start of the code is compared.
        QTest::newRow("two words") << "Gum Care" << "" << "25000" << true << "gum_care_" << false << 25000.0;
        // A name of blanks gives no entry, even with a translation and a price filled in.
        QTest::newRow("arabic only name") << "  " << "تنظيف" << "1" << false << "" << false << 0.0;
        // A run of other characters becomes one underscore: " (" gives the first, ")" the second,
        // and the third is the closing one seen in gum_care_ too. A blank price counts as 0,
        // whereas letters in the next row refuse the entry.
        QTest::newRow("blank translation absent, empty price") << "Scan (3D)"
                                                               << "   "
                                                               << " " << true << "scan_3d__" << false << 0.0;
        QTest::newRow("letters for a price") << "Scan (3D)"
                                             << ""
                                             << "abc" << false << "" << false << 0.0;
        // Arabic-Indic digits are read as a number, here 123.
        QTest::newRow("arabic-indic price") << "Scan"
                                            << "" << QStringLiteral("١٢٣") << true << "scan_" << false << 123.0;
        // The blanks around the translation are trimmed, and the price keeps its fraction.
        QTest::newRow("translation kept, decimals kept") << "X" << " أشعة " << "12.5" << true << "x_" << true << 12.5;
    }
    void entryFromTexts()
    {
        QFETCH(QString, name);
        QFETCH(QString, arabic);
        QFETCH(QString, price);
        QFETCH(bool, made);
        // The first argument is the entry being edited; nullopt asks for a new one.
        const std::optional<DentalProcedure> entry =
            ProcedureCatalogScreen::entryFrom(std::nullopt, name, arabic, QString(), QString(), price, {});
        QCOMPARE(entry.has_value(), made);
        if (!made)
            return;
        QVERIFY2(entry->code.startsWith(FETCHED(QString, codeStart)), qPrintable(entry->code));
        QCOMPARE(entry->nameAr.has_value(), FETCHED(bool, hasArabic));
        if (entry->nameAr)
            QCOMPARE(*entry->nameAr, QStringLiteral("أشعة"));
        QCOMPARE(entry->defaultPrice, FETCHED(double, stored));
        QVERIFY(entry->active);
        QVERIFY(!entry->nameCkb && !entry->nameKu);

        // An edited entry keeps its code and its flag.
        DentalProcedure hidden = *entry;
        hidden.active = false;
        // "Renamed" would give a different code if one were made from the name, so equal codes
        // show that the old one was kept. A changing code would turn an edit into another entry.
        const auto again = ProcedureCatalogScreen::entryFrom(hidden, "Renamed", "", "", "", "7", {});
        QCOMPARE(again->code, hidden.code);
        QVERIFY(!again->active);
    }
};

ORVANE_TEST(ProcedureCatalogScreenTest)
#include "procedure_catalog_screen_test.moc"
