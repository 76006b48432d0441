/*
 * Checks the steps that connect an open visit to the lab order dialog and to the assistant.
 * Answers and dialogs act on a VisitEditorController, and the tests read the result back from its
 * lab orders, from the draft it builds or from the dialogs opened under a host widget. A new cloud
 * app is set up around each test, so patient data stored by one does not reach the next. Calls
 * that finish later are run to their end with waitFor.
 */
#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_ref.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/wait_for.h"
#include "widgets/ai/ai_result_dialog.h"
#include "widgets/visit_editor/visit_editor_links.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

using controllers::VisitEditorController;

namespace {

// Falls back to paperFor when the id is not built in, so an unknown id yields a paper of type
// other and no error.
models::PaperType linksPaper(const QString& id)
{
    for (const models::PaperType& p : models::builtInPapers(false, true)) {
        if (p.id == id)
            return p;
    }
    return models::paperFor(models::VisitItemType::other, { {}, id, {} });
}

// Writes each order as "labId:name", with "-" in place of a missing lab, so one list comparison
// covers the lab, the names and their order.
QStringList orderLines(const VisitEditorController& editor)
{
    QStringList lines;
    for (const controllers::VisitLabOrder& order : editor.labOrders)
        lines << order.labId.value_or("-") + ":" + order.name;
    return lines;
}

} // namespace

// The lab order and the assistant's suggestions as a host opens them over one visit.
class VisitEditorLinksTest : public QObject {
    Q_OBJECT
    cloud::Database m_db;
    l10n::AppStringsEn m_strings;

private slots:
    // Qt Test calls init and cleanup around each test function and each data row, so a row starts
    // with its own project id.
    void init()
    {
        m_db = cloud::CloudApp::initializeApp(testing_support::clinicOptions(testing_support::freshProjectId()))
                   .database();
    }
    void cleanup()
    {
        // The database handle is let go before the apps behind it are deleted.
        m_db = {};
        cloud::CloudApp::deleteAllApps();
    }

