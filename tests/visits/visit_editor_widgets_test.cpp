/*
 * Exercises the widgets a visit is written with (paper names and icons, line suggestions,
 * handwriting pad, form sheets, vital signs and the body that hosts them) as Qt tests that send
 * real mouse, pen, touch and key events. Most tests follow one path: make a controller, add a
 * paper to get a block, build a view on that block, act on the view, then read the result back
 * from the block, the controller or a signal spy. Several tests build two views on one block or
 * one set of vitals, because the views share that state and must not undo each other. Tests that
 * depend on focus, visibility or layout wait for the window to be exposed or active before they
 * act. Where learning or layout finishes on a later event loop turn, the checks retry instead of
 * comparing once.
 */
#include "branding/app_vertical.h"
#include "controllers/visit_editor_controller.h"
#include "data/medicine_library.h"
#include "l10n/app_strings.h"
#include "platform/storage/app_folders.h"
#include "services/visits/dictionary_service.h"
#include "support/settle.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/visit_editor/form_sheet.h"
#include "widgets/visit_editor/handwriting_canvas.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/visit_editor/suggest_field.h"
#include "widgets/visit_editor/visit_block_body.h"
#include "widgets/visit_editor/vital_signs_form.h"
#include "widgets/workspace/panel_for.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTabletEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;
using controllers::VisitBlock;
using controllers::VisitEditorController;
using widgets::FormSheet;
using widgets::HandwritingCanvas;
using widgets::SuggestField;
using widgets::VitalSignsForm;

