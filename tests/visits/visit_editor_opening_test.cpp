/*
 * Covers how a visit gets into the editor and what happens to it there: stored items turned into
 * blocks, a visit adopted later, a board shape applied, and lab orders, follow-up, queue row,
 * vital signs and patient lists changed afterwards. Items come either through the constructor or
 * from a database that init() reads once setBackends has supplied it. Opening must leave the
 * editor clean, because the dirty mark is what tells the doctor's own edits apart. The edition and
 * the test clock are shared by all tests, so they are put back after each one.
 */
#include "branding/app_vertical.h"
#include "controllers/visit_editor_controller.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "services/patients/patient_service.h"
#include "services/visits/visit_service.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "utils/clock.h"

#include <QSignalSpy>
#include <QTest>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using models::VisitItem;
using models::VisitItemType;

namespace {

// Builds an item as it would come from storage. Empty text leaves textContent unset rather than
// set to "", and without a paper id the editor has to choose the paper from the type.
VisitItem openingItem(VisitItemType type, const QString& text, std::optional<QString> paperId = std::nullopt)
{
    VisitItem item;
    item.type = type;
    item.title = VisitEditorController::englishItemWord(type);
    if (!text.isEmpty())
        item.textContent = text;
    item.paperId = paperId;
    return item;
}

// Writes the blocks in board order as "paper=text", so a block without text ends in "=", as in
// "vitals=".
QStringList paperIdsOf(const VisitEditorController& editor)
{
    QStringList ids;
    for (const VisitBlock* b : editor.blocks())
        ids << b->paper.id + "=" + b->text();
    return ids;
}

// The same lookup with a fallback: an id that is not built in gives a paper of type other.
models::PaperType openingPaper(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(VisitItemType::other, { {}, id, {} });
}

} // namespace

class VisitEditorOpeningTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;

