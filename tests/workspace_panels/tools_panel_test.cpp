/*
 * Checks what the tools panel shows for the editor it is given, and what its buttons do to that
 * editor. A panel test makes its own editors and panel, connects them with setEditor() and reads
 * the cards back through object names and row labels. Where a test sets an editor's state behind a
 * panel that is already connected, it calls rebuild() before it reads again; after a click it
 * calls settle() first. The learned lines come from the shared DictionaryService, which learnAll()
 * fills before the panel is made. The last test looks at a single PanelRow without a panel.
 */
#include "controllers/visit_block.h"
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "posted_events.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "support/test_environment.h"
#include "widgets/workspace/panel_row.h"
#include "widgets/workspace/tools_panel.h"
#include "widgets/workspace/workspace_palette.h"

#include <QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QToolButton>

using controllers::VisitBlock;
using controllers::VisitEditorController;
using widgets::ToolsPanel;

using workspace_panels_test::settle;

namespace {

// Reads each line from the button's lineText property, not from its visible text, so the checks do
// not depend on how the button shows it. The order is the one findChildren() gives, which the
// tests take as the order on the card.
QStringList lineTexts(const QWidget* card)
{
    QStringList out;
    for (const QToolButton* b : card->findChildren<QToolButton*>("toolsRecentLine"))
        out << b->property("lineText").toString();
    return out;
}

// The parameters are taken by value because this is a coroutine: it may resume after the caller's
// temporaries are gone. Lines are learned one after another, so a line given twice counts as two
// uses and the last one given is the most recent.
QCoro::Task<void> learnAll(QString paperId, QStringList lines)
{
    for (const QString& line : lines) {
        co_await services::DictionaryService::instance().learnLine(paperId, line);
        QThread::msleep(3); // each line a later last use
    }
}

} // namespace

// The tools panel over an editor that loads nothing, and the learned lines of this test's own papers.
class ToolsPanelTest : public QObject {
    Q_OBJECT
    l10n::AppStringsEn m_en;
    // For the right-to-left cases: the Arabic picture of the failed follow-up and the row
    // alignment.
    l10n::AppStringsAr m_ar;

private slots:
    // Reads the panel twice: before the editor has a patient, when the card holds the loading
    // label, and after one is set whose facts are partly missing.
    void patientFactsAndAllergies()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        ToolsPanel panel(m_en, cloud::Database());
        panel.setEditor(&editor);
        // The panel itself is never shown, so isVisible() would be false whatever the banner's
        // state; isVisibleTo() asks whether it would appear along with the panel.
        QVERIFY(!panel.allergyBanner()->isVisibleTo(&panel));
        QCOMPARE(panel.patientCard()->content()->findChild<QLabel*>("toolsPatientLoading")->text(), m_en.loading());