namespace {

// Looks the id up among the built-in papers of the vertical in force at the moment of the call, so
// a test that wants dental papers must switch the vertical first. An id not found there falls back
// to what paperFor makes of an item of type other carrying that id.
models::PaperType widgetPaper(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers(Vertical::isDental(), true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(models::VisitItemType::other, { {}, id, {} });
}

// One section of each kind the form tests touch, and their order matters: answer ids are built
// from the section's position, so fields answer as s0f0 and s0f1, the table as s1r0c0 and s1r0c1,
// the options as s2o0 to s2o2 and the free text as s3t. Moving a section changes every id the
// tests ask for.
models::ClinicForm widgetForm()
{
    const auto form = models::ClinicForm::fromMap(cloud::ValueMap { { "id", "form-eye" }, { "name", "Eye" },
        { "sections",
            cloud::ValueList { cloud::ValueMap { { "kind", "fields" }, { "title", "Vision" },
                                   { "fields", cloud::ValueList { "Left", "Right" } } },
                cloud::ValueMap {
                    { "kind", "table" }, { "title", "" }, { "columns", cloud::ValueList { "Sph", "Cyl" } } },
                cloud::ValueMap { { "kind", "checklist" }, { "title", "Lens" },
                    { "options", cloud::ValueList { "Clear", "Cloudy", "Absent" } } },
                cloud::ValueMap { { "kind", "text" }, { "title", "ملاحظات" } } } } });
    return *form;
}

// A visit screen's two views of one block: the board's page, on screen, and the single-patient page, hidden.
struct TwoPages {
    // The board is added to the stack first, which makes it the current page; the single page
    // stays hidden until a test switches to it. Only the board gets a view here, so a test decides
    // when the second one appears.
    TwoPages(const l10n::AppStrings& strings, VisitEditorController* editor, VisitBlock* block, QSize size)
        : m_strings(strings)
        , m_editor(editor)
        , m_block(block)
    {
        new QVBoxLayout(board);
        new QVBoxLayout(single);
        tile = new widgets::VisitBlockBody(editor, block, strings, { strings.enterDetails(), 4, false, true, false });
        board->layout()->addWidget(tile);
        pages.addWidget(board);
        pages.addWidget(single);
        pages.resize(size);
        pages.show();
    }
    // Builds the second view after the board's view is already on screen, the order in which a
    // newcomer could wrongly take over the shared document or canvas. The page owns the view
    // through its layout, though a test may delete it earlier.
    widgets::VisitBlockBody* addHidden()
    {
        auto* view = new widgets::VisitBlockBody(
            m_editor, m_block, m_strings, { m_strings.enterDetails(), 4, false, false, false });
        single->layout()->addWidget(view);
        return view;
    }

    // Held by reference, so the strings must outlive this object; the tests pass a member of the
    // test class.
    const l10n::AppStrings& m_strings;
    VisitEditorController* m_editor;
    VisitBlock* m_block;
    // A value, not a pointer: its destructor takes both pages and their views along. Tests declare
    // the controller before this object, so the views are gone before the block and controller
    // they point to.
    QStackedWidget pages;
    QWidget* board = new QWidget;
    QWidget* single = new QWidget;
    widgets::VisitBlockBody* tile = nullptr;
};

// A block's entry with a button after it, in a window on screen.
struct EntryThenButton {
    // The button goes into the window after the body, so it comes next in the tab order and is
    // where focus should land when it leaves the entry.
    EntryThenButton(const l10n::AppStrings& strings, VisitEditorController* editor, VisitBlock* block)
    {
        auto* column = new QVBoxLayout(&window);
        body = new widgets::VisitBlockBody(editor, block, strings, { strings.enterDetails(), 4, false, true, false });
        after = new QPushButton(QStringLiteral("after"));
        column->addWidget(body);
        column->addWidget(after);
        window.show();
    }

    QWidget window;
    widgets::VisitBlockBody* body = nullptr;
    QPushButton* after = nullptr;
};

// Writes next to the test executable and replaces the picture of an earlier run; the .png suffix
// selects the format.
void saveShot(QWidget* widget, const QString& name)
{
    widget->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath(name + QStringLiteral(".png")));
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row.
class VisitEditorWidgetsTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    l10n::AppStringsAr m_ar;

private slots:
    // Runs after each test and each data row, so the dental vertical set by bodiesByPaper cannot
    // change which built-in papers a later test finds.
    void cleanup() { Vertical::setCurrent(AppVertical::medical); }

    void papersAreNamedAndMarked_data()
    {
        QTest::addColumn<models::PaperType>("paper");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::newRow("summary") << VisitEditorController::summaryPaper() << m_en.whatHappened() << "description";
        // Name and icon are decided apart: the paper has a name of its own, which must win over
        // any standard label, while the icon is still the warning sign although its item type is
        // just other.
        QTest::newRow("custom allergies paper keeps its name") << models::PaperType { "allergy-list",
            models::VisitItemType::other, "My list", models::PaperContent::allergies, true, std::nullopt }
                                                               << "My list"
                                                               << "warning";
        QTest::newRow("medicine") << widgetPaper("medicine") << m_en.itemMedicine() << "medication";
        QTest::newRow("handwriting") << widgetPaper("handwriting") << m_en.paperHandwriting() << "draw";
    }
    void papersAreNamedAndMarked()
    {
        QFETCH(models::PaperType, paper);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QCOMPARE(widgets::paperLabel(m_en, paper), label);
        QCOMPARE(widgets::paperIcon(paper), icon);
    }

    // Learned lines first, then medicine lines that begin with the query in list order, then lines that only
    // contain it; ten at most, and a line offered once whatever its letter case.
    void suggestionsMergeLearnedAndMedicineLines()
    {
        // Queries below count on a dictionary that holds no medicine lines yet: the first result
        // must equal the list's own lines exactly.
        services::DictionaryService dictionary(
            QDir(platform::AppFolders::applicationSupport()).filePath("suggest-dictionary.json"));
        const models::PaperType medicine = widgetPaper("medicine");
        const QStringList list = data::kMedicineOptions();
        QStringList beginning;
        for (const QString& line : list) {
            // Rebuilds the expected answer independently: lines that begin with the query in any
            // letter case, in list order, cut at ten.
            if (line.toLower().startsWith("amox") && beginning.size() < 10)
                beginning << line;
        }
        // The query is in capitals while the expected lines were matched in lower case, so this
        // also proves that case is ignored.
        QList<widgets::SuggestChoice> got = SuggestField::choicesFor(dictionary, list, medicine, "AMOX");
        QStringList texts;
        for (const auto& c : got)
            texts << c.text;
        QCOMPARE(texts, beginning);

        // Waits for each line to be learned, so the next query sees it. The first is a list line
        // in capitals, to test for duplicates across letter case; the second holds "clav" only in
        // its middle.
        testing_support::waitFor(dictionary.learnLine("medicine", beginning.first().toUpper()));
        testing_support::waitFor(dictionary.learnLine("medicine", "Take with clavulanate food"));
        got = SuggestField::choicesFor(dictionary, list, medicine, "amox");
        QCOMPARE(got.first().text, beginning.first().toUpper());
        // A use count marks a line as learned; lines from the medicine list come without one.
        QVERIFY(got.first().uses.has_value());
        QCOMPARE(got.count(widgets::SuggestChoice { beginning.first(), std::nullopt }), 0); // offered once, learned
        // One learned line plus nine from the medicine list: the learned line takes up one of the
        // ten places instead of adding an eleventh.
        QCOMPARE(got.size(), 10);
        // A learned line that merely contains the query still comes before the medicine lines, and
        // the second choice has no use count, so it comes from the list.
        got = SuggestField::choicesFor(dictionary, list, medicine, "clav");
        QCOMPARE(got.first().text, QStringLiteral("Take with clavulanate food"));
        QVERIFY(!got.at(1).uses);
        // The medicine list is passed in here too, yet a note gets none of it, nor the lines
        // learned for medicines.
        QVERIFY(SuggestField::choicesFor(dictionary, list, widgetPaper("note"), "amox").isEmpty());
        // With nothing typed, the two learned lines are all that is offered; the medicine list
        // waits for a query.
        QCOMPARE(SuggestField::choicesFor(dictionary, list, medicine, "").size(), 2);
    }

    // Follows one block's text through four ways of adding a line: blank Enter, typed Enter, a
    // commit that is told not to learn, and a pick from the drop-down. The dictionary is checked
    // along the way, since only the typed Enter may change it.
    void enterLearnsButAPickedLineDoesNot()
    {
        services::DictionaryService dictionary(
            QDir(platform::AppFolders::applicationSupport()).filePath("commit-dictionary.json"));
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(widgetPaper("note"));
        // The trailing spaces and line break are there on purpose: they show when the field tidies
        // the end of the existing text.
        block->setText("Seen  \n");
        SuggestField field(&editor, block, m_en, &dictionary);
        // Blanks count as nothing typed, so the block is left exactly as it was, its trailing
        // spaces included.
        field.entry()->setText("   ");
        QTest::keyClick(field.entry(), Qt::Key_Return);
        QCOMPARE(block->text(), QStringLiteral("Seen  \n"));
        field.entry()->setText("Rest for two days");
        QTest::keyClick(field.entry(), Qt::Key_Return);
        // The old text loses its trailing whitespace before the new line is joined with a single
        // break; otherwise the note would hold "Seen  ", an empty line and then the new one.
        QCOMPARE(block->text(), QStringLiteral("Seen\nRest for two days"));
        // Learning finishes after the key press has returned, hence the retry; the block's text
        // above is already right without one.
        QTRY_COMPARE(dictionary.entriesFor("note").size(), 1);
        QTRY_VERIFY(field.entry()->text().isEmpty());
        // With false as the second argument the line is written but not learned, so the dictionary
        // still holds one entry.
        field.commit("Drink water", false);
        QCOMPARE(block->text(), QStringLiteral("Seen\nRest for two days\nDrink water"));
        QCOMPARE(dictionary.entriesFor("note").size(), 1);

        // The learned line is offered at once, in a drop-down no larger than 460 x 280; picking it teaches nothing.
        field.show();
        // The drop-down belongs to an entry that has focus, and focus can only be given reliably
        // once the window is exposed and activated.
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        field.entry()->setFocus();
        QTRY_VERIFY(field.entry()->hasFocus());
        field.entry()->setText("rest");
        QTRY_VERIFY(field.popup() && field.popup()->isVisible());
        QVERIFY(field.popup()->width() <= SuggestField::kPopupWidth
            && field.popup()->height() <= SuggestField::kPopupHeight);
        QCOMPARE(field.shownChoices().first().text, QStringLiteral("Rest for two days"));
        field.pick(0);
        // The same line now stands in the note twice: picking does not refuse a line the block
        // already has.
        QVERIFY(block->text().endsWith("\nRest for two days"));
        // Still one use, from the typed Enter; the pick must not raise the count.
        QCOMPARE(dictionary.entriesFor("note").first().uses, 1);
    }

    // The keys of the medicine drop-down: the arrows mark a line, Enter takes the marked line whole and
    // teaches nothing; with no line marked, Enter takes what was typed and learns it.
    void suggestionKeysTakeTheMarkedLine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("learned");
        const QString augmentin = QStringLiteral("Amoxicillin/Clavulanate (Augmentin)");
        // clang-format off
        QTest::newRow("third line") << "Amox" << "Down Down Down Enter" << u"Amoxicillin — 500 mg cap"_s << false;
        // The marked line is stored in the list's spelling, not the typed one: "amox" becomes
        // "Amoxicillin", the first match. The rows rely on the order of the medicine list, so a
        // change there moves the expected lines.
        QTest::newRow("first line, lower case") << "amox" << "Down Enter" << "Amoxicillin" << false;
        // The keypad's Enter arrives as a different key code with a modifier, so it needs a row of
        // its own. Two steps down reach the second match.
        QTest::newRow("keypad Enter") << "amox" << "Down Down KeypadEnter" << u"Amoxicillin — 250 mg cap"_s << false;
        QTest::newRow("back up") << "Amox" << "Down Down Up Enter" << "Amoxicillin" << false;
        // Up from the first line leaves nothing marked, so Enter falls back to the typed "Amox"
        // and learns it.
        QTest::newRow("up past the first line") << "Amox" << "Down Up Enter" << "Amox" << true;
        // Fourteen steps over ten lines: the mark must stay on the tenth. If it wrapped round,
        // Enter would take a line near the top instead.
        QTest::newRow("down stops at the tenth") << "Amox" << QStringLiteral("Down ").repeated(14) + "Enter"
                                                 << augmentin + u" — 1 g tab"_s << false;
        // From nothing marked, one page down goes straight to the tenth and last line.
        QTest::newRow("page down") << "amox" << "PageDown Enter" << augmentin + u" — 1 g tab"_s << false;
        // Escape drops the mark together with the list. If the mark survived, Enter would store
        // "Amoxicillin" although no list is visible.
        QTest::newRow("escape closes, typed text stays") << "Amox" << "Down Escape Enter" << "Amox" << true;
        QTest::newRow("nothing marked") << "Amox" << "Enter" << "Amox" << true;
        // No line begins with "clav", so the first line that contains it is taken.
        QTest::newRow("contains only") << "clav" << "Down Enter" << augmentin << false;
        // With no match there is nothing to mark: Down has no effect and Enter treats the text as
        // typed.
        QTest::newRow("no match") << "Rest 3 days" << "Down Enter" << "Rest 3 days" << true;
        // clang-format on
    }
    void suggestionKeysTakeTheMarkedLine()
    {
        QFETCH(QString, typed);
        QFETCH(QString, keys);
        QFETCH(QString, stored);
        QFETCH(bool, learned);
        const QString file = QDir(platform::AppFolders::applicationSupport()).filePath("keys-dictionary.json");
        // Each row needs an empty dictionary. A line learned by an earlier row, such as "Amox",
        // would be offered first and push the medicine lines down by one, so a row that steps to
        // the third line would store the second.
        QFile::remove(file);
        services::DictionaryService dictionary(file);
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(widgetPaper("medicine"));
        SuggestField field(&editor, block, m_en, &dictionary);
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        field.entry()->setFocus();
        QTRY_VERIFY(field.entry()->hasFocus());
        // Types key by key instead of setting the text, so the suggestions build up as they do for
        // a user.
        QTest::keyClicks(field.entry(), typed);
        // Names used in the rows must be listed here: a missing one would look up as key code zero
        // and the step would silently do nothing useful.
        static const QHash<QString, Qt::Key> named { { "Down", Qt::Key_Down }, { "Up", Qt::Key_Up },
            { "PageDown", Qt::Key_PageDown }, { "Enter", Qt::Key_Return }, { "KeypadEnter", Qt::Key_Enter },
            { "Escape", Qt::Key_Escape } };
        // Every key goes to the entry, not to the drop-down, so the entry has to steer the list
        // while it keeps the focus.
        for (const QString& key : keys.split(' ', Qt::SkipEmptyParts))
            QTest::keyClick(field.entry(), named.value(key),
                key == QLatin1String("KeypadEnter") ? Qt::KeypadModifier : Qt::NoModifier);
        QCOMPARE(block->text(), stored);
        QTRY_COMPARE(dictionary.entriesFor("medicine").size(), learned ? 1 : 0);
        if (learned)
            QCOMPARE(dictionary.entriesFor("medicine").first().text, stored);
        QTRY_VERIFY(field.entry()->text().isEmpty());
    }