private slots:
    void init()
    {
        m_db = cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()))
                   .database();
        // The edition is static state, so it is set here and not taken from whichever test ran
        // before.
        Vertical::setCurrent(AppVertical::medical);
    }
    void cleanup()
    {
        // The handle is released first, then the apps it came from are deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
        Vertical::setCurrent(AppVertical::medical);
        // Drops the fixed time one of the tests installs, which would otherwise decide what
        // "today" is for the tests after it.
        utils::Clock::setForTesting({});
    }

    // Which stored items open on which papers, by edition.
    void storedItemsBecomeBlocks_data()
    {
        QTest::addColumn<bool>("dental");
        QTest::addColumn<bool>("withVisitId");
        QTest::addColumn<QStringList>("expected");
        // On the medical edition the first note without a paper id goes to the summary and the
        // second stays a note. The vital signs come last, as a block with no text.
        QTest::newRow("medical: first plain note on the summary")
            << false << true << QStringList { "summary=first", "note=second", "medicine=Aspirin", "vitals=" };
        QTest::newRow("dental: two ordinary notes")
            << true << true << QStringList { "note=first", "note=second", "medicine=Aspirin", "vitals=" };
        // The same three items are passed in, but without a visit id they are not opened.
        QTest::newRow("no visit id: only the vital signs") << false << false << QStringList { "vitals=" };
    }
    void storedItemsBecomeBlocks()
    {
        QFETCH(bool, dental);
        QFETCH(bool, withVisitId);
        QFETCH(QStringList, expected);
        Vertical::setCurrent(dental ? AppVertical::dental : AppVertical::medical);
        const QList<VisitItem> items { openingItem(VisitItemType::note, "first"),
            openingItem(VisitItemType::note, "second"), openingItem(VisitItemType::medicine, "Aspirin") };
        models::VitalSigns vitals;
        vitals.pulse = 80;
        VisitEditorController editor("doc", "p1", "Rana", std::nullopt,
            withVisitId ? std::optional<QString>("daily_2026-03-09") : std::nullopt, items, vitals);
        QCOMPARE(paperIdsOf(editor), expected);
        // Filling the board from storage is not an edit, even though it creates blocks and sets
        // their text.
        QVERIFY(!editor.dirty());
        QCOMPARE(editor.vitals->pulse, std::optional<int>(80));
    }

    // Form items: answers open the form; a form item with only text opens as that text; answers of a
    // paper that no longer carries a form travel with the block while its text is unchanged.
    void formItemsOpenAsFormOrText()
    {
        // No text but one point: the block opens in draw mode with its drawing.
        VisitItem drawn = openingItem(VisitItemType::note, "", QStringLiteral("handwriting"));
        drawn.drawingPoints = { models::HandwritingPoint { 0.1, 0.2, false, 1 } };
        // Only the picture's address was stored, so there are no points to draw again; the address
        // has to stay with the block.
        VisitItem savedOnly = openingItem(VisitItemType::note, "x", QStringLiteral("handwriting"));
        savedOnly.drawingImageUrl = QStringLiteral("https://img/1.png");
        // No forms are handed to the editor, so "form-gone" cannot be resolved. The item opens as
        // its text, with the id and answers kept beside it.
        VisitItem answered = openingItem(VisitItemType::other, "Eye: 6/6", QStringLiteral("form-gone"));
        answered.paperName = QStringLiteral("Eye");
        answered.formValues = { { "s0f0", "6/6" } };
        VisitItem styled = openingItem(VisitItemType::note, "styled");
        // An alignment that is not recognised must fall back to automatic instead of failing the
        // opening.
        styled.align = QStringLiteral("sideways");
        styled.paperId = QStringLiteral("note");
        VisitEditorController editor("doc", "p1", "Rana", std::nullopt, QStringLiteral("v1"),
            { drawn, savedOnly, answered, styled }, std::nullopt);
        const QList<VisitBlock*> blocks = editor.blocks();
        QCOMPARE(blocks.size(), 4);
        QVERIFY(blocks[0]->drawMode);
        QVERIFY(!blocks[1]->drawingPoints.size());
        QCOMPARE(blocks[1]->savedDrawingUrl, std::optional<QString>("https://img/1.png"));
        QCOMPARE(blocks[2]->adoptedFormId, std::optional<QString>("form-gone"));
        QCOMPARE(blocks[2]->formToStore().second.value("s0f0"), QStringLiteral("6/6"));
        // After this edit the old answers no longer match the text, so formToStore stops naming
        // the form.
        blocks[2]->setText("edited");
        QVERIFY(!blocks[2]->formToStore().first);
        QCOMPARE(blocks[3]->align, std::optional(services::NoteAlign::autoAlign));
    }

    void adoptionIsRefusedOverWriting_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("blank block") << "" << true;
        QTest::newRow("one letter") << "a" << false;
    }
    void adoptionIsRefusedOverWriting()
    {
        QFETCH(QString, typed);
        QFETCH(bool, adopted);
        VisitEditorController editor("doc", "p1", "Rana");
        // A paper without text is on the board in both rows, so it is the typing and not the block
        // that decides whether the visit is adopted.
        VisitBlock* block = editor.addPaper(openingPaper("note"));
        editor._markClean();
        block->setText(typed);
        // The blank row starts clean. The "a" row keeps the mark its typing made, and that single
        // letter is enough to refuse adoption.
        if (typed.isEmpty())
            editor._markClean();
        models::Visit visit;
        visit.id = QStringLiteral("daily_2026-03-09");
        QSignalSpy spy(&editor, &VisitEditorController::changed);
        // A refusal must leave no trace: no visit id and no signal. On success the blank note
        // gives way to the visit's own items.
        QCOMPARE(editor.adoptVisit(visit, { openingItem(VisitItemType::medicine, "Zinc") }), adopted);
        QCOMPARE(editor.visitId.has_value(), adopted);
        QCOMPARE(spy.count() > 0, adopted);
        if (adopted)
            QCOMPARE(paperIdsOf(editor), QStringList { "medicine=Zinc" });
    }

    // Board shapes: heights at least 7 (9 for handwriting and X-ray), existing blocks placed once, blank
    // extras dropped on request, and the dirty mark kept as it was.
    void boardShapesArrangeTheBlocks_data()
    {
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("dropBlank");
        QTest::addColumn<QStringList>("expected");
        // The two blocks on the board are a typed note and a blank medicine. The shape does not
        // mention medicine, so here it stays behind the arranged blocks.
        QTest::newRow("keep extras, clean")
            << false << false << QStringList { "handwriting 12x9", "note 3x7", "note 6x7", "medicine" };
        // The blank medicine is dropped. The typed note would not be a candidate, since it has
        // text and is placed by the shape.
        QTest::newRow("drop blank extras, dirty")
            << true << true << QStringList { "handwriting 12x9", "note 3x7", "note 6x7" };
    }
    void boardShapesArrangeTheBlocks()
    {
        QFETCH(bool, dirty);
        QFETCH(bool, dropBlank);
        QFETCH(QStringList, expected);
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* note = editor.addPaper(openingPaper("note"));
        note->setText("typed");
        editor.addPaper(openingPaper("medicine"));
        // In the dirty row the mark from adding and typing is left in place, so both starting
        // states are covered.
        if (!dirty)
            editor._markClean();
        QList<models::StartingBlock> shape;
        // The first entry has type note but names the handwriting paper, and the paper id wins: a
        // new 12x9 block is made and the typed note is not used. The second entry takes that note,
        // raising 1x3 to 3x7. The third finds no unused note and creates one, 6x5 becoming 6x7.
        shape << models::StartingBlock { VisitItemType::note, 12, 2, QStringLiteral("handwriting"), std::nullopt }
              << models::StartingBlock { VisitItemType::note, 1, 3, std::nullopt, std::nullopt }
              << models::StartingBlock { VisitItemType::note, 6, 5, std::nullopt, std::nullopt };
        editor.applyBoardShape(shape, {}, dropBlank);
        QStringList got;
        for (const VisitBlock* b : editor.blocks()) {
            // Sizes are written for the blocks the shape placed; an extra block is compared by
            // paper id alone, as the shape says nothing about its size.
            got << (got.size() < shape.size() ? QStringLiteral("%1 %2x%3").arg(b->paper.id).arg(b->w).arg(b->h)
                                              : b->paper.id);
        }
        QCOMPARE(got, expected);
        QCOMPARE(editor.blocks().at(1), note); // the typed note took the first mention
        QCOMPARE(editor.dirty(), dirty);
        QSignalSpy spy(&editor, &VisitEditorController::changed);
        // An empty shape is ignored entirely: no signal, although dropping blank blocks is asked
        // for.
        editor.applyBoardShape({}, {}, true);
        QCOMPARE(spy.count(), 0);
    }

    void disposeWaitsForTheSave()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        // Set by hand to stand for a running save. Disposing then records the request and leaves
        // the editor usable until the save has ended and _disposeNow is called.
        editor.saving = true;
        editor.dispose();
        QVERIFY(!editor.disposed && editor.disposeRequested);
        editor.saving = false;
        editor._disposeNow();
        QVERIFY(editor.disposed);
        editor._disposeNow(); // once only
        QVERIFY(editor.disposed);
    }

    // init adopts today's visit once and reads the previous visit's summary.
    void initAdoptsTodayAndSummarisesTheLastVisit()
    {
        // Today's visit id is built from the date, so the clock is fixed for init() to look for
        // "daily_2026-03-09".
        utils::Clock::setForTesting([] { return QDateTime(QDate(2026, 3, 9), QTime(10, 0)); });
        const services::VisitService visits(m_db);
        testing_support::waitFor(m_db.doc("patients/p1").set({ { "fullName", "Rana" }, { "phone", "0770" } }));
        // The earlier visit holds four kinds of item, so that the summary can show which of them
        // it takes up.
        testing_support::waitFor(visits.createVisit("doc", "p1",
            { openingItem(VisitItemType::note, "old note"), openingItem(VisitItemType::medicine, "Amoxil"),
                openingItem(VisitItemType::test, "CBC"), openingItem(VisitItemType::xray, "Chest") },
            std::nullopt, QDateTime(QDate(2026, 3, 1), QTime(9, 0))));
        // Saved two hours before the fixed time on the same day, so this is the visit init()
        // adopts, and the one of 1 March becomes the last visit.
        testing_support::waitFor(visits.createVisit("doc", "p1", { openingItem(VisitItemType::medicine, "Zinc") },
            std::nullopt, QDateTime(QDate(2026, 3, 9), QTime(8, 0))));
        VisitEditorController editor("doc", "p1", "Rana");
        editor.setBackends({ m_db, nullptr, nullptr, {} });
        testing_support::waitFor(editor.init());
        QCOMPARE(editor.visitId, std::optional<QString>("daily_2026-03-09"));
        QCOMPARE(paperIdsOf(editor), QStringList { "medicine=Zinc" });
        QCOMPARE(editor.patient->phone, QStringLiteral("0770"));
        QCOMPARE(editor.lastVisitDay, std::optional<QString>("01/03/2026"));
        // The note comes first as plain text, then the medicine and the test with their signs. The
        // X-ray "Chest" is left out.
        QCOMPARE(editor.lastVisitSummary, std::optional<QString>("old note\n💊 Amoxil\n🧪 CBC"));
    }

    void labOrdersFollowTheText()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        // Each line that is not blank becomes an order with its outer spaces removed, so this text
        // gives two orders.
        editor.setLabOrder(QStringLiteral("lab1"), QStringLiteral("City Lab"), "CBC\n\n  Lipid profile  ");
        QCOMPARE(editor.labOrderText(), QStringLiteral("CBC\nLipid profile"));
        QCOMPARE(editor.labOrderLabId(), std::optional<QString>("lab1"));
        // Marks CBC as already sent. The next text keeps CBC and swaps Lipid profile for HbA1c, so
        // both outcomes show in one call.
        editor.labOrders[0].placed = true;
        // The same order kept in a new text stays placed; a new one is not.
        editor.setLabOrder(QStringLiteral("lab1"), QStringLiteral("City Lab"), "CBC\nHbA1c");
        QVERIFY(editor.labOrders[0].placed);
        QVERIFY(!editor.labOrders[1].placed);
        editor._markClean();
        // Text with nothing but white space empties the list, and since there were orders to
        // remove this counts as an edit.
        editor.setLabOrder(std::nullopt, std::nullopt, " \n ");
        QVERIFY(editor.labOrders.isEmpty() && editor.dirty());
        editor._markClean();
        // The list is already empty, so clearing it again must leave the editor clean.
        editor.clearLabOrder();
        QVERIFY(!editor.dirty());
    }

    void followUpAndQueueRowChanges()
    {
        // The editor is tied to queue row q1, which decides below which row updates it accepts.
        VisitEditorController editor("doc", "p1", "Rana", QStringLiteral("q1"));
        const QDateTime day(QDate(2026, 3, 20), QTime(0, 0));
        editor.setFollowUp(day);
        // The booking belongs to one day: setting 20 March again keeps it, while moving to 21
        // March drops it, as the new day has not been booked.
        editor.followUpBooked = true;
        editor.setFollowUp(day);
        QVERIFY(editor.followUpBooked);
        editor.setFollowUp(day.addDays(1));
        QVERIFY(!editor.followUpBooked);
        QCOMPARE(editor._followUpDay(), std::optional<QString>("2026-03-21"));
        editor.setFollowUp(std::nullopt);
        QVERIFY(!editor._followUpDay());

        models::QueueEntry row;
        row.id = QStringLiteral("q1");
        editor.updateQueueRow(row);
        // With no price override and no follow-up mark the row counts as an ordinary "visit".
        QCOMPARE(editor.visitKind(), std::optional<QString>("visit"));
        models::QueueEntry moved = row;
        moved.status = QStringLiteral("in_progress");
        editor.updateQueueRow(moved);
        QCOMPARE(editor.queueRow->status, row.status); // status alone does not replace the row
        // A price of 0 is a set value, not a missing one, and turns the kind into "free". Unlike
        // the status, a changed price does replace the row.
        moved.priceOverride = 0;
        editor.updateQueueRow(moved);
        QCOMPARE(editor.visitKind(), std::optional<QString>("free"));
        models::QueueEntry other = moved;
        // A row with another id is not this editor's row. Its follow-up mark must not reach the
        // editor, so the kind stays "free".
        other.id = QStringLiteral("q2");
        other.followUp = true;
        editor.updateQueueRow(other);
        QCOMPARE(editor.visitKind(), std::optional<QString>("free"));
    }

    void vitalsAndSummaryPapers()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        // Removing the vital signs marks the editor dirty even though this one was opened without
        // any.
        editor.removeVitals();
        QVERIFY(editor.dirty() && !editor.vitals);
        // Opening them a second time returns the same block, and the summary below behaves alike,
        // so four calls leave two blocks on the board.
        VisitBlock* vitals = editor.openVitals();
        QCOMPARE(editor.openVitals(), vitals);
        QVERIFY(editor.showVitals());
        editor.openSummary();
        editor.openSummary();
        QCOMPARE(editor.blocks().size(), 2);
        editor.removeSummary();
        QVERIFY(!editor.showSummary());
    }

    // A list saved from the visit is one edit over what is stored: an allergy added at reception meanwhile
    // stays.
    void patientListKeepsAnotherDesksChange()
    {
        const QString admin = testing_support::addStaff(
            *cloud::CloudApp::find(), "doc@clinic.test", "password1", QStringLiteral("admin"), "Dr Rana");
        // The saves below run while this admin account is signed in.
        testing_support::waitFor(
            cloud::CloudApp::find()->directory().signInWithEmailAndPassword("doc@clinic.test", "password1"));
        Q_UNUSED(admin);
        const services::PatientService patients(m_db);
        testing_support::waitFor(
            m_db.doc("patients/p1").set(models::Patient::namesToRecord("allergies", { "Penicillin" })));
        VisitEditorController editor("doc", "p1", "Rana");
        editor.setBackends({ m_db, nullptr, nullptr, {} });
        // The patient has not been loaded yet, so there is no earlier list to compare with and the
        // save is refused. After refreshPatient the editor knows Penicillin as its starting point.
        QVERIFY(!testing_support::waitFor(editor.savePatientList("allergies", { "Latex" })));
        testing_support::waitFor(editor.refreshPatient());
        QCOMPARE(editor.patient->allergies, QStringList { "Penicillin" });
        // Reception adds one meanwhile.
        testing_support::waitFor(
            patients.updatePatient("p1", models::Patient::namesToRecord("allergies", { "Penicillin", "Dust" })));
        // Against the loaded Penicillin, the new list means "remove Penicillin, add Latex".
        // Applied to the stored Penicillin and Dust this gives Dust and Latex; writing the list as
        // it stands would have lost Dust.
        QVERIFY(testing_support::waitFor(editor.savePatientList("allergies", { "Latex" })));
        // The editor's own copy has to follow the merged result, because it is the starting point
        // for the next save.
        QCOMPARE(editor.patient->allergies, (QStringList { "Dust", "Latex" }));
        const std::optional<models::Patient> stored = testing_support::waitFor(patients.getPatient("p1"));
        QCOMPARE(stored->allergies, (QStringList { "Dust", "Latex" }));
        // Saving a list equal to the current one changes nothing and still reports success.
        QVERIFY(testing_support::waitFor(editor.savePatientList("allergies", { "Dust", "Latex" })));
    }
};

ORVANE_TEST(VisitEditorOpeningTest)
#include "visit_editor_opening_test.moc"
