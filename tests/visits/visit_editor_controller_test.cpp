/*
 * Drives the visit editor controller in memory, with no backends set, and reads back its blocks,
 * its dirty mark and its changed signal. Each test builds its own editor, adds papers to it and
 * then makes the edit under test. Adding a paper is itself an edit, so a test that watches a later
 * step calls _markClean() first; whatever is dirty after that comes from the later step. Signal
 * spies are likewise created just before the call they count.
 */
#include "controllers/visit_editor_controller.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QTest>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using models::PaperType;

namespace {

// An id missing from the built-in list does not fail here: paperFor supplies a paper of type other
// instead, so a mistyped id can only show up in a later comparison.
PaperType builtInPaper(const QString& id)
{
    for (const PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(models::VisitItemType::other, { {}, id, {} });
}

} // namespace

// Qt Test runs the private slots through the meta-object, and a slot ending in _data supplies the
// rows for the slot of the same name. The class sits in a .cpp file, which is why the generated
// .moc is included at the end.
class VisitEditorControllerTest : public QObject {
    Q_OBJECT

private slots:
    void singlePapersAreAddedOnce_data()
    {
        QTest::addColumn<QString>("paperId");
        QTest::addColumn<bool>("once");
        QTest::newRow("summary") << "summary" << true;
        QTest::newRow("panel") << "patient-info" << true;
        QTest::newRow("note") << "note" << false;
    }
    void singlePapersAreAddedOnce()
    {
        QFETCH(QString, paperId);
        QFETCH(bool, once);
        VisitEditorController editor("doc", "p1", "Patient");
        VisitBlock* first = editor.addPaper(builtInPaper(paperId));
        QVERIFY(editor.dirty() && editor.boardTouched());
        // Without this the dirty mark left by the first add would hide whether the second one
        // changed anything.
        editor._markClean();
        QSignalSpy spy(&editor, &VisitEditorController::changed);
        // For a paper held once, the second add hands back the first block and changes nothing. A
        // note gives a second block, two blocks in total and a dirty editor.
        VisitBlock* second = editor.addPaper(builtInPaper(paperId));
        QCOMPARE(second == first, once);
        QCOMPARE(editor.blocks().size(), once ? 1 : 2);
        QCOMPARE(editor.dirty(), !once);
        QCOMPARE(spy.count(), once ? 0 : 2); // a first edit notifies twice
    }

    void linesAreAppendedToTheLastBlockOfThePaper()
    {
        VisitEditorController editor("doc", "p1", "Patient");
        const PaperType medicine = builtInPaper("medicine");
        editor.addPaper(medicine);
        VisitBlock* later = editor.addPaper(medicine);
        // Trailing spaces and blank lines must go before the new line is joined on, so the result
        // is "Aspirin\nZinc" with no gap, and the earlier medicine block stays empty.
        later->setText("Aspirin  \n\n  ");
        editor.quickInsert(medicine, "Zinc");
        QCOMPARE(later->text(), QStringLiteral("Aspirin\nZinc"));
        QCOMPARE(editor.blocks().at(0)->text(), QString());
        // No test paper is on the board yet, so the insert creates the block and the line becomes
        // its whole text.
        VisitBlock* test = editor.quickInsert(builtInPaper("test"), "CBC");
        QCOMPARE(test->text(), QStringLiteral("CBC"));
    }

    void resizeIsClamped_data()
    {
        QTest::addColumn<QString>("paperId");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("wantW");
        QTest::addColumn<int>("wantH");
        // Width 20 is cut to 12 columns, and height 2 is raised to the 9 rows handwriting needs.
        QTest::newRow("handwriting, too wide and low") << "handwriting" << 20 << 2 << 12 << 9;
        // The note's limits from the other side: width 1 is raised to 3, height 40 is cut to 30.
        QTest::newRow("note, too narrow and tall") << "note" << 1 << 40 << 3 << 30;
        QTest::newRow("x-ray keeps nine rows") << "xray" << 6 << 8 << 6 << 9;
    }
    void resizeIsClamped()
    {
        QFETCH(QString, paperId);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, wantW);
        QFETCH(int, wantH);
        VisitEditorController editor("doc", "p1", "Patient");
        VisitBlock* block = editor.addPaper(builtInPaper(paperId));
        editor._markClean();
        // Resizing changes the layout but leaves the editor clean, unlike adding or moving a
        // block.
        editor.resizeBlock(block, w, h);
        QCOMPARE(block->w, wantW);
        QCOMPARE(block->h, wantH);
        QVERIFY(!editor.dirty());
        QSignalSpy spy(&editor, &VisitEditorController::changed);
        // The same raw size clamps to the size the block already has, so this call must stay
        // silent.
        editor.resizeBlock(block, w, h);
        QCOMPARE(spy.count(), 0);
    }