    void labOrderAnswers_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QStringList>("orders");
        // The rows all start from one order, CBC at lab1. A dismissed dialog gives no answer at
        // all, which is different from an answer with blank text.
        QTest::newRow("dismissed keeps the order") << false << "" << false << QStringList { "lab1:CBC" };
        // Cancel wins over the text: "CBC" is still filled in, yet the order goes.
        QTest::newRow("cancel drops it") << true << "CBC" << true << QStringList {};
        QTest::newRow("blank drops it") << true << "  \n " << false << QStringList {};
        // The new lab applies to kept names too, so CBC moves from lab1 to lab2. The empty line
        // between the names makes no order.
        QTest::newRow("new text replaces it")
            << true << "CBC\n\nHbA1c" << false << QStringList { "lab2:CBC", "lab2:HbA1c" };
    }
    void labOrderAnswers()
    {
        QFETCH(bool, answered);
        QFETCH(QString, text);
        QFETCH(bool, cancel);
        QFETCH(QStringList, orders);
        VisitEditorController editor("doc", "p1", "Rana");
        editor.setLabOrder(QStringLiteral("lab1"), QStringLiteral("City Lab"), "CBC");
        // Left empty for the dismissed row, where text and cancel are not looked at.
        std::optional<widgets::LabOrderResult> answer;
        if (answered)
            answer = widgets::LabOrderResult { text, QStringLiteral("lab2"), QStringLiteral("Hill Lab"), cancel };
        widgets::applyLabOrderAnswer(editor, answer);
        QCOMPARE(orderLines(editor), orders);
    }

    // The dialog opens on the editor's own order and lab accounts; what is saved there is the editor's order.
    void labOrderDialogEditsTheEditorsOrder()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        models::AppUser lab;
        lab.id = QStringLiteral("lab1");
        lab.displayName = QStringLiteral("City Lab");
        lab.role = QStringLiteral("lab");
        editor.labUsers = { lab };
        editor.setLabOrder(QStringLiteral("lab1"), QStringLiteral("City Lab"), "CBC");
        QString shown;
        // Has to be queued before the dialog is opened: the callback runs once the event loop
        // turns, finds the modal dialog, and saves it so that the wait below can end. It captures
        // shown by reference, which outlives that wait.
        QTimer::singleShot(0, [&shown] {
            auto* dialog = qobject_cast<widgets::OrderLabTestDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = dialog->textEdit()->toPlainText();
            dialog->textEdit()->setPlainText("CBC\nLipid profile");
            // Saves directly, without a button click. The lab is not touched, so both resulting
            // lines keep lab1.
            dialog->handleSave();
        });
        QWidget host;
        testing_support::waitFor(widgets::orderVisitLabTest(&host, m_strings, &editor));
        QCOMPARE(shown, QStringLiteral("CBC"));
        QCOMPARE(orderLines(editor), QStringList({ "lab1:CBC", "lab1:Lipid profile" }));
    }

    // What the assistant is asked: the patient's lists read afresh, else those of the loaded patient.
    void aiDraftReadsThePatientAfresh()
    {
        // The stored list says Penicillin and the loaded patient below says Sulfa, so the draft's
        // allergies reveal which source was read.
        cloud::ValueMap stored = models::Patient::namesToRecord("allergies", { "Penicillin" });
        stored.insert("fullName", "Rana");
        testing_support::waitFor(m_db.doc("patients/p1").set(stored));
        VisitEditorController editor("doc", "p1", "Rana");
        editor.setBackends({ m_db, nullptr, nullptr, {} });
        models::Patient loaded;
        loaded.id = QStringLiteral("p1");
        loaded.allergies = { QStringLiteral("Sulfa") };
        editor.patient = loaded;
        editor.addPaper(linksPaper("summary"))->setText("  Cold for a week ");
        editor.addItem(models::VisitItemType::medicine)->setText("Paracetamol 500");
        // A blank note, there to show that it adds no line to the draft.
        editor.addItem(models::VisitItemType::note);
        editor.setLabOrder(std::nullopt, std::nullopt, "CBC");

        services::AiVisitDraft draft = testing_support::waitFor(editor.aiDraft(QStringLiteral("ar")));
        QCOMPARE(draft.allergies, QStringList { "Penicillin" });
        QCOMPARE(draft.summaryText, QStringLiteral("Cold for a week"));
        // The summary goes into summaryText, trimmed, and the blank note is skipped, which leaves
        // the medicine as the one line.
        QCOMPARE(draft.lines.size(), 1);
        // The label is the English word even though the draft asks for "ar".
        QCOMPARE(draft.lines.first(), std::make_pair(QStringLiteral("Medicine"), QStringLiteral("Paracetamol 500")));
        QCOMPARE(draft.labTests, QStringList { "CBC" });
        QCOMPARE(draft.languageCode, QStringLiteral("ar"));
        QCOMPARE(draft.patientName, QStringLiteral("Rana"));

        // With the store failing, the fresh read cannot succeed, and the draft must still come
        // back with the loaded patient's Sulfa. The failure is lifted right after the call.
        m_db.setSimulatedFailure(QStringLiteral("unavailable"));
        draft = testing_support::waitFor(editor.aiDraft(QStringLiteral("en")));
        m_db.setSimulatedFailure(std::nullopt);
        QCOMPARE(draft.allergies, QStringList { "Sulfa" });
    }

    // Suggestions open only over a visit that holds something; nothing is sent before the consent step.
    void suggestionsNeedSomethingWritten()
    {
        VisitEditorController editor("doc", "p1", "Rana");
        editor.addItem(models::VisitItemType::note);
        QWidget host;
        // A block without text does not count as something to ask about: the call reports false
        // and leaves no dialog under the host.
        QVERIFY(!widgets::showVisitAiSuggestions(&host, m_strings, &editor));
        QVERIFY(host.findChildren<widgets::AiResultDialog*>().isEmpty());
        // An order alone is enough, even with no lab chosen and no text in any block.
        editor.setLabOrder(std::nullopt, std::nullopt, "CBC");
        QVERIFY(widgets::showVisitAiSuggestions(&host, m_strings, &editor));
        // The dialog is found through its parent, so it has to be created as a descendant of the
        // host.
        const QList<widgets::AiResultDialog*> dialogs = host.findChildren<widgets::AiResultDialog*>();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->state(), widgets::AiResultDialog::State::notConsented);
        dialogs.first()->close();
    }
};

ORVANE_TEST(VisitEditorLinksTest)
#include "visit_editor_links_test.moc"
