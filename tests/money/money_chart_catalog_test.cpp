/*
 * Checks the tooth chart and the procedure catalogue, which both live in shared documents where
 * saving one part must not lose another. Chart cases save single teeth and read the whole chart
 * back. Catalogue cases write the stored list directly, behind the service, and then look at
 * merging with the built-ins, caching, unreadable data and saves that collide. The catalogue cache
 * is static and outlives a service object, so init empties it and installs a clock the case can
 * move, and cleanup undoes both.
 */
#include "branding/app_vertical.h"
#include "models/dental_procedure.h"
#include "models/tooth_chart.h"
#include "money_fixture.h"
#include "platform/cloud/document_ref.h"
#include "platform/cloud/document_snapshot.h"
#include "services/state_error.h"
#include "services/treatments/tooth_chart_service.h"
#include "services/treatments/treatment_service.h"
#include "support/cloud_fixture.h"
#include "support/test_registry.h"

#include <QTest>

using models::DentalProcedure;
using models::ToothRecord;
using models::ToothStatus;
using models::ToothSurface;
using services::ToothChartService;
using services::TreatmentService;
using cloudtest::await;

namespace {

DentalProcedure entry(const QString& code, double price = 0, bool active = true)
{
    DentalProcedure p;
    p.code = code;
    p.name = code;
    p.defaultPrice = price;
    p.active = active;
    return p;
}

// Keeps the list's order, so comparing two results checks the sequence of the entries as well as
// which ones are present.
QStringList codesOf(const QList<DentalProcedure>& list)
{
    QStringList codes;
    for (const DentalProcedure& p : list)
        codes.append(p.code);
    return codes;
}

} // namespace

class MoneyChartCatalogTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    // The catalogue cache reads its time from here through the lambda set in init, so moving it
    // ages the cache without waiting.
    QDateTime m_now;

    TreatmentService service() const { return TreatmentService(m_db); }
    // Replaces the stored list without going through the service, so a catalogue that is already
    // cached stays as it was. Cases that need the new list must clear the cache or move the clock.
    void storeItems(const cloud::ValueList& items)
    {
        await(m_db.doc("clinic_settings/dental_procedures").set({{"items", items}}));
    }