    // Strokes by mouse, pen and finger: fractions of the area, one pointer at a time, and a point outside
    // the area splits the stroke.
    void canvasRecordsStrokesFromEveryPointer()
    {
        HandwritingCanvas canvas({}, { "Pen:", "Undo", "Clear" });
        canvas.resize(600, 400);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        // Stroke points become fractions of the pad, so the pad must have been laid out and
        // measured before its size is read below.
        QTRY_VERIFY(canvas.measuredSize().has_value());
        QSignalSpy spy(&canvas, &HandwritingCanvas::changed);
        QWidget* pad = canvas.pad();
        const QSize area = pad->size();
        // A press at a quarter of the width and height should be stored as about 0.25, whatever
        // size the pad turns out to be.
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(area.width() / 4, area.height() / 4));
        QTest::mouseMove(pad, QPoint(area.width() / 2, area.height() / 2));
        QTest::mouseMove(pad, QPoint(area.width() + 50, area.height() / 2)); // outside
        QTest::mouseMove(pad, QPoint(area.width() * 3 / 4, area.height() / 2));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(area.width() * 3 / 4, area.height() / 2));
        // The whole drag is reported once, at the release, even though it passes outside the pad
        // and comes back as a second stroke.
        QCOMPARE(spy.count(), 1);
        const auto points = spy.last().first().value<QList<models::HandwritingPoint>>();
        // Press, first move, the move back inside and the release make four; the point outside is
        // dropped and not pulled to the edge.
        QCOMPARE(points.size(), 4);
        QCOMPARE(points[0].move, false);
        QCOMPARE(points[1].move, true);
        QCOMPARE(points[2].move, false); // after the point outside: a new stroke
        // The hundredth of slack covers whole-pixel positions, since a quarter of the width is
        // rounded down.
        QVERIFY(qAbs(points[0].x - 0.25) < 0.01 && qAbs(points[1].y - 0.5) < 0.01);

        // A finger: the second finger is ignored while the first is down.
        QPointingDevice* screen = QTest::createTouchDevice();
        // Each statement sends one touch event, because the sequence is delivered when the
        // temporary object dies at the end of the line. Fingers that do not move must still be
        // listed as stationary.
        QTest::touchEvent(pad, screen).press(0, QPoint(20, 20));
        QTest::touchEvent(pad, screen).stationary(0).press(1, QPoint(200, 200));
        QTest::touchEvent(pad, screen).move(0, QPoint(40, 40)).stationary(1);
        QTest::touchEvent(pad, screen).release(0, QPoint(40, 40)).stationary(1);
        QTest::touchEvent(pad, screen).release(1, QPoint(200, 200));
        // Only the first finger's release reports a drawing; the second finger's later release
        // adds neither a report nor a point.
        QCOMPARE(spy.count(), 2);
        // Four points from the mouse plus press, move and release of the first finger.
        QCOMPARE(canvas.rawPoints().size(), 7);

        // A pen.
        const QPointF at(60, 60);
        QTabletEvent down(QEvent::TabletPress, QPointingDevice::primaryPointingDevice(), at, pad->mapToGlobal(at), 0.7,
            0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::sendEvent(pad, &down);
        QTabletEvent up(QEvent::TabletRelease, QPointingDevice::primaryPointingDevice(), at, pad->mapToGlobal(at), 0, 0,
            0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::sendEvent(pad, &up);
        QCOMPARE(spy.count(), 3);
        // The pen reported 0.7 on the press and 0 on the release, yet the stored pressure is 1:
        // the pen's own reading does not end up in the last point.
        QCOMPARE(canvas.rawPoints().last().pressure, 1.0);

        const int depth = canvas.undoDepth();
        // Changing the pen width folds the undo steps so far into one, so the depth falls from
        // more than one to exactly one.
        canvas.setPenWidth(5);
        QCOMPARE(canvas.undoDepth(), 1);
        QVERIFY(depth > 1);
        // Widths above the limit are cut to it and not refused: 20 becomes 8.
        canvas.setPenWidth(20);
        QCOMPARE(canvas.penWidth(), 8.0);
        // Because the width change left a single step, one undo removes the mouse, finger and pen
        // strokes together. The change is reported with an empty list, so a listener learns that
        // the drawing is gone.
        canvas.undo();
        QVERIFY(canvas.isEmpty());
        QCOMPARE(spy.last().first().value<QList<models::HandwritingPoint>>().size(), 0);
    }

    // Stored points are fractions, while the pad works in pixels. The test follows a drawing from
    // fractions to pixels, through a resize, and back, to show that the drawing keeps its place.
    void canvasSeedsAndScalesItsDrawing()
    {
        const QList<models::HandwritingPoint> stored { { 0.5, 0.5, false, 1 }, { 0.75, 0.25, true, 1 } };
        HandwritingCanvas canvas(stored, { "Pen:", "Undo", "Clear" });
        QCOMPARE(canvas.exportPoints().size(), 2); // before the first layout: the stored points
        canvas.resize(400, 300);
        canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        // The pixel points can only be worked out once the pad has a size, so they appear after
        // the first layout.
        QTRY_COMPARE(canvas.rawPoints().size(), 2);
        // At 400 wide the tools shrink to icons; at 900, further down, they no longer do.
        QVERIFY(canvas.isCompact());
        QVERIFY(canvas.undoButton()->toolButtonStyle() == Qt::ToolButtonIconOnly);
        const QList<models::HandwritingPoint> back = canvas.exportPoints();
        QVERIFY(qAbs(back[1].x - 0.75) < 0.01 && qAbs(back[1].y - 0.25) < 0.01);
        canvas.resize(900, 300);
        QTRY_VERIFY(!canvas.isCompact());
        // After widening, the second point must sit at three quarters of the new pad width, so the
        // pixel points were rescaled with it. The slack of 1.5 pixels allows for rounding.
        QTRY_VERIFY(qAbs(canvas.rawPoints()[1].position.x() - canvas.pad()->width() * 0.75) < 1.5);
        // Repeated resizing must not shift the stored fraction, or a drawing would drift each time
        // its window changed size.
        QVERIFY(qAbs(canvas.exportPoints()[1].x - 0.75) < 0.01);
    }

    void canvasExportFitsTheDrawing()
    {
        HandwritingCanvas empty({}, { "Pen:", "Undo", "Clear" });
        // An empty drawing gives no picture at all, which a caller can tell apart from a blank
        // one.
        QVERIFY(!empty.exportImage());
        // One dot lands in the middle of the picture.
        empty.pad()->reset({ widgets::PadPoint { QPointF(30, 40), false, 1 } });
        // The dot was drawn at (30, 40), but the picture is 1000 by 600 and shows it at the
        // centre, (500, 300). A single point has no extent, so centring has to work without a size
        // to scale by.
        const QImage dot = QImage::fromData(*empty.exportImage(), "PNG");
        QVERIFY(qGray(dot.pixel(500, 300)) < 128);
        // A drawing wider and taller than the picture is scaled into it whole.
        HandwritingCanvas canvas({}, { "Pen:", "Undo", "Clear" });
        // The two limits on the scale are 1000 / 2400, about 0.417, and 600 / 1500 = 0.4. The
        // smaller must win for the whole diagonal to fit, and its middle, (1200, 750), then lands
        // on (500, 300).
        canvas.pad()->reset(
            { widgets::PadPoint { QPointF(0, 0), false, 1 }, widgets::PadPoint { QPointF(2400, 1500), true, 1 } });
        const std::optional<QByteArray> png = canvas.exportImage();
        QVERIFY(png);
        const QImage image = QImage::fromData(*png, "PNG");
        QCOMPARE(image.size(), QSize(1000, 600));
        // Counts a pixel as ink when it is darker than mid grey, so faint smoothed edges do not
        // pass for a line.
        const auto inked = [&image](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
        QVERIFY(inked(500, 300));
        // Both ends of the diagonal are in the picture: nothing was cut off.
        const auto inkedIn = [&inked](QRect r) {
            for (int x = r.left(); x <= r.right(); ++x) {
                for (int y = r.top(); y <= r.bottom(); ++y) {
                    if (inked(x, y))
                        return true;
                }
            }
            return false;
        };
        // At a scale of 0.4 the drawing is 960 wide, which leaves about 20 pixels free on each
        // side, so the ends are searched for in a small corner box and not at the exact corner.
        QVERIFY(inkedIn(QRect(0, 0, 60, 40)));
        QVERIFY(inkedIn(QRect(940, 560, 60, 40)));
    }

    void formSheetKeysAndTicks()
    {
        FormSheet sheet(widgetForm(), { { "s0f1", "6/9" } }, false);
        QSignalSpy spy(&sheet, &FormSheet::answerChanged);
        // A box exists under an id for each field and each table cell; the table names no rows and
        // still gets one, row 0.
        QVERIFY(sheet.box("s0f0") && sheet.box("s0f1") && sheet.box("s1r0c0") && sheet.box("s1r0c1"));
        QVERIFY(sheet.box("s3t"));
        // Without row names in the form, the table leaves out the column that would show them.
        QVERIFY(!sheet.hasRowLabelColumn(1));
        QCOMPARE(sheet.box("s0f1")->toPlainText(), QStringLiteral("6/9"));
        // The two heights fix how a box grows: 36 for one line and 75 for three, so the two
        // further lines add 39 together.
        QCOMPARE(FormSheet::boxHeight(1), 36);
        QCOMPARE(FormSheet::boxHeight(3), 75);
        QVERIFY(sheet.box("s0f0")->minimumHeight() >= 35);
        sheet.box("s0f0")->setPlainText("6/6");
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("s0f0"));
        // Typing in one box must leave its neighbour's stored answer alone.
        QCOMPARE(sheet.box("s0f1")->toPlainText(), QStringLiteral("6/9"));
        spy.clear();
        // Options of a checklist exclude each other. A tick first reports every other option as
        // empty, even those that already were, and the chosen one last. So a listener that applies
        // the reports in order never holds two ticks at once.
        sheet.tick(2, 0, true);
        sheet.tick(2, 1, true);
        QStringList reports;
        for (const auto& call : spy)
            reports << call.at(0).toString() + "=" + call.at(1).toString();
        // Ticking option 0 clears 1 and 2 and then sets 0; ticking option 1 then clears 0 and 2
        // and sets 1.
        QCOMPARE(reports, (QStringList { "s2o1=", "s2o2=", "s2o0=1", "s2o0=", "s2o2=", "s2o1=1" }));
        // Tapping a label twice ticks and unticks it.
        QTest::mouseClick(sheet.optionCell("s2o2"), Qt::LeftButton);
        QCOMPARE(sheet.answer("s2o2"), QStringLiteral("1"));
        QTest::mouseClick(sheet.optionCell("s2o2"), Qt::LeftButton);
        QCOMPARE(sheet.answer("s2o2"), QString());
        // The first letter with a direction decides for a label, so the same two scripts give
        // opposite results when swapped. The typed entry follows another rule, tested further
        // down.
        QCOMPARE(FormSheet::labelDirection("Left eye عين"), Qt::LeftToRight);
        QCOMPARE(FormSheet::labelDirection("عين left"), Qt::RightToLeft);
        // Another block's answers in the same place show at once.
        sheet.setAnswers(widgetForm(), { { "s0f0", "1/60" } });
        QCOMPARE(sheet.box("s0f0")->toPlainText(), QStringLiteral("1/60"));
        // New answers replace the old ones completely: s0f1 is not among them, so its "6/9" must
        // vanish and not stay behind in another block's form.
        QCOMPARE(sheet.box("s0f1")->toPlainText(), QString());
    }

    // The red rows test both sides of each limit for the pulse: 59 and 101 are marked, 60 and 100
    // are not, so the limits themselves count as normal.
    void vitalsReadRoundAndMark_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("reported");
        QTest::addColumn<bool>("red");
        QTest::newRow("decimal comma") << "temperature"
                                       << "36,8"
                                       << "36.8" << false;
        QTest::newRow("letters") << "temperature"
                                 << "abc"
                                 << "" << false;
        // The number is too large for a double and would become infinite; it must be reported as
        // no reading.
        QTest::newRow("infinite") << "pulse"
                                  << "1e999"
                                  << "" << false;
        // Rounding a half to the even neighbour would give 110, so the expected 111 tells the two
        // rules apart.
        QTest::newRow("half rounds away from zero") << "bloodPressureSystolic"
                                                    << "110.5"
                                                    << "111" << false;
        QTest::newRow("pulse 59") << "pulse"
                                  << "59"
                                  << "59" << true;
        QTest::newRow("pulse 60") << "pulse"
                                  << "60"
                                  << "60" << false;
        QTest::newRow("pulse 100") << "pulse"
                                   << "100"
                                   << "100" << false;
        QTest::newRow("pulse 101") << "pulse"
                                   << "101"
                                   << "101" << true;
        // A weight has no range to be judged by, so even 300 stays unmarked.
        QTest::newRow("weight never red") << "weight"
                                          << "300"
                                          << "300" << false;
    }
    void vitalsReadRoundAndMark()
    {
        QFETCH(QString, id);
        QFETCH(QString, typed);
        QFETCH(QString, reported);
        QFETCH(bool, red);
        VitalSignsForm form(m_en, {});
        QSignalSpy spy(&form, &VitalSignsForm::changed);
        form.entry(id)->setText(typed);
        // One edit gives exactly one report, also for text that is no number.
        QCOMPARE(spy.count(), 1);
        const auto vitals = spy.last().first().value<models::VitalSigns>();
        const std::optional<double> value = vitals.valueFor(id);
        // No reading is compared as an empty string, so one column can describe both outcomes.
        QCOMPARE(value ? models::compactVitalNumber(*value) : QString(), reported);
        QCOMPARE(form.isMarked(id), red);
    }

    // A reading typed that is no number keeps the one reported before and says why under its field; only an
    // emptied field clears it.
    void vitalsKeepTheirReadingOverATypo()
    {
        models::VitalSigns initial;
        initial.pulse = 70;
        initial.temperature = 37.2;
        VitalSignsForm form(m_en, { initial, std::nullopt, std::nullopt, false });
        // The form must be shown because the refusal line is judged by its visibility, and a child
        // of a hidden window never counts as visible.
        form.show();
        QSignalSpy spy(&form, &VitalSignsForm::changed);
        // Finds the line beside the given field by its object name and returns its text, or
        // nothing when the line is absent or hidden.
        const auto refusal = [&form](const QString& id) {
            const QLabel* line = form.entry(id)->parentWidget()->findChild<QLabel*>(QStringLiteral("vitalRefusal"));
            return line && line->isVisible() ? line->text() : QString();
        };
        // Each text fails in its own way: letters, a word that number parsing can accept as
        // infinity, a value beyond the range of a double, and one that fits a double but not the
        // whole number a pulse is stored as.
        for (const QString& typo : { QStringLiteral("abc"), QStringLiteral("inf"), QStringLiteral("1e309"),
                 QStringLiteral("99999999999999999999999") }) {
            form.entry("pulse")->setText(typo);
            const auto vitals = spy.last().first().value<models::VitalSigns>();
            // The reading of 70 survives every attempt, so a slip of the keys cannot wipe a value
            // that was already recorded.
            QCOMPARE(vitals.pulse, std::optional<int>(70));
            QVERIFY2(!refusal("pulse").isEmpty(), qPrintable(typo));
        }
        // Arabic digits with the Arabic decimal sign must read as 38.5.
        form.entry("temperature")->setText(QStringLiteral("٣٨٫٥"));
        QCOMPARE(spy.last().first().value<models::VitalSigns>().temperature, std::optional<double>(38.5));
        QVERIFY(refusal("temperature").isEmpty());
        // Blanks alone count as an emptied field: the reading is cleared and the refusal goes with
        // it, unlike text that cannot be read.
        form.entry("pulse")->setText(QStringLiteral("  "));
        QCOMPARE(spy.last().first().value<models::VitalSigns>().pulse, std::optional<int>());
        QVERIFY(refusal("pulse").isEmpty());
    }

    // What the starting record holds beyond the fields and conditions shown goes on unchanged.
    void vitalsCarryWhatTheyDoNotShow()
    {
        models::VitalSigns initial;
        initial.pulse = 70;
        initial.customValues.insert("peakFlow", 400);
        initial.checklistItems.insert("oldCondition", true);
        // These definitions decide which fields appear. The pulse is not among them, nor is
        // peakFlow, yet both values must still be in the record the form reports.
        initial.definitions = { models::VitalSignDefinition { "temperature", "Temperature", "°C", 36.1, 37.2 },
            models::VitalSignDefinition { "glucoseFast", "Fasting glucose", "mg/dL", {}, {} } };
        VitalSignsForm form(m_en, { initial, std::nullopt, std::nullopt, false });
        QSignalSpy spy(&form, &VitalSignsForm::changed);
        // An edit is needed to make the form report at all; the checks then compare the whole
        // record, not just the edited field.
        form.entry("glucoseFast")->setText("95");
        const auto vitals = spy.last().first().value<models::VitalSigns>();
        // A reading whose id has no member of its own in the record is filed under the custom
        // values.
        QCOMPARE(vitals.customValues.value("glucoseFast"), 95.0);
        QCOMPARE(vitals.customValues.value("peakFlow"), 400.0);
        QCOMPARE(vitals.pulse, std::optional<int>(70));
        QVERIFY(vitals.checklistItems.value("oldCondition"));
        QCOMPARE(vitals.definitions.size(), 2);

        // With the last option set, the form builds neither entries nor check boxes, and looking
        // one up gives null.
        VitalSignsForm shown(m_en, { models::VitalSigns {}, std::nullopt, std::nullopt, true });
        QVERIFY(!shown.entry("pulse"));
        QVERIFY(!shown.check("diabetes"));
        QSignalSpy quiet(&shown, &VitalSignsForm::changed);
        QCOMPARE(quiet.count(), 0);
    }

    // A tab's vitals shown twice (the board's tile and the single-patient section): a change in one view keeps
    // what the other view changed since both were opened.
    void twoViewsOfOneTabsVitalsKeepEachOthersChanges()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        models::VitalSigns opened;
        opened.pulse = 70;
        opened.weight = 80;
        editor.setVitals(opened);
        // Both forms are opened before any change, so each starts from pulse 70 and weight 80 and
        // knows nothing of what the other does next. They have no parent, so the smart pointers
        // own them.
        std::unique_ptr<VitalSignsForm> board(widgets::vitalSignsFormFor(m_en, &editor));
        std::unique_ptr<VitalSignsForm> single(widgets::vitalSignsFormFor(m_en, &editor));

        board->entry("temperature")->setText("37,5");
        board->check("diabetes")->setChecked(true);
        // This form was opened before the temperature and the condition were entered. It must pass
        // on only its own changes: writing back its whole starting record would erase 37.5 and the
        // tick.
        single->entry("pulse")->setText("88");
        single->entry("weight")->clear();
        QCOMPARE(editor.vitals->temperature, std::optional<double>(37.5));
        QVERIFY(editor.vitals->checklistItems.value("diabetes"));
        QCOMPARE(editor.vitals->pulse, std::optional<int>(88));
        QCOMPARE(editor.vitals->weight, std::optional<double>());

        // The same in the other direction: the board was opened with pulse 70, and clearing its
        // temperature must not bring that back over 88.
        board->entry("temperature")->clear();
        QCOMPARE(editor.vitals->temperature, std::optional<double>());
        QCOMPARE(editor.vitals->pulse, std::optional<int>(88));
        QVERIFY(editor.vitals->checklistItems.value("diabetes"));
        QVERIFY(editor.dirty());
    }

    // The typed entry follows the text: Arabic anywhere turns it right to left and right-aligned under auto.
    void typedEntryFollowsTheTextDirection()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(widgetPaper("note"));
        widgets::VisitBlockBody body(&editor, block, m_en, { m_en.enterDetails(), 4, false, true, false });
        QVERIFY(body.suggestField());
        // The block's text is set from outside, and the entry shows it without being told, since
        // both work on the same document.
        block->setText("BP 120/80");
        QCOMPARE(body.textEdit()->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(body.textEdit()->toPlainText(), QStringLiteral("BP 120/80"));
        // One Arabic word at the end is enough to turn the entry round, although the text begins
        // with Latin letters. Editing through the entry also reaches the block and marks the visit
        // as changed.
        body.textEdit()->textCursor().insertText(" مريض");
        QCOMPARE(block->text(), QStringLiteral("BP 120/80 مريض"));
        QCOMPARE(body.textEdit()->layoutDirection(), Qt::RightToLeft);
        QVERIFY(body.textEdit()->document()->defaultTextOption().alignment() & Qt::AlignRight);
        QVERIFY(editor.dirty());
        // Rebuilt views share the document: text and undo survive.
        widgets::VisitBlockBody again(&editor, block, m_en, { m_en.enterDetails(), 4, false, true, false });
        QCOMPARE(again.textEdit()->document(), body.textEdit()->document());
        QVERIFY(again.textEdit()->document()->isUndoAvailable());
    }

    // Tab in a block's entry goes on to what follows instead of writing a tab into the note.
    void tabLeavesTheEntry()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(widgetPaper("note"));
        EntryThenButton screen(m_en, &editor, block);
        // Qt names a focus widget only for the active window, so being merely exposed is not
        // enough here.
        QVERIFY(QTest::qWaitForWindowActive(&screen.window));
        screen.body->textEdit()->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(screen.body->textEdit(), QStringLiteral("Cough"));
        QTest::keyClick(screen.body->textEdit(), Qt::Key_Tab);
        // The text must end at the typed word: a tab character after it would mean the entry had
        // kept the key for itself.
        QCOMPARE(block->text(), QStringLiteral("Cough"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(screen.after));
    }

    // A block taken off while its entry holds the focus (another window's save replaced it): the board drops
    // the entry only at the next turn, and the focus leaving it meanwhile must not read the block's text, gone
    // with the block.
    void anEntryOutlivesItsBlock()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(widgetPaper("note"));
        block->setText(QStringLiteral("Fever"));
        EntryThenButton screen(m_en, &editor, block);
        QVERIFY(QTest::qWaitForWindowActive(&screen.window));
        // A guarded pointer becomes null when the entry is destroyed, which lets the check after
        // the removal prove that the widget is still alive.
        QPointer<widgets::NoteTextEdit> entry = screen.body->textEdit();
        entry->setFocus(Qt::OtherFocusReason);
        QTextCursor all = entry->textCursor();
        all.select(QTextCursor::Document);
        entry->setTextCursor(all);
        // Kept only to compare addresses. Once the block is removed this pointer must not be
        // followed, as the document may be gone.
        const QTextDocument* text = block->document();
        editor.removeItem(block);
        QVERIFY(entry);
        // By now the entry has been moved to another document, which is what lets it go on
        // handling events without its block.
        QVERIFY(entry->document() != text);
        // Hiding the body forces the focus out of the entry at once, before the board would drop
        // it. The focus must arrive at the button without the entry touching the old text.
        screen.body->hide();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(screen.after));
    }

    // The screen keeps a second, hidden view of every block (the single-patient page) beside the board. Making
    // it, or showing it and coming back, must leave the board's entry wrapping at the board's own width.
    void theEntryOnScreenWrapsAtItsOwnWidth()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(widgetPaper("note"));
        block->setText(QStringLiteral("Cough for a week"));
        TwoPages screen(m_en, &editor, block, QSize(260, 300));
        QVERIFY(QTest::qWaitForWindowExposed(&screen.pages));
        widgets::VisitBlockBody* tile = screen.tile;
        widgets::NoteTextEdit* entry = tile->textEdit();
        // Both views share one document, which has a single page width, so whichever view lays it
        // out last decides the wrapping. Pending events are handled first; the pair then gives the
        // number of lines and whether the page is as wide as this entry's own visible area.
        const auto linesOnScreen = [&] {
            QCoreApplication::processEvents();
            return std::pair { entry->document()->firstBlock().layout()->lineCount(),
                entry->document()->pageSize().width() == entry->viewport()->width() };
        };
        QCOMPARE(linesOnScreen(), std::pair(1, true));

        widgets::VisitBlockBody* narrow = screen.addHidden();
        // At 90 pixels the sentence needs several lines, so if the hidden view took over the
        // layout, the line count on the board would show it.
        narrow->setFixedWidth(90);
        QTRY_COMPARE(linesOnScreen(), std::pair(1, true));
        // Qt lays the text out again in the hidden view (its style polished, its frame or scroll bars set).
        narrow->textEdit()->setLineWrapMode(QTextEdit::NoWrap);
        narrow->textEdit()->setLineWrapMode(QTextEdit::WidgetWidth);
        QTRY_COMPARE(linesOnScreen(), std::pair(1, true));

        screen.pages.setCurrentWidget(screen.single);
        QCoreApplication::processEvents();
        // Once the single page is on screen the roles change: the document must now take the
        // narrow view's width, and the text wraps.
        QCOMPARE(block->document()->pageSize().width(), qreal(narrow->textEdit()->viewport()->width()));
        QVERIFY(block->document()->firstBlock().layout()->lineCount() > 1);
        screen.pages.setCurrentWidget(screen.board);
        // Coming back has to restore the board's width, though nothing about the board itself has
        // changed in the meantime.
        QTRY_COMPARE(linesOnScreen(), std::pair(1, true));
    }

    // A save reads the pad on screen: a hidden second view of the block made later must not take its place,
    // and a view coming on screen starts from the strokes made in the other one.
    void theDrawingOnScreenIsTheOneSaved()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* block = editor.addPaper(widgetPaper("handwriting"));
        TwoPages screen(m_en, &editor, block, QSize(500, 500));
        QVERIFY(QTest::qWaitForWindowExposed(&screen.pages));
        widgets::VisitBlockBody* tile = screen.tile;
        QTRY_VERIFY(tile->canvas()->measuredSize().has_value());
        // Added before any stroke is drawn, so if the newer view had claimed the block's canvas,
        // the save below would read an empty pad.
        widgets::VisitBlockBody* hidden = screen.addHidden();

        QWidget* pad = tile->canvas()->pad();
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(pad, QPoint(60, 40));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(80, 50));
        QVERIFY(block->canvas.has_value());
        // Press, move and release give three points, read through the block just as a save reads
        // them and not from the widget.
        QCOMPARE(block->canvas->exportPoints().size(), 3);
        QVERIFY(block->canvas->exportImage().has_value());

        screen.pages.setCurrentWidget(screen.single);
        QCoreApplication::processEvents();
        // The block remembers which view its canvas belongs to, and showing the page hands that
        // role over. The strokes must come along, or a save from here would lose them.
        QCOMPARE(block->canvasView, QPointer<QObject>(hidden));
        QCOMPARE(hidden->canvas()->exportPoints().size(), 3);
        QCOMPARE(block->canvas->exportPoints().size(), 3);

        screen.pages.setCurrentWidget(screen.board);
        QCoreApplication::processEvents();
        QCOMPARE(block->canvasView, QPointer<QObject>(tile));
        delete hidden; // a view going away leaves the one on screen mounted
        QVERIFY(block->canvas.has_value());
        QCOMPARE(block->canvas->exportPoints().size(), 3);
    }

    void bodiesByPaper()
    {
        // Must come before widgetPaper is called, since the list of built-in papers is asked for
        // with the vertical in force at that moment.
        Vertical::setCurrent(AppVertical::dental);
        VisitEditorController editor("doc", "p1", "Rana");
        VisitBlock* xray = editor.addPaper(widgetPaper("xray"));
        widgets::VisitBlockBody chips(&editor, xray, m_en, { m_en.enterDetails(), 4, false, true, false });
        QCOMPARE(chips.imagingChips().size(), 4);
        QVERIFY(chips.imagingChips().first()->isChecked());
        // The chips act as one choice: clicking the third sets the block's kind to panoramic and
        // releases the first, which was checked at the start.
        chips.imagingChips().at(2)->click();
        QCOMPARE(xray->imagingKind, models::ImagingKind::panoramic);
        QVERIFY(chips.imagingChips().at(2)->isChecked() && !chips.imagingChips().first()->isChecked());

        VisitBlock* drawing = editor.addPaper(widgetPaper("handwriting"));
        widgets::VisitBlockBody pad(&editor, drawing, m_en, { m_en.enterDetails(), 4, false, true, false });
        QVERIFY(pad.canvas() && !pad.suggestField() && !pad.textEdit());
        // Building the view is enough to give the block a canvas to save from; this one has not
        // been shown.
        QVERIFY(drawing->canvas.has_value());

        // A form paper whose form was deleted is written like a note.
        models::PaperType gone { "form-gone", models::VisitItemType::other, "Gone", models::PaperContent::form, true,
            std::nullopt };
        // The controller knows no form with this id, so the body has nothing to build a sheet from
        // and must still offer a place to write.
        VisitBlock* formless = editor.addPaper(gone);
        widgets::VisitBlockBody plain(&editor, formless, m_en, { m_en.enterDetails(), 4, false, true, false });
        QVERIFY(plain.suggestField() && plain.textEdit() && !plain.formSheet());

        // A saved drawing shows until the first stroke, and its delete removes it.
        VisitBlock* saved = editor.addPaper(widgetPaper("note"));
        saved->savedDrawingUrl = QStringLiteral("https://img.test/none.png");
        widgets::VisitBlockBody picture(&editor, saved, m_en, { m_en.enterDetails(), 4, false, true, false });
        QVERIFY(picture.savedDrawing());
        // One click must clear both places: the address stored in the block, so that the picture
        // is not saved again, and the picture in the view.
        picture.savedDrawing()->deleteButton()->click();
        QVERIFY(!saved->savedDrawingUrl);
        QVERIFY(!picture.savedDrawing());
    }

    // Screenshots of each body and the vital signs form, in English and Arabic, for review.
    void screenshots()
    {
        // The casts give both entries one pointer type, which the braced list needs, as the two
        // language classes differ.
        for (const l10n::AppStrings* strings :
            { static_cast<const l10n::AppStrings*>(&m_en), static_cast<const l10n::AppStrings*>(&m_ar) }) {
            const QString lang = strings == &m_en ? "en" : "ar";
            VisitEditorController editor("doc", "p1", "Rana");
            // Declared after the controller, so the page and the views in it are destroyed before
            // the blocks they show.
            QWidget page;
            page.setLayoutDirection(strings->direction());
            auto* column = new QVBoxLayout(&page);
            VisitBlock* note = editor.addPaper(widgetPaper("medicine"));
            note->setText(
                lang == "en" ? "Amoxicillin 500 mg cap\nParacetamol 500 mg tab" : "أموكسيسيلين 500 ملغ مرتين يومياً");
            column->addWidget(new widgets::VisitBlockBody(
                &editor, note, *strings, { strings->enterDetails(), 5, false, false, false }));
            VisitBlock* drawing = editor.addPaper(widgetPaper("handwriting"));
            // The points are set before the view is built, so the canvas has to start from the
            // drawing the block already holds.
            editor.setDrawingPoints(drawing, { { 0.1, 0.2, false, 1 }, { 0.4, 0.6, true, 1 }, { 0.7, 0.3, true, 1 } });
            column->addWidget(new widgets::VisitBlockBody(
                &editor, drawing, *strings, { strings->enterDetails(), 5, false, false, false }));
            column->addWidget(new FormSheet(widgetForm(), { { "s0f0", "6/6" }, { "s2o1", "1" } }, false));
            models::VitalSigns vitals;
            // Outside the normal range of 60 to 100, so the picture also shows a marked reading.
            vitals.pulse = 120;
            vitals.temperature = 37.5;
            column->addWidget(new VitalSignsForm(*strings, { vitals, std::nullopt, std::nullopt, false }));
            // Takes up the spare height, so the bodies keep their natural size instead of being
            // stretched over the tall page.
            column->addStretch(1);
            page.resize(900, 1700);
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            // The picture is taken only after the layout has come to rest; otherwise it could
            // catch the page half arranged.
            testing_support::settle(&page);
            // Confirms that the pad's label uses this round's language before the picture is saved
            // under that language's name.
            QCOMPARE(page.findChild<QLabel*>("handwritingPen")->text(), strings->handwritingPen());
            saveShot(&page, "visit_editor_bodies_" + lang);
        }
    }
};

// The class declares Q_OBJECT in a source file and not in a header, so the code moc generates for
// it is included below, after the full class definition.
ORVANE_TEST(VisitEditorWidgetsTest)
#include "visit_editor_widgets_test.moc"
