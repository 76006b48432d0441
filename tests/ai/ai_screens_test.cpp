/*
 * Tests the assistant's result dialog and patient chat, and the parser that formats answer text.
 * Where requests matter, an AiServiceFixture supplies a local server, and a test checks both what
 * the widget shows and what the server received. Chat tests add a ChatClinic; visits meant for the
 * first load are stored before the screen is built, since it reads them on opening. The locale
 * made in init() supplies the widgets' strings and is released last in cleanup(). slowly() holds
 * answers back where a test must look at, or leave, a running request.
 */
#include "ai_fixture.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/collection_ref.h"
#include "platform/cloud/document_ref.h"
#include "platform/system/url_opener.h"
#include "screens/ai/ai_chat_screen.h"
#include "support/settle.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"
#include "support/test_environment.h"
#include "widgets/ai/ai_formatted_text.h"
#include "widgets/ai/ai_result_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

using services::AiException;
using services::AiService;
using widgets::AiFormattedText;
using widgets::AiResultDialog;
using widgets::AiTextLine;
using widgets::AiTextPiece;
namespace ts = testing_support;

// The expected lines travel through a QtTest data table, which holds its cells by meta type.
Q_DECLARE_METATYPE(QList<AiTextLine>)

namespace {

AiTextLine paragraph(QList<AiTextPiece> pieces)
{
    return AiTextLine{false, std::move(pieces)};
}

// A blank line in the source text: the flag is set and there are no pieces, so it compares unequal
// to a paragraph.
const AiTextLine kGapLine{true, {}};

// The patient id matches the one ChatClinic::patient() gives. The time of day is fixed at 09:00,
// so two visits differ in order by their day alone.
models::Visit screenVisit(const QString& id, const QDate& day, const QString& diagnosis)
{
    models::Visit visit;
    visit.id = id;
    visit.patientId = QStringLiteral("p1");
    visit.date = QDateTime(day, QTime(9, 0));
    visit.diagnosis = diagnosis;
    return visit;
}

// The screenshots for review land in the build folder's screenshots/ai/.
// Once the widget is laid out and nothing is left to run.
void saveShot(QWidget* widget, const QString& name)
{
    testing_support::settle(widget);
    widget->grab().save(
        QDir(testing_support::TestEnvironment::pictureFolder(QStringLiteral("ai"))).filePath(name + QStringLiteral(".png")));
}

} // namespace