private slots:
    void initTestCase() { m_db = moneytest::clinicApp(cloud::CloudApp::defaultName()).database(); }
    void init()
    {
        await(m_db.doc("clinic_settings/dental_procedures").remove());
        // A list cached by the previous case would otherwise still be served although its document
        // has just been removed.
        TreatmentService::clearCatalogCache();
        m_now = QDateTime(QDate(2026, 2, 1), QTime(9, 0));
        // The lambda holds a pointer to this object, so cleanup must take it out again before the
        // object goes away.
        TreatmentService::setCatalogClockForTesting([this] { return m_now; });
        Vertical::setCurrent(AppVertical::dental);
    }
    void cleanup()
    {
        TreatmentService::setCatalogClockForTesting({});
        TreatmentService::clearCatalogCache();
        Vertical::setCurrent(AppVertical::medical);
    }

    void savingOneToothKeepsTheOthers()
    {
        const QString patientId = moneytest::newPatientId();
        const ToothChartService charts(m_db);
        ToothRecord noted;
        noted.status = ToothStatus::filled;
        noted.note = QStringLiteral("old note");
        await(charts.saveTooth(patientId, 11, noted));
        await(charts.saveTooth(patientId, 46, noted));
        ToothRecord caries;
        caries.status = ToothStatus::caries;
        caries.surfaces = {ToothSurface::occlusal, ToothSurface::distal};
        await(charts.saveTooth(patientId, 36, caries));
        // Saving tooth 11 a second time replaces its whole record: the caries record has no note,
        // so the old one is gone instead of merged in. Tooth 46 keeps its note.
        await(charts.saveTooth(patientId, 11, caries));
        models::ToothChart chart = await(charts.getChart(patientId));
        QCOMPARE(chart.teeth.keys(), (QList<int>{11, 36, 46}));
        QCOMPARE(chart[11].note, std::nullopt);
        QCOMPARE(chart[46].note, std::optional<QString>("old note"));

        ToothRecord blank;
        // A note of blanks on an otherwise default record says nothing about the tooth, so saving
        // it removes the entry.
        blank.note = QStringLiteral("   ");
        await(charts.saveTooth(patientId, 36, blank));
        QVERIFY(!await(charts.getChart(patientId)).teeth.contains(36));

        const QString nobody = moneytest::newPatientId();
        // Clearing a tooth for a patient without a chart must not create an empty chart document.
        await(charts.clearTooth(nobody, 11));
        QVERIFY(!await(charts.chartDoc(nobody).get()).exists());
    }

    void catalogueMergesTheBuiltIns()
    {
        QCOMPARE(TreatmentService::builtInProcedures().size(), 80);
        QCOMPARE(codesOf(await(service().getCatalog())), codesOf(TreatmentService::builtInProcedures()));

        // The plain string among the entries is skipped and does not spoil the rest. The stored
        // crown takes the place of the built-in with the same code, even though it is inactive.
        storeItems({entry("crown", 900, false).toMap(), "not an entry", entry("custom_1", 50).toMap()});
        TreatmentService::clearCatalogCache();
        const QList<DentalProcedure> active = await(service().getCatalog());
        QCOMPARE(active.size(), 80); // custom_1 and 79 built-ins; the clinic's inactive crown hides the built-in
        QCOMPARE(active.first().code, QStringLiteral("custom_1"));
        // With inactive entries included there are 2 stored ones and 79 built-ins. Stored entries
        // come first, so the clinic's crown at 900 leads the list.
        const QList<DentalProcedure> all = await(service().getCatalog(true));
        QCOMPARE(all.size(), 81);
        QCOMPARE(all.first().defaultPrice, 900.0);

        // Outside the dental vertical no built-ins are merged in, and the inactive crown is
        // filtered out, which leaves custom_1.
        Vertical::setCurrent(AppVertical::medical);
        TreatmentService::clearCatalogCache();
        QCOMPARE(codesOf(await(service().getCatalog())), QStringList{"custom_1"});
    }

    void theCacheLastsUnderFiveMinutes()
    {
        storeItems({entry("a").toMap()});
        QCOMPARE(await(service().getCatalog()).first().code, QStringLiteral("a"));
        storeItems({entry("b").toMap()});
        // At 299 seconds after loading the old list is still served, although "b" is already
        // stored. One more second makes 300, and the list is read again.
        m_now = m_now.addSecs(299);
        QList<DentalProcedure> cached = await(service().getCatalog());
        QCOMPARE(cached.first().code, QStringLiteral("a"));
        cached.clear(); // the caller's copy is its own
        m_now = m_now.addSecs(1);
        QCOMPARE(await(service().getCatalog()).first().code, QStringLiteral("b"));
    }

    void aMalformedCatalogueIsNeverSavedOver()
    {
        cloud::ValueMap bad = entry("mine", 10).toMap();
        // The entry is a proper map, but its price is text. Unlike a stray value in the list, this
        // makes the whole catalogue unreadable.
        bad.insert("defaultPrice", "ten");
        storeItems({bad});
        // Pickers get the built-ins; the screen gets a failure and so cannot save a fallback.
        QCOMPARE(await(service().getCatalog()).size(), 80);
        QVERIFY_THROWS_EXCEPTION(std::exception, await(service().getCatalogForEditing()));
        // Caught by hand because the message matters as well as the type. If nothing is thrown,
        // QFAIL ends the case.
        try {
            await(service().saveCatalog(TreatmentService::builtInProcedures()));
            QFAIL("saved over an unreadable catalogue");
        } catch (const services::StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("catalog_unreadable"));
        }
        // The single bad entry is still there; a save that went through would have left the 80
        // built-ins.
        QCOMPARE(await(m_db.doc("clinic_settings/dental_procedures").get()).data().value("items").toList().size(), 1);
    }

    void savingRereadsFirst()
    {
        storeItems({entry("a").toMap()});
        const QList<DentalProcedure> seen = await(service().getCatalogForEditing());
        storeItems({entry("a").toMap(), entry("b").toMap()}); // another window saved meanwhile
        QList<DentalProcedure> mine = seen;
        mine.append(entry("c"));
        try {
            // The second argument is the list the editor started from. The stored list now also
            // holds "b", which "seen" lacks, so the save is refused instead of dropping that
            // entry.
            await(service().saveCatalog(mine, seen));
            QFAIL("wrote over entries saved meanwhile");
        } catch (const services::StateError& e) {
            QCOMPARE(e.message(), QStringLiteral("catalog_changed"));
        }
        const QList<DentalProcedure> fresh = await(service().getCatalogForEditing());
        QList<DentalProcedure> next = fresh;
        next.append(entry("c"));
        await(service().saveCatalog(next, fresh));
        const QStringList codes = codesOf(await(service().getCatalog()));
        QCOMPARE(codes.mid(0, 2), (QStringList{"a", "b"}));
        QVERIFY(codes.contains("c"));
        // The list now holds the code "a" twice, which a save refuses.
        next.append(entry("a"));
        QVERIFY_THROWS_EXCEPTION(services::StateError, await(service().saveCatalog(next)));
    }

    void newCodesAreUnique()
    {
        // Letters are lowered and each run of other characters becomes one underscore, giving
        // "gum_lift_laser_". Another underscore and the last five digits of 1234567 follow, hence
        // the double underscore.
        QCOMPARE(TreatmentService::newProcedureCode("Gum Lift (laser)", {}, 1234567), QStringLiteral("gum_lift_laser__34567"));
        // The last five digits of 100005 give 5, written without leading zeros. 5 and 6 are taken,
        // so the number counts up to 7.
        QCOMPARE(TreatmentService::newProcedureCode("Gum lift", {"gum_lift_5", "gum_lift_6"}, 100005),
                 QStringLiteral("gum_lift_7"));
    }
};

ORVANE_TEST(MoneyChartCatalogTest)
#include "money_chart_catalog_test.moc"