    void moveKeepsIndicesInRange()
    {
        VisitEditorController editor("doc", "p1", "Patient");
        for (const char* id : { "note", "medicine", "test" })
            editor.addPaper(builtInPaper(id));
        editor._markClean();
        // Three blocks have indices 0 to 2, so target 3 is out of range and must not count as an
        // edit.
        editor.moveItem(0, 3);
        QVERIFY(!editor.dirty());
        editor.moveItem(2, 0);
        QCOMPARE(editor.blocks().at(0)->paper.id, QStringLiteral("test"));
        QVERIFY(editor.dirty());
    }

    void styleOverridesAreClamped()
    {
        VisitEditorController editor("doc", "p1", "Patient");
        VisitBlock* block = editor.addPaper(builtInPaper("note"));
        // Line heights are kept to two decimals, so 1.237 becomes 1.24; 3 is then cut to the upper
        // limit of 2.4.
        editor.setBlockLineHeight(block, 1.237);
        QCOMPARE(*block->lineHeight, 1.24);
        editor.setBlockLineHeight(block, 3);
        QCOMPARE(*block->lineHeight, 2.4);
        editor.setBlockFontSize(block, 40);
        QCOMPARE(*block->fontSize, 28.0);
        // An empty optional removes the override, and the effective size falls back to 15 rather
        // than staying at the clamped 28.
        editor.setBlockFontSize(block, std::nullopt);
        QCOMPARE(block->effectiveFontSize(), 15.0);
    }

    void formAnswersRenderTheText()
    {
        // One section with two fields: fieldKey(0, 0) below addresses "Left", the first field of
        // the first section.
        const auto form = models::ClinicForm::fromMap(cloud::ValueMap { { "id", "form-eye" }, { "name", "Eye" },
            { "sections",
                cloud::ValueList { cloud::ValueMap { { "kind", "fields" }, { "title", "Vision" },
                    { "fields", cloud::ValueList { "Left", "Right" } } } } } });
        QVERIFY(form);
        PaperType paper { form->id, models::VisitItemType::other, form->name, models::PaperContent::form, true, form };
        VisitEditorController editor("doc", "p1", "Patient");
        VisitBlock* block = editor.addPaper(paper);
        QCOMPARE(editor.addPaper(paper), block);
        editor.setFormValue(block, models::FormSection::fieldKey(0, 0), "6/6");
        QVERIFY(block->text().contains("6/6"));
        // An empty answer removes its key instead of storing a blank, so the text goes back to
        // what the form renders with no answers. The block still names its form for storage.
        editor.setFormValue(block, models::FormSection::fieldKey(0, 0), "");
        QVERIFY(block->formValues.isEmpty());
        QCOMPARE(block->text(), form->renderText({}));
        QCOMPARE(block->formToStore().first, std::optional<QString>("form-eye"));
    }

    void contentDecidesWhatIsSaved()
    {
        VisitEditorController editor("doc", "p1", "Patient");
        VisitBlock* blank = editor.addPaper(builtInPaper("note"));
        // Spaces alone are not writing, and the patient-info paper added next does not count as
        // content either.
        blank->setText("   ");
        editor.addPaper(builtInPaper("patient-info"));
        QVERIFY(!editor.hasAnythingToSave());
        QVERIFY(!editor.hasWriting());
        // Having a vital signs object is enough, even with no reading filled in.
        editor.vitals = models::VitalSigns {};
        QVERIFY(editor.hasAnythingToSave());
        editor.vitals.reset();
        VisitBlock* drawn = editor.addPaper(builtInPaper("handwriting"));
        // A single point makes the drawing worth saving; the blank note and the patient-info paper
        // are left out of the list.
        editor.setDrawingPoints(drawn, { models::HandwritingPoint { 0.1, 0.1, false, 1 } });
        QCOMPARE(editor._blocksToSave(), QList<VisitBlock*> { drawn });
    }

    void typingGoesToTheLastFocusedTypingBlock()
    {
        VisitEditorController editor("doc", "p1", "Patient");
        VisitBlock* note = editor.addPaper(builtInPaper("note"));
        VisitBlock* medicine = editor.addPaper(builtInPaper("medicine"));
        VisitBlock* drawing = editor.addPaper(builtInPaper("handwriting"));
        // Nothing has been focused yet, so typing goes to the first block.
        QCOMPARE(editor.typingBlock(), note);
        medicine->markFocused();
        editor.setDrawingPoints(drawing, { models::HandwritingPoint { 0.2, 0.2, false, 1 } }); // the canvas is used
        QCOMPARE(editor.typingBlock(), medicine);
        // Removing the remembered block must not leave it as the typing target; the choice falls
        // back to the note.
        editor.removeItem(medicine);
        QCOMPARE(editor.typingBlock(), note);
        const bool before = drawing->drawMode;
        // A handwriting block keeps its draw mode, so toggling it has no effect.
        editor.toggleDrawMode(drawing);
        QCOMPARE(drawing->drawMode, before);
    }
};

ORVANE_TEST(VisitEditorControllerTest)
#include "visit_editor_controller_test.moc"