// QtTest runs the private slots as tests, with init() and cleanup() around each test and each data
// row. A slot ending in _data is not a test but fills the table for the slot of the same name. The
// helpers sit in a plain private section so that they are not run.
class AiScreensTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_locale = std::make_unique<l10n::LocaleProvider>();
        m_locale->setLocale(QStringLiteral("en"));
    }
    // Runs after a failed check too, when the test has returned early and may have left a dialog
    // open. The URL handler is cleared because the one set by the report test refers to a list
    // local to that test. The dialogs are deleted before the locale whose strings they were opened
    // with.
    void cleanup()
    {
        platform::UrlOpener::setHandlerForTesting({});
        // topLevelWidgets() returns a list of its own, so deleting a dialog does not disturb the
        // loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<AiResultDialog*>(w))
                delete w;
        }
        m_locale.reset();
    }

    void formattedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<AiTextLine>>("lines");
        // The first line ends in \r\n and the second has blanks on both sides; neither the
        // carriage return nor those blanks may reach the pieces. The third has no blank after its
        // asterisk, so it stays as typed.
        QTest::newRow("bullets of both kinds, indented or not")
            << "* one\r\n  - two  \n*not a bullet"
            << QList<AiTextLine>{paragraph({{"•  one", false}}), paragraph({{"•  two", false}}),
                                 paragraph({{"*not a bullet", false}})};
        // Cut at each pair of asterisks, the text gives "", "Summary", " of ", "3 visits" and "".
        // The second and fourth parts lie inside a pair and are bold; the empty first and last
        // parts are left out.
        QTest::newRow("bold pairs, empty pieces dropped")
            << "**Summary** of **3 visits**"
            << QList<AiTextLine>{paragraph({{"Summary", true}, {" of ", false}, {"3 visits", true}})};
        // The character after the first asterisk is another asterisk, not a blank, so the bullet
        // rule does not apply. The blank after the pair belongs to the bold piece and is kept.
        QTest::newRow("two asterisks and a blank: no bullet, bold after")
            << "** bold start** then"
            << QList<AiTextLine>{paragraph({{" bold start", true}, {" then", false}})};
        // Both rules meet on one line: the dash becomes the bullet, and the text after it is still
        // cut at the asterisks.
        QTest::newRow("an unmatched pair makes the rest bold")
            << "- key: **unclosed"
            << QList<AiTextLine>{paragraph({{"•  key: ", false}, {"unclosed", true}})};
        // Cutting this at the pairs would leave nothing but empty pieces, and the line would
        // vanish; the typed text is expected instead.
        QTest::newRow("only asterisks shown as typed") << "****" << QList<AiTextLine>{paragraph({{"****", false}})};
        // A line of three blanks counts as blank, while the two blanks before a word survive,
        // unlike those before a bullet.
        QTest::newRow("blank lines are gaps, leading space kept")
            << "first\n   \n  indented"
            << QList<AiTextLine>{paragraph({{"first", false}}), kGapLine, paragraph({{"  indented", false}})};
    }
    void formattedText()
    {
        QFETCH(QString, text);
        QFETCH(QList<AiTextLine>, lines);
        QCOMPARE(AiFormattedText::parse(text), lines);
    }

    // What is drawn: 15-pixel text, bold at weight 700, an 8-pixel gap block, 4 pixels under each paragraph.
    void formattedTextDocument()
    {
        AiFormattedText shown(QStringLiteral("**Bold** plain\n\nnext"));
        QTextDocument* document = shown.document();
        // One block for the first paragraph, one for the gap and one for "next".
        QCOMPARE(document->blockCount(), 3);
        const QTextBlock first = document->firstBlock();
        QCOMPARE(first.text(), QStringLiteral("Bold plain"));
        QCOMPARE(first.blockFormat().bottomMargin(), 4.0);
        QCOMPARE(first.blockFormat().lineHeight(), 145.0);
        // A change of character format starts a new fragment, so the first fragment of the block
        // is the bold word alone.
        QCOMPARE(first.begin().fragment().charFormat().fontWeight(), 700);
        QCOMPARE(first.begin().fragment().charFormat().font().pixelSize(), 15);
        const QTextBlock gap = first.next();
        QCOMPARE(gap.blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
        QCOMPARE(gap.blockFormat().lineHeight(), 8.0);
        // Two text lines of 15 pixels each are the least the widget must ask for; margins and the
        // gap come on top.
        QVERIFY(shown.heightForWidth(200) > 2 * 15);
    }

    void consentCancelSendsNothing()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        auto* dialog = openSummary();
        QCOMPARE(dialog->state(), AiResultDialog::State::notConsented);
        QVERIFY(dialog->button(QStringLiteral("aiAgree"))->isVisible());
        saveShot(dialog, QStringLiteral("dialog-consent-en"));
        const QPointer<AiResultDialog> guard(dialog);
        QTest::mouseClick(dialog->button(QStringLiteral("aiCancel")), Qt::LeftButton);
        // The guard turns null once the dialog is deleted. That may happen only when events run,
        // hence the waiting check.
        QTRY_VERIFY(!guard);
        // Counts requests to any path of the server, not just the generate path, so nothing at all
        // may have left before consent.
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    // Agree, the answer formatted, copied (the mark stays two seconds from the first press), reported.
    void summaryAnswerCopyAndReport()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        // Replaces the immediate answers set one line above. slowly() copies the fixture's api, so
        // serveStandIn() has to come first. The delay keeps the dialog in its generating state
        // while the checks and the picture below are made.
        fixture.server.setHandler(AiService::kGeneratePath, slowly(fixture));
        auto* dialog = openSummary();
        QTest::mouseClick(dialog->button(QStringLiteral("aiAgree")), Qt::LeftButton);
        QCOMPARE(dialog->state(), AiResultDialog::State::generating);
        QVERIFY(dialog->button(QStringLiteral("aiClose"))->isVisible());
        QVERIFY(!dialog->button(QStringLiteral("aiRetry"))->isVisible());
        saveShot(dialog, QStringLiteral("dialog-generating-en"));
        QTRY_COMPARE(dialog->state(), AiResultDialog::State::answer);
        QCOMPARE(fixture.generateRequests().size(), 1);
        // answer() keeps the text as received, asterisks included, while answerText() holds the
        // formatted form, where the list mark has become a bullet.
        QVERIFY(dialog->answer()->contains(QStringLiteral("**2 visits**")));
        QVERIFY(dialog->answerText()->document()->toPlainText().contains(QStringLiteral("•  The record holds 2 visits.")));
        // The height limit is set on the widget two levels above the text, so the text itself may
        // be taller than the limit.
        QVERIFY(dialog->answerText()->parentWidget()->parentWidget()->maximumHeight() <= AiResultDialog::kAnswerMaxHeight);
        saveShot(dialog, QStringLiteral("dialog-answer-en"));

        QPushButton* copy = dialog->button(QStringLiteral("aiCopy"));
        QTest::mouseClick(copy, Qt::LeftButton);
        // What is copied is the raw answer with its marks, not the formatted text on show.
        QCOMPARE(QGuiApplication::clipboard()->text(), *dialog->answer());
        QCOMPARE(copy->text(), m_locale->strings().copied());
        // 200 ms pass with no event delivered, so the mark is still up at the second press however busy the
        // machine is; that press leaves it at what is left of the first press's period.
        QTest::qSleep(200);
        QTest::mouseClick(copy, Qt::LeftButton);
        QVERIFY(dialog->copied());
        // Tells a kept period from a restarted one. With a period of 2000 ms, at most about 1800
        // are left after the 200 ms sleep, which is under the limit of 1900; a second press that
        // started the period again would leave close to 2000 and fail.
        QVERIFY2(dialog->copiedMsLeft() < AiResultDialog::kCopiedMs - 100,
            qPrintable(QString::number(dialog->copiedMsLeft())));
        // The wait is a multiple of the period, so a slow machine does not fail the test.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->copied(), 4 * AiResultDialog::kCopiedMs);
        QCOMPARE(copy->text(), m_locale->strings().copy());
        // With no mark showing, the time left is reported as -1, which cannot be mistaken for a
        // period that has just run out at 0.
        QCOMPARE(dialog->copiedMsLeft(), -1);

        QList<QUrl> opened;
        // Takes the link in place of the desktop, so no mail program opens; returning true reports
        // it as opened.
        platform::UrlOpener::setHandlerForTesting([&opened](const QUrl& url) {
            opened.append(url);
            return true;
        });
        QTest::mouseClick(dialog->button(QStringLiteral("aiReport")), Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().toString(QUrl::FullyEncoded),
                 QStringLiteral("mailto:support@orvane.app?subject=Orvane%20AI%20output%20report"));
    }

    // Two codes have a text of their own, while "EMPTY" and an HTTP status both fall back to the
    // general error text.
    void errorsAndRetry_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no key") << "NO_KEY" << catalogueText("aiNoKey");
        QTest::newRow("no data") << "NO_DATA" << catalogueText("aiNoData");
        QTest::newRow("empty") << "EMPTY" << catalogueText("aiError");
        QTest::newRow("http") << "HTTP 429" << catalogueText("aiError");
    }
    void errorsAndRetry()
    {
        QFETCH(QString, code);
        QFETCH(QString, shown);
        int runs = 0;
        // The dialog is given a function that makes a task, not a task, because a retry needs a
        // new one. The counter lives in this test and goes up at each call: run 1 throws the code,
        // run 2 answers.
        auto* dialog = AiResultDialog::open(nullptr, m_locale->strings(), QStringLiteral("Summary"),
                                            QStringLiteral("summarize"), [&runs, code]() -> QCoro::Task<QString> {
                                                // The count and the code are passed by value, so the
                                                // coroutine owns copies and needs nothing from the
                                                // lambda once it has started.
                                                return failThenAnswer(++runs, code);
                                            });
        dialog->agree();
        QTRY_COMPARE(dialog->state(), AiResultDialog::State::error);
        QCOMPARE(dialog->errorLabel()->text(), shown);
        QVERIFY(dialog->button(QStringLiteral("aiRetry"))->isVisible());
        // The picture has one file name for the whole table, so a single row takes it instead of
        // each row overwriting the last.
        if (code == QLatin1String("HTTP 429"))
            saveShot(dialog, QStringLiteral("dialog-error-en"));
        QTest::mouseClick(dialog->button(QStringLiteral("aiRetry")), Qt::LeftButton);
        QTRY_COMPARE(dialog->state(), AiResultDialog::State::answer);
        QCOMPARE(*dialog->answer(), QStringLiteral("second time"));
    }

    // Closing while the request runs: the dialog goes and its late answer is dropped without harm.
    void closeWhileGenerating()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        fixture.server.setHandler(AiService::kGeneratePath, slowly(fixture));
        const QPointer<AiResultDialog> dialog = openSummary();
        dialog->agree();
        // Pressed straight after agree(), with no wait between, so the 600 ms answer is still
        // outstanding when the dialog closes.
        QTest::mouseClick(dialog->button(QStringLiteral("aiClose")), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        // Closing does not call the request back: the server still receives it.
        QTRY_COMPARE(fixture.generateRequests().size(), 1);
        // The late answer comes (or finds the request gone) with nobody left to show it.
        QTRY_COMPARE(fixture.server.answered(), int(fixture.server.requests().size()));
        // Gives deliveries still queued for the closed dialog a chance to run inside this test,
        // where a crash would be put down to it and not to the next one.
        QCoreApplication::processEvents();
    }

    void arabicDialogs()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        // Has to come before openSummary(), which reads the strings and the language code of the
        // request as it opens the dialog.
        m_locale->setLocale(QStringLiteral("ar"));
        auto* dialog = openSummary();
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        saveShot(dialog, QStringLiteral("dialog-consent-ar"));
        dialog->agree();
        QTRY_COMPARE(dialog->state(), AiResultDialog::State::answer);
        // Arabic has a dual form, so "two visits" is a single word with no numeral, unlike the "2
        // visits" of the English answer.
        QVERIFY(dialog->answer()->contains(QStringLiteral("**زيارتان**")));
        saveShot(dialog, QStringLiteral("dialog-answer-ar"));
    }

    // Three questions, the second failing: the third request carries the shown error as the model's turn.
    void chatOfThreeTurns()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        ChatClinic clinic;
        clinic.addVisits();
        // Declared after the fixture and the clinic, so it is destroyed first, while the server
        // and the database still exist.
        screens::AiChatScreen screen(clinic.patient(), m_locale->strings(), clinic.db);
        screen.resize(800, 600);
        screen.show();
        QTRY_VERIFY(!screen.loading());
        QCOMPARE(screen.visitCount(), 2);
        QVERIFY(screen.welcomePanel()->isVisible());
        saveShot(&screen, QStringLiteral("chat-welcome-en"));

        // Blank input sends nothing.
        screen.input()->setPlainText(QStringLiteral("   \n "));
        // Return is the send key, so this is a real attempt to send and not merely text left in
        // the box.
        QTest::keyClick(screen.input(), Qt::Key_Return);
        QCOMPARE(screen.messages().size(), 0);

        ask(screen, QStringLiteral("Does she have allergies?"));
        QTRY_COMPARE(screen.messages().size(), 2);
        QVERIFY(screen.messages().at(1).text().startsWith(QStringLiteral("You asked: “Does she have allergies?”")));
        // This text is stored nowhere but in the item under visit v2, so finding it in the request
        // shows that the chat read the items of a visit as well as the visit.
        QVERIFY(fixture.generateRequests().last().body.contains("Items: none"));

        // Makes the second turn fail; serveStandIn() below brings the normal answers back for the
        // third.
        fixture.answerWith(500, "{}");
        ask(screen, QStringLiteral("Any trend?"));
        // Checked right after the key press, before events are processed again, so the answer
        // cannot have arrived yet.
        QVERIFY(screen.sending());
        QVERIFY(!screen.sendButton()->isEnabled());
        // A failed turn also adds two messages, the question and the error text in place of a
        // reply, so the count goes from 2 to 4.
        QTRY_COMPARE(screen.messages().size(), 4);
        QCOMPARE(screen.messages().at(3).text(), m_locale->strings().aiError());
        QVERIFY(!screen.sending());
        QVERIFY(screen.sendButton()->isEnabled());

        fixture.serveStandIn();
        ask(screen, QStringLiteral("And now?"));
        QTRY_COMPARE(screen.messages().size(), 6);
        const QJsonArray contents =
            QJsonDocument::fromJson(fixture.generateRequests().last().body)["contents"].toArray();
        // Two finished turns of two entries each, plus the new question: 0 question, 1 reply, 2
        // question, 3 error text, 4 "And now?". The sixth message on screen is the reply to this
        // request and so is not in it.
        QCOMPARE(contents.size(), 5);
        QCOMPARE(contents.at(3)["role"].toString(), QStringLiteral("model"));
        QCOMPARE(contents.at(3)["parts"][0]["text"].toString(), m_locale->strings().aiError());
        QCOMPARE(contents.at(4)["parts"][0]["text"].toString(), QStringLiteral("And now?"));
        saveShot(&screen, QStringLiteral("chat-turns-en"));

        // Bubbles stay within 78 % of the page; the doctor's on the end side, the model's on the start side.
        for (QWidget* bubble : screen.bubbles())
            QVERIFY(bubble->width() <= int(screen.width() * screen.kBubbleWidthShare));
        // Bubble 0 is the first question and bubble 1 its reply. Their left edges are mapped to
        // the screen's coordinates to be comparable; in English the end side is the right, so the
        // question must have the larger x.
        const QWidget* doctor = screen.bubbles().at(0);
        const QWidget* model = screen.bubbles().at(1);
        QVERIFY(doctor->mapTo(&screen, QPoint()).x() > model->mapTo(&screen, QPoint()).x());
    }

    void chatWithoutKeyAndLeaving()
    {
        // With this key the chat must answer with the no-key text and send nothing, which is why
        // no answer is set up on the server yet.
        ts::AiServiceFixture fixture(QStringLiteral("YOUR_GEMINI_API_KEY"));
        ChatClinic clinic;
        m_locale->setLocale(QStringLiteral("ar"));
        // Made on the heap because the test deletes it in the middle of a request.
        auto* screen = new screens::AiChatScreen(clinic.patient(), m_locale->strings(), clinic.db);
        screen->resize(800, 600);
        screen->show();
        QTRY_VERIFY(!screen->loading());
        ask(*screen, QStringLiteral("سؤال"));
        QTRY_COMPARE(screen->messages().size(), 2);
        QCOMPARE(screen->messages().at(1).text(), m_locale->strings().aiNoKey());
        QCOMPARE(fixture.server.requests().size(), 0);
        saveShot(screen, QStringLiteral("chat-turns-ar"));

        // Leaving while a request runs drops its answer.
        ts::AiServiceFixture::useKey(ts::kAiKey);
        fixture.serveStandIn();
        fixture.server.setHandler(AiService::kGeneratePath, slowly(fixture));
        ask(*screen, QStringLiteral("second"));
        QVERIFY(screen->sending());
        saveShot(screen, QStringLiteral("chat-thinking-ar"));
        // Deleted while sending() is still true, with the answer held back for 600 ms.
        delete screen;
        // The first question never reached the server, so the one request counted here is the
        // second question's.
        QTRY_COMPARE(fixture.generateRequests().size(), 1);
        // The late answer comes (or finds the request gone) with nobody left to show it.
        QTRY_COMPARE(fixture.server.answered(), int(fixture.server.requests().size()));
        QCoreApplication::processEvents();
    }

    // Visits that cannot be read: a notice with retry, and no question until read or gone on without them.
    void chatContextFailure()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        ChatClinic clinic;
        clinic.addUnreadableVisit();
        screens::AiChatScreen screen(clinic.patient(), m_locale->strings(), clinic.db);
        screen.resize(800, 600);
        screen.show();
        QTRY_VERIFY(!screen.loading());
        QVERIFY(screen.contextFailed());
        QVERIFY(screen.contextNotice()->isVisible());
        QVERIFY(!screen.sendButton()->isEnabled());
        saveShot(&screen, QStringLiteral("chat-context-failed-en"));
        screen.input()->setPlainText(QStringLiteral("Question"));
        // Calls send() directly, past the disabled button, to show that the method itself refuses
        // while the visits are missing.
        screen.send();
        QCOMPARE(screen.messages().size(), 0);

        // The unreadable visit is still stored, so this retry has to end in the same notice
        // instead of clearing it.
        QTest::mouseClick(screen.contextNotice()->findChild<QPushButton*>(QStringLiteral("aiChatRetryContext")),
                          Qt::LeftButton);
        QTRY_VERIFY(!screen.loading());
        QVERIFY(screen.contextFailed());

        // With the bad visit gone and two good ones stored, the next retry reads the record
        // afresh, and the count of 2 comes from that read.
        clinic.removeUnreadableVisit();
        clinic.addVisits();
        QTest::mouseClick(screen.contextNotice()->findChild<QPushButton*>(QStringLiteral("aiChatRetryContext")),
                          Qt::LeftButton);
        QTRY_VERIFY(!screen.loading());
        QVERIFY(!screen.contextFailed());
        QVERIFY(!screen.contextNotice()->isVisible());
        QCOMPARE(screen.visitCount(), 2);
    }

    void chatGoesOnWithoutVisits()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        ChatClinic clinic;
        clinic.addUnreadableVisit();
        screens::AiChatScreen screen(clinic.patient(), m_locale->strings(), clinic.db);
        screen.show();
        QTRY_VERIFY(screen.contextFailed());
        QTest::mouseClick(screen.contextNotice()->findChild<QPushButton*>(QStringLiteral("aiChatWithoutContext")),
                          Qt::LeftButton);
        // No wait is needed: choosing to go on enables sending within the click.
        QVERIFY(screen.sendButton()->isEnabled());
        ask(screen, QStringLiteral("Without visits?"));
        QTRY_COMPARE(screen.messages().size(), 2);
        // The question goes out with an empty record, and the answer counts 0 visits instead of
        // turning into an error.
        QVERIFY(screen.messages().at(1).text().contains(QStringLiteral("**0 visits**")));
    }