        models::Patient patient;
        patient.id = "p1";
        patient.fullName = "Rana";
        patient.allergies = QStringList { "Penicillin", "Latex" };
        // Present but blank: a check for a missing value alone would still make a location row.
        patient.location = QStringLiteral("  ");
        patient.phone = "0750";
        editor.patient = patient;
        // The patient was assigned straight to the editor's field, so the test asks for the new
        // rows itself.
        panel.rebuild();
        QVERIFY(panel.allergyBanner()->isVisibleTo(&panel));
        // The names are joined with the Arabic comma (،) even under the English strings.
        QCOMPARE(panel.allergyBanner()->text(), QString::fromUtf8("⚠ Allergies: Penicillin، Latex"));
        QStringList labels;
        for (const widgets::PanelRow* row : panel.patientCard()->content()->findChildren<widgets::PanelRow*>())
            labels << row->labelLabel()->text();
        // No date of birth: no age row; a blank location: no location row.
        QCOMPARE(labels, QStringList { m_en.phone() });
    }

    // Follows one lab text from the editor to the card's count and chips, then back from a chip's
    // click to the editor's orders.
    void thisVisitCountsAndRemovesOrders()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        editor.addPaper(services::PaperService::instance().all().first());
        // Each line of the text is an order of its own: "CBC\nESR" makes two, which gives the "2"
        // in the second row and the two chips below.
        editor.setLabOrder(QStringLiteral("lab-1"), QStringLiteral("City Lab"), "CBC\nESR");
        ToolsPanel panel(m_en, cloud::Database());
        panel.setEditor(&editor);
        QStringList values;
        for (const widgets::PanelRow* row : panel.visitCard()->content()->findChildren<widgets::PanelRow*>())
            values << row->valueLabel()->text();
        // The rows are blocks, lab orders and follow-up, in that order; the dash stands for no
        // follow-up.
        QCOMPARE(values, (QStringList { "1", "2", QString::fromUtf8("—") }));
        QList<QToolButton*> chips = panel.visitCard()->content()->findChildren<QToolButton*>("toolsLabChip");
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips.at(0)->text(), QString::fromUtf8("CBC → City Lab"));
        chips.at(0)->click();
        // The chips are looked up again after this instead of being read from the list above,
        // which may hold buttons the panel has dropped.
        settle();
        QCOMPARE(editor.labOrders.size(), 1);
        QCOMPARE(editor.labOrders.first().name, QStringLiteral("ESR"));
        QCOMPARE(panel.visitCard()->content()->findChildren<QToolButton*>("toolsLabChip").size(), 1);
    }

    // A follow-up whose booking could not be read is unknown, not none: the row says so and reads it again.
    void unreadFollowUpShowsTheFailure()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        // Puts a failure in the editor without throwing it, as if the booking had been asked for
        // and the read had failed.
        editor.followUpReadFailure = std::make_exception_ptr(std::runtime_error("bookings unreadable"));
        ToolsPanel panel(m_en, cloud::Database());
        panel.setEditor(&editor);
        const auto* failed = panel.visitCard()->content()->findChild<widgets::PanelRow*>("toolsFollowUpFailed");
        QVERIFY(failed);
        QCOMPARE(failed->labelLabel()->text(), m_en.followUp());
        QCOMPARE(failed->valueLabel()->text(), m_en.somethingWentWrong());
        QVERIFY(panel.visitCard()->content()->findChild<QToolButton*>("toolsFollowUpRetry"));
        ToolsPanel arabic(m_ar, cloud::Database());
        arabic.setLayoutDirection(Qt::RightToLeft);
        arabic.setEditor(&editor);
        // One picture for each direction, taken from the same editor. They are for the eye only;
        // no check reads them.
        for (ToolsPanel* shown : { &panel, &arabic }) {
            shown->resize(280, 420);
            shown->grab().save(testing_support::TestEnvironment::pictureFolder(QStringLiteral("workspace_panels"))
                + "/tools-follow-up-failed-"
                + (shown == &arabic ? "ar" : "en") + ".png");
        }

        // A known date takes the place of the failure: the failed row has to go although the test
        // does not clear followUpReadFailure itself.
        editor.setFollowUp(QDateTime(QDate(2026, 3, 20), QTime(9, 0)));
        panel.rebuild();
        QVERIFY(!panel.visitCard()->content()->findChild<widgets::PanelRow*>("toolsFollowUpFailed"));
        QStringList values;
        for (const widgets::PanelRow* row : panel.visitCard()->content()->findChildren<widgets::PanelRow*>())
            values << row->valueLabel()->text();
        // The follow-up is the last row and shows the day before the month, without the time:
        // 09:00 on 20 March 2026 reads 20/03/2026.
        QCOMPARE(values.last(), QStringLiteral("20/03/2026"));
    }

    // A switch between tabs of the same lines keeps the rows and shows the new tab's values; a tab of other
    // lines gets its own rows.
    void aSwitchShowsEveryValueOfTheTab()
    {
        // An empty `location` leaves the patient without that row, which is how the third tab gets
        // other lines than the first two.
        const auto patientOf = [](const QString& id, const QString& phone, std::optional<QString> location) {
            models::Patient p;
            p.id = id;
            p.fullName = id;
            p.phone = phone;
            p.location = location;
            return p;
        };
        // The first two tabs have the same rows but differ in each value: one block and no
        // follow-up here, no block and a follow-up in the next. A row kept across the switch with
        // its old text would therefore show up.
        VisitEditorController a("doc", "p1", "Rana");
        a.patient = patientOf("p1", "0750", QStringLiteral("Erbil"));
        a.addPaper(services::PaperService::instance().all().first());
        VisitEditorController b("doc", "p2", "Soz");
        b.patient = patientOf("p2", "0770", QStringLiteral("Duhok"));
        b.setFollowUp(QDateTime(QDate(2026, 3, 20), QTime(9, 0)));
        VisitEditorController c("doc", "p3", "Hemn");
        c.patient = patientOf("p3", "0751", std::nullopt);
        ToolsPanel panel(m_en, cloud::Database());
        // Gives each row as "label=value" in the card's order, so one comparison covers the text,
        // the pairing and the order.
        const auto rows = [](const widgets::WorkspacePalette* card) {
            QStringList out;
            for (const widgets::PanelRow* row : card->content()->findChildren<widgets::PanelRow*>())
                out << row->labelLabel()->text() + "=" + row->valueLabel()->text();
            return out;
        };
        panel.setEditor(&a);
        QCOMPARE(rows(panel.patientCard()).size(), 2);
        QCOMPARE(rows(panel.patientCard()).first(), m_en.patientLocation() + "=Erbil");
        // Kept whole to compare with after the way back to this tab; here only the label and the
        // digits are checked, not the exact form of the number.
        const QString phoneA = rows(panel.patientCard()).at(1);
        QVERIFY(phoneA.startsWith(m_en.phone() + "=") && phoneA.contains("0750"));
        QCOMPARE(rows(panel.visitCard()),
            (QStringList { m_en.wsBlocks() + "=1", m_en.orderLabTest() + "=0", m_en.followUp() + QString::fromUtf8("=—") }));
        // A QPointer turns null when its object is deleted, so the check after the switch proves
        // that the row was kept, not made again with the same text.
        const QPointer<widgets::PanelRow> firstRow = panel.patientCard()->content()->findChild<widgets::PanelRow*>();

        panel.setEditor(&b);
        QVERIFY(firstRow);
        QCOMPARE(rows(panel.patientCard()).first(), m_en.patientLocation() + "=Duhok");
        QVERIFY(rows(panel.patientCard()).at(1).contains("0770"));
        QCOMPARE(rows(panel.visitCard()),
            (QStringList { m_en.wsBlocks() + "=0", m_en.orderLabTest() + "=0", m_en.followUp() + "=20/03/2026" }));

        // Without a location the phone moves up to the first place, and the second row has to go.
        panel.setEditor(&c);
        QCOMPARE(rows(panel.patientCard()).size(), 1);
        QVERIFY(rows(panel.patientCard()).first().startsWith(m_en.phone() + "="));
        QVERIFY(rows(panel.patientCard()).first().contains("0751"));

        // From one row back to two: the location has to return above the phone, with this tab's
        // values in both.
        panel.setEditor(&a);
        QCOMPARE(rows(panel.patientCard()).first(), m_en.patientLocation() + "=Erbil");
        QCOMPARE(rows(panel.patientCard()).at(1), phoneA);
        QCOMPARE(rows(panel.visitCard()).first(), m_en.wsBlocks() + "=1");
    }

    // Six lines a paper, the most used first; no group for handwriting papers; a tap inserts the line
    // into the paper's last block, adding one when there is none.
    void mostUsedLinesInsert()
    {
        // Eight uses of seven different lines. Ibuprofen, used twice, comes first; the other six
        // were used once, and only five of them fit beside it in a group of six. Amoxicillin was
        // learned first, so it is the one left out.
        testing_support::waitFor(learnAll("medicine", { "Amoxicillin 500", "Ibuprofen 400", "Ibuprofen 400", "Paracetamol 1g",
                                                 "Omeprazole 20", "Cetirizine 10", "Vitamin D", "Zinc 50" }));
        // A line does exist for this paper, so its absence from the card comes from the paper's
        // kind and not from an empty dictionary.
        testing_support::waitFor(learnAll("handwriting", { "never offered" }));
        VisitEditorController editor("doc", "p1", "Rana");
        ToolsPanel panel(m_en, cloud::Database());
        panel.setEditor(&editor);
        settle();
        QVERIFY(panel.linesCard()->isVisibleTo(&panel));
        const QStringList shown = lineTexts(panel.linesCard());
        QVERIFY(!shown.contains("never offered"));
        // The medicine group stands first on the card, so its lines are the first six; groups of
        // other papers may follow.
        const QStringList medicine = shown.mid(0, 6);
        QCOMPARE(medicine.size(), 6);
        QCOMPARE(medicine.first(), QStringLiteral("Ibuprofen 400"));
        QVERIFY(!medicine.contains("Amoxicillin 500")); // the oldest of the lines used once drops out

        for (QToolButton* b : panel.linesCard()->findChildren<QToolButton*>("toolsRecentLine")) {
            if (b->property("lineText").toString() == "Ibuprofen 400") {
                b->click();
                // One click only, so the editor must end with exactly one block.
                break;
            }
        }
        settle();
        // The editor had no block at all, so the click had to add the medicine paper first and
        // then write the line into it.
        QCOMPARE(editor.blocks().size(), 1);
        QCOMPARE(editor.blocks().first()->paper.id, QStringLiteral("medicine"));
        QCOMPARE(editor.blocks().first()->text(), QStringLiteral("Ibuprofen 400"));
    }

    // The lines are the dictionary's: a switch keeps them, and a tap inserts into the tab shown then.
    void aLineGoesToTheTabShown()
    {
        testing_support::waitFor(learnAll("medicine", { "Ibuprofen 400" }));
        VisitEditorController first("doc", "p1", "Rana");
        VisitEditorController second("doc", "p2", "Dilan");
        ToolsPanel panel(m_en, cloud::Database());
        panel.setEditor(&first);
        settle();
        QToolButton* line = nullptr;
        for (QToolButton* b : panel.linesCard()->findChildren<QToolButton*>("toolsRecentLine")) {
            if (b->property("lineText").toString() == "Ibuprofen 400")
                line = b;
        }
        QVERIFY(line);
        panel.setEditor(&second);
        settle();
        // Compares addresses: the very button made under the first tab must still be on the card.
        // This also has to hold before the raw pointer is clicked on the next line.
        QVERIFY(panel.linesCard()->findChildren<QToolButton*>("toolsRecentLine").contains(line));
        line->click();
        settle();
        // The button was made while the first editor was shown, so an editor remembered at that
        // time would receive the line here.
        QCOMPARE(first.blocks().size(), 0);
        QCOMPARE(second.blocks().size(), 1);
        QCOMPARE(second.blocks().first()->text(), QStringLiteral("Ibuprofen 400"));
    }

    // A wrapping value places its "trailing" side by its own text, so a number would sit beside its label in a
    // right-to-left row: the value goes to the physical far end in both directions.
    void rowValuesSitAtTheFarEnd_data()
    {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("ltr") << false;
        QTest::newRow("rtl") << true;
    }
    void rowValuesSitAtTheFarEnd()
    {
        QFETCH(bool, rtl);
        QWidget host;
        host.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* row = new widgets::PanelRow(rtl ? m_ar.wsSeen() : m_en.wsSeen(), "12");
        row->setParent(&host); // the direction arrives after the row was made
        row->resize(260, 30);
        const Qt::Alignment value = row->valueLabel()->alignment();
        // AlignAbsolute stops Qt from mirroring left and right with the layout direction, so the
        // side checked next is the physical one.
        QVERIFY(value & Qt::AlignAbsolute);
        // In a right-to-left row the value is at the left and the label at the right; in a
        // left-to-right row neither of the two flags is set.
        QCOMPARE(bool(value & Qt::AlignLeft), rtl);
        QCOMPARE(bool(row->labelLabel()->alignment() & Qt::AlignRight), rtl);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its generated moc code has to be included after
// it.
ORVANE_TEST(ToolsPanelTest)
#include "tools_panel_test.moc"