private:
    // A clinic with one patient, whose visits the chat reads.
    struct ChatClinic {
        cloud::Database db;
        // Apps left by an earlier test are removed first, so the database comes from an app made
        // for this clinic alone.
        ChatClinic()
        {
            cloud::CloudApp::deleteAllApps();
            db = cloud::CloudApp::initializeApp(ts::clinicOptions(ts::freshProjectId())).database();
        }
        ~ChatClinic()
        {
            // The handle is let go before the app it came from is deleted.
            db = {};
            cloud::CloudApp::deleteAllApps();
        }
        models::Patient patient() const
        {
            models::Patient p;
            // Must match the "patients/p1" in the paths below, or the screen would find no visits.
            p.id = QStringLiteral("p1");
            p.fullName = QStringLiteral("Layla Hassan");
            p.allergies = {QStringLiteral("Penicillin")};
            return p;
        }
        void addVisits()
        {
            models::Visit newer = screenVisit(QStringLiteral("v2"), QDate(2026, 12, 1), QStringLiteral("Bronchitis"));
            // Marks the visit as having its items stored apart, in the "items" collection below
            // it. The older visit leaves the flag at its default and has no items.
            newer.hasStructuredItems = true;
            models::VisitItem item;
            item.type = models::VisitItemType::note;
            item.textContent = QStringLiteral("Items: none");
            const models::Visit older = screenVisit(QStringLiteral("v1"), QDate(2026, 10, 2), QStringLiteral("Flu"));
            // Each write is awaited, so the whole record is in place before a screen starts to
            // read it.
            ts::waitFor(db.doc(QStringLiteral("patients/p1/visits/v2")).set(newer.toMap()));
            ts::waitFor(db.doc(QStringLiteral("patients/p1/visits/v2/items/i1")).set(item.toMap()));
            ts::waitFor(db.doc(QStringLiteral("patients/p1/visits/v1")).set(older.toMap()));
        }
        // A stored visit whose date is of the wrong kind cannot be read as a visit.
        void addUnreadableVisit()
        {
            cloud::ValueMap broken;
            broken.insert(QStringLiteral("date"), cloud::Value(QStringLiteral("yesterday")));
            // A second field of the wrong kind: text where the visit has a true or false value.
            broken.insert(QStringLiteral("hasStructuredItems"), cloud::Value(QStringLiteral("maybe")));
            ts::waitFor(db.doc(QStringLiteral("patients/p1/visits/bad")).set(broken));
        }
        void removeUnreadableVisit() { ts::waitFor(db.doc(QStringLiteral("patients/p1/visits/bad")).remove()); }
    };

    // Builds its visits in memory, newest first, so the dialog tests need no database. Without a
    // parent the dialog is a top-level widget, which is how cleanup() finds it.
    AiResultDialog* openSummary()
    {
        models::Patient patient;
        patient.fullName = QStringLiteral("Layla Hassan");
        const QList<models::Visit> visits{screenVisit(QStringLiteral("v2"), QDate(2026, 12, 1), QStringLiteral("Bronchitis")),
                                          screenVisit(QStringLiteral("v1"), QDate(2026, 10, 2), QStringLiteral("Flu"))};
        const QString language = m_locale->strings().localeCode();
        // The patient, visits and language are captured by value because the function runs after
        // consent, and again on a retry, when the locals here are gone.
        return AiResultDialog::open(nullptr, m_locale->strings(), m_locale->strings().aiSummaryTitle(),
                                    QStringLiteral("summarize"), [patient, visits, language] {
                                        return AiService::summarizePatient({}, language, patient, visits);
                                    });
    }

    // The stand-in's answers, each after 600 ms.
    static ts::LoopbackServer::Handler slowly(ts::AiServiceFixture& fixture)
    {
        // The api is copied at this call, so serveStandIn() must already have made it; calling it
        // again later does not change this handler.
        return [api = fixture.api](const ts::LoopbackServer::Request& r) {
            HttpRequest request;
            request.method = r.method;
            request.path = r.path;
            request.headers = r.headers;
            request.body = r.body;
            const AiApi::Answer a = api->answer(request);
            return ts::LoopbackServer::Response{a.status, {{"Content-Type", a.contentType}}, a.body,
                                                std::chrono::milliseconds(600)};
        };
    }

    // The co_return makes this a coroutine, so the exception of the first run is kept in the task
    // and reaches whoever awaits it, instead of being thrown at the call.
    static QCoro::Task<QString> failThenAnswer(int run, QString code)
    {
        if (run == 1)
            throw AiException(code);
        co_return QStringLiteral("second time");
    }

    // Goes through the input box and the Return key as a user would. It returns without waiting,
    // so a caller can look at the sending state or wait for the reply.
    static void ask(screens::AiChatScreen& screen, const QString& question)
    {
        screen.input()->setFocus();
        screen.input()->setPlainText(question);
        QTest::keyClick(screen.input(), Qt::Key_Return);
    }

    // Reads the English catalogue directly and not through m_locale, because QtTest fills a data
    // table before init() runs, when there is no locale object yet.
    QString catalogueText(const char* key)
    {
        const l10n::AppStrings& s = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        const QString name = QString::fromLatin1(key);
        if (name == QLatin1String("aiNoKey"))
            return s.aiNoKey();
        if (name == QLatin1String("aiNoData"))
            return s.aiNoData();
        return s.aiError();
    }

    // Owned for the length of one test; widgets are opened with its strings, so it has to outlive
    // them.
    std::unique_ptr<l10n::LocaleProvider> m_locale;
};

ORVANE_TEST(AiScreensTest)
#include "ai_screens_test.moc"
