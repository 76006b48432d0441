/*
 * Checks the texts AiService builds for its prompts, the request bodies it sends and the way
 * replies and failures come back. The earlier tests call the text builders directly and compare
 * strings; the later ones use AiServiceFixture, whose loopback server is told what to reply, then
 * run a request to its end and look at what arrived. outcome() folds an answer or a failure code
 * into one string, so a table row can expect either. The wording is pinned by literals here, so a
 * change to a prompt must be made in both places.
 */
#include "ai_fixture.h"
#include "support/staff_accounts.h"
#include "support/test_registry.h"

#include <QTest>
#include <QTimeZone>

using services::AiChatMessage;
using services::AiException;
using services::AiItemsByVisit;
using services::AiService;
using services::AiVisitDraft;
namespace ts = testing_support;

// QTest::addColumn and QFETCH carry a row's values through the meta-type system, so the two model
// types used as columns below are declared to it.
Q_DECLARE_METATYPE(models::VitalSigns)
Q_DECLARE_METATYPE(models::Patient)

namespace {

// The time of day is fixed at 10:30 because the record prints the date alone; two visits in these
// tests differ by id and day.
models::Visit visitOn(const QString& id, int year, int month, int day)
{
    models::Visit visit;
    visit.id = id;
    visit.date = QDateTime(QDate(year, month, day), QTime(10, 30));
    return visit;
}

// Both texts are optional, and the tests rely on the three states being distinct: absent
// (std::nullopt), present but empty (QString()) and filled. Leaving out the last argument means
// the item has no drawing text at all.
models::VisitItem item(models::VisitItemType type, std::optional<QString> text, std::optional<QString> drawing = {})
{
    models::VisitItem i;
    i.type = type;
    i.textContent = std::move(text);
    i.drawingText = std::move(drawing);
    return i;
}

// A patient with nothing but a name. Her record then holds the single line "Name: Sara" before the
// visits heading, which keeps the expected texts below short.
models::Patient sara()
{
    models::Patient p;
    p.fullName = QStringLiteral("Sara");
    return p;
}

// The code of the failure a task ends with, or "answer: " and its text.
QString outcome(QCoro::Task<QString> task)
{
    // The task is moved into waitFor, which hands back its text or lets its exception through.
    // AiException alone is turned into a string; another exception type leaves the function and
    // fails the test. The "answer: " prefix keeps a reply whose text happens to read "EMPTY" apart
    // from the failure code of that name.
    try {
        return QStringLiteral("answer: ") + ts::waitFor(std::move(task));
    } catch (const AiException& e) {
        return e.code();
    }
}

// The shortest complete request: English, a patient with only a name, no visits. Tests that care
// about the reply and not about the prompt use it.
QString summaryOutcome()
{
    return outcome(AiService::summarizePatient({}, QStringLiteral("en"), sara(), {}));
}

} // namespace

class AiServiceTest : public QObject {
    Q_OBJECT
private slots:
    // A reading that was not set adds nothing to the text, and those that were set appear in a
    // fixed order joined by ", ". The rows cover the full line and the cases where a part needs
    // more than one reading.
    void vitalsText_data()
    {
        QTest::addColumn<models::VitalSigns>("vitals");
        QTest::addColumn<QString>("expected");
        models::VitalSigns all;
        all.bloodPressureSystolic = 120;
        all.bloodPressureDiastolic = 80;
        all.temperature = 37;
        all.pulse = 72;
        all.spO2 = 98;
        all.bloodSugar = 110.5;
        all.respiratoryRate = 16;
        all.weight = 70;
        all.height = 175;
        all.customValues.insert(QStringLiteral("peakFlow"), 300); // the clinic's own signs stay out
        // Only ticked flags are printed, so smoking is dropped. The two that remain come out
        // sorted by their key: diabetes, shown under its display name, then ownFlag, which has no
        // such name and appears as its id.
        all.checklistItems = {{QStringLiteral("smoking"), false}, {QStringLiteral("diabetes"), true},
                              {QStringLiteral("ownFlag"), true}};
        // The BMI is weight over height in metres squared: 70 / (1.75 × 1.75) = 22.86, printed as
        // 22.9. Temperature, weight, height and BMI are written with one decimal even when whole,
        // while pulse and oxygen are written without one.
        QTest::newRow("every reading, flags in map order by name or id")
            << all
            << QStringLiteral("BP 120/80, Temp 37.0°C, Pulse 72, SpO2 98%, Glucose 110.5, RR 16, Weight 70.0kg, "
                              "Height 175.0cm, BMI 22.9, Flags: Diabetes, ownFlag");
        // A height of 0 is a stored reading and is still printed, but it can't serve as a divisor,
        // so the BMI part is left out while weight and height stay.
        models::VitalSigns noHeight;
        noHeight.weight = 70;
        noHeight.height = 0;
        QTest::newRow("height 0 gives no BMI") << noHeight << QStringLiteral("Weight 70.0kg, Height 0.0cm");
        // Blood pressure is printed as a pair, so one half without the other yields no BP part;
        // the temperature shows that the rest of the line still comes.
        models::VitalSigns systolicOnly;
        systolicOnly.bloodPressureSystolic = 130;
        systolicOnly.temperature = 36.6;
        QTest::newRow("systolic alone gives no BP") << systolicOnly << QStringLiteral("Temp 36.6°C");
        // A checklist with no ticked entry must not leave a bare "Flags:" behind. The result is an
        // empty string, which the visit record relies on to leave out its Vitals line.
        models::VitalSigns unticked;
        unticked.checklistItems = {{QStringLiteral("asthma"), false}};
        QTest::newRow("nothing present") << unticked << QString();
    }
    void vitalsText()
    {
        QFETCH(models::VitalSigns, vitals);
        QFETCH(QString, expected);
        QCOMPARE(AiService::_vitalsText(vitals), expected);
    }

    // The phrase is put into the prompts as it stands, so its exact wording matters. "ku" stands
    // for the Badini dialect here, and "ckb" has no phrase of its own and gets English. The bare
    // literals in the rows are stored as QString by Qt Test, matching the column type.
    void promptLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("ar") << "ar" << "Arabic";
        QTest::newRow("ku") << "ku" << "Kurmanji Kurdish (Badini dialect), written in the Arabic script";
        QTest::newRow("ckb") << "ckb" << "English";
        QTest::newRow("en") << "en" << "English";
    }
    void promptLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, phrase);
        QCOMPARE(AiService::_promptLanguage(code), phrase);
    }

    void buildRecord_data()
    {
        QTest::addColumn<models::Patient>("patient");
        QTest::addColumn<QString>("expected");
        // The two empty strings are stored on purpose, for an empty value and an absent one differ
        // for the gender: stored empty, it gives the line "Gender: " with nothing behind it,
        // whereas sara() alone gives no Gender line. An empty birth date is treated like an absent
        // one.
        models::Patient bare = sara();
        bare.gender = QString();
        bare.dateOfBirth = QString();
        QTest::newRow("stored empty gender kept, empty birth date left out")
            << bare << QStringLiteral("Name: Sara\nGender: \n\nVISITS (most recent first):\n");
        // The lines come out in the record's own order, whatever the order of the assignments
        // here: birth date, gender, blood type, the three lists, then the notes. A list is written
        // on one line, joined by ", ".
        models::Patient full = sara();
        full.dateOfBirth = QStringLiteral("1990-03-15");
        full.gender = QStringLiteral("female");
        full.bloodType = QStringLiteral("O+");
        full.allergies = {QStringLiteral("Penicillin"), QStringLiteral("Nuts")};
        full.chronicConditions = {QStringLiteral("Asthma")};
        full.activeMedications = {QStringLiteral("Salbutamol")};
        full.notes = QStringLiteral("Prefers mornings");
        QTest::newRow("every fact")
            << full
            << QStringLiteral("Name: Sara\nDate of birth: 1990-03-15\nGender: female\nBlood type: O+\n"
                              "Allergies: Penicillin, Nuts\nChronic conditions: Asthma\nActive medications: Salbutamol\n"
                              "General notes: Prefers mornings\n\nVISITS (most recent first):\n");
    }
    void buildRecord()
    {
        QFETCH(models::Patient, patient);
        QFETCH(QString, expected);
        QCOMPARE(AiService::_buildRecord(patient, {}, {}), expected);
    }

    void recordVisitsAndItems()
    {
        // The visits are passed newest first and the record prints them in that order, under a
        // heading that promises it.
        models::Visit newer = visitOn(QStringLiteral("v2"), 2026, 12, 1);
        newer.diagnosis = QStringLiteral("Bronchitis");
        // A prescription goes into the record as stored: its line break, the indent of its second
        // line and the trailing blank all reappear in the expected text. Item texts are treated
        // differently and lose their outer blanks.
        newer.prescription = QStringLiteral("Amoxicillin\n  twice a day ");
        newer.generalNotes = QString();
        newer.vitalSigns = models::VitalSigns();
        newer.vitalSigns->temperature = 38.5;
        models::Visit older = visitOn(QStringLiteral("v1"), 2026, 11, 3);
        older.vitalSigns = models::VitalSigns(); // nothing read: no Vitals line
        AiItemsByVisit items;
        // Each item tries one case of choosing its text. The medicine is trimmed. The note has
        // blanks as text; they count as text, so the drawing is not used, and trimming leaves
        // nothing to print. The x-ray's text is empty, so its drawing text stands in. The sonar
        // has neither and gives no line.
        items.insert(QStringLiteral("v2"),
                     {item(models::VisitItemType::medicine, QStringLiteral("  Paracetamol 500 ")),
                      item(models::VisitItemType::note, QStringLiteral("   "), QStringLiteral("handwritten")),
                      item(models::VisitItemType::xray, QString(), QStringLiteral("chest film")),
                      item(models::VisitItemType::sonar, std::nullopt, std::nullopt),
                      item(models::VisitItemType::other, QStringLiteral("rest"))});
        // Items are looked up by visit id, so those filed under a visit that is not in the list
        // must not turn up anywhere in the record.
        items.insert(QStringLiteral("elsewhere"), {item(models::VisitItemType::test, QStringLiteral("CBC"))});
        QCOMPARE(AiService::_buildRecord(sara(), {newer, older}, items),
                 QStringLiteral("Name: Sara\n\nVISITS (most recent first):\n"
                                "\n— Visit 2026-12-01\n  Diagnosis: Bronchitis\n  Prescription: Amoxicillin\n  twice a day \n"
                                "  Vitals: Temp 38.5°C\n  Medicine: Paracetamol 500\n  X-ray: chest film\n  Other: rest\n"
                                "\n— Visit 2026-11-03\n"));
    }

    // Empty patient lists leave no line such as "Known allergies: " behind, and an empty visit
    // ends right after its heading. Only the end of the prompt is compared; its long instructions
    // are covered by requestBodies().
    void suggestionPromptWithoutPatientLists()
    {
        AiVisitDraft draft;
        draft.patientName = QStringLiteral("Sara");
        draft.languageCode = QStringLiteral("ku");
        const QString prompt = AiService::_suggestionPrompt(draft);
        QVERIFY(prompt.endsWith(QStringLiteral("Write the entire answer in Kurmanji Kurdish (Badini dialect), written "
                                               "in the Arabic script.\n\nPatient: Sara\n\n"
                                               "CURRENT VISIT (being written now):\n")));
    }

    // The three requests, byte for byte as they leave.
    void requestBodies()
    {
        // One canned reply serves the three requests below. After each call last() is the request
        // just sent, so each comparison has to come before the next call.
        ts::AiServiceFixture fixture;
        fixture.answerWith(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})");

        QCOMPARE(summaryOutcome(), QStringLiteral("answer: ok"));
        const QByteArray summary =
            "{\"contents\":[{\"parts\":[{\"text\":\"You are a medical assistant helping a licensed physician review a "
            "patient file.\\nWrite a SHORT summary (4–7 concise bullet points) of the patient's overall situation "
            "based ONLY on the record below:\\n- main complaints / reason for visits\\n- key diagnoses\\n- current / "
            "active medications\\n- notable trends in vital signs or lab results\\n- anything that needs follow-up\\n"
            "\\nBe factual and brief. Do NOT invent details that are not in the record.\\nIMPORTANT: Write your ENTIRE "
            "response in English. Use only this language.\\n\\nPATIENT RECORD:\\nName: Sara\\n\\nVISITS (most recent "
            "first):\\n\\n\"}]}],\"generationConfig\":{\"temperature\":0.4,\"maxOutputTokens\":2048,\"thinkingConfig\":"
            "{\"thinkingBudget\":0}},\"safetySettings\":[{\"category\":\"HARM_CATEGORY_DANGEROUS_CONTENT\",\"threshold\":"
            "\"BLOCK_ONLY_HIGH\"}]}";
        QCOMPARE(fixture.generateRequests().last().body, summary);

        // The draft mixes values that need escaping with values that need trimming. The quotes in
        // the name arrive as \", and the tab inside the summary as \t, while the blanks around the
        // summary and the medicine are gone. The Note line consists of blanks and is dropped
        // altogether.
        AiVisitDraft draft;
        draft.patientName = QStringLiteral("Sara \"S\"");
        draft.allergies = {QStringLiteral("Penicillin")};
        draft.lines = {{QStringLiteral("Medicine"), QStringLiteral(" Amoxicillin 500 ")},
                       {QStringLiteral("Note"), QStringLiteral("  ")}};
        draft.labTests = {QStringLiteral("CBC"), QStringLiteral("CRP")};
        draft.summaryText = QStringLiteral("  cough\tfor 3 days ");
        draft.vitals = models::VitalSigns();
        draft.vitals->temperature = 38.5;
        draft.languageCode = QStringLiteral("ar");
        QCOMPARE(outcome(AiService::suggestForVisit(draft)), QStringLiteral("answer: ok"));
        const QByteArray suggestion =
            "{\"contents\":[{\"parts\":[{\"text\":\"You are a clinical decision-support assistant for a licensed "
            "physician who is CURRENTLY writing this visit note. Review ONLY the current visit data below (together "
            "with the patient's known allergies, chronic conditions and ongoing medications) and respond with clearly "
            "numbered sections:\\n1. Assessment — a brief read of the current situation / likely diagnosis from what "
            "is written.\\n2. Medication check — review EVERY medicine the physician prescribed in this visit. If a "
            "choice looks wrong, inappropriate, wrongly dosed, duplicated, interacting, or contraindicated by the "
            "allergies / chronic conditions / ongoing medications, say so clearly and explain why. If they look "
            "appropriate, say so briefly.\\n3. Missing tests — name any important lab / imaging / investigation the "
            "situation warrants that the physician has NOT ordered in this visit.\\n4. Other notes — red flags or "
            "follow-up worth adding.\\n\\nBase everything ONLY on the data below; do not invent findings. These are "
            "suggestions to SUPPORT, not replace, the physician's judgement; they must verify before acting.\\nWrite "
            "the entire answer in Arabic.\\n\\nPatient: Sara \\\"S\\\"\\nKnown allergies: Penicillin\\n\\nCURRENT "
            "VISIT (being written now):\\nVitals: Temp 38.5°C\\nNotes / what happened: cough\\tfor 3 days\\n"
            "Medicine: Amoxicillin 500\\nTests ordered in this visit: CBC, CRP\\n\"}]}],\"generationConfig\":"
            "{\"temperature\":0.4,\"maxOutputTokens\":2048,\"thinkingConfig\":{\"thinkingBudget\":0}},"
            "\"safetySettings\":[{\"category\":\"HARM_CATEGORY_DANGEROUS_CONTENT\",\"threshold\":\"BLOCK_ONLY_HIGH\"}]}";
        QCOMPARE(fixture.generateRequests().last().body, suggestion);

        // Doctor's turns are sent with the role "user" and the others with "model", in their
        // stored order, including an earlier failure text. The instruction and the record travel
        // in systemInstruction, so contents holds nothing but the turns. The "ckb" code comes out
        // as English, and the answer limit is 1024 tokens where the other two requests have 2048.
        const QList<AiChatMessage> history{AiChatMessage(true, QStringLiteral("How is she?")),
                                           AiChatMessage(false, QStringLiteral("Could not generate a response.")),
                                           AiChatMessage(true, QStringLiteral("And now?"))};
        QCOMPARE(outcome(AiService::chat(history, {}, QStringLiteral("ckb"), sara(), {})), QStringLiteral("answer: ok"));
        const QByteArray chat =
            "{\"systemInstruction\":{\"parts\":[{\"text\":\"You are a clinical decision-support assistant chatting "
            "with a licensed physician about ONE patient.\\nUse the patient record below to answer the physician's "
            "questions. You may apply general medical knowledge, but do NOT invent patient-specific facts that are not "
            "in the record. Be concise, practical and clinically useful. When you give treatment or medication advice, "
            "briefly remind the physician to verify before acting.\\nAlways reply in English.\\n\\nPATIENT RECORD:\\n"
            "Name: Sara\\n\\nVISITS (most recent first):\\n\"}]},\"contents\":[{\"role\":\"user\",\"parts\":[{\"text\":"
            "\"How is she?\"}]},{\"role\":\"model\",\"parts\":[{\"text\":\"Could not generate a response.\"}]},"
            "{\"role\":\"user\",\"parts\":[{\"text\":\"And now?\"}]}],\"generationConfig\":{\"temperature\":0.4,"
            "\"maxOutputTokens\":1024,\"thinkingConfig\":{\"thinkingBudget\":0}},\"safetySettings\":[{\"category\":"
            "\"HARM_CATEGORY_DANGEROUS_CONTENT\",\"threshold\":\"BLOCK_ONLY_HIGH\"}]}";
        QCOMPARE(fixture.generateRequests().last().body, chat);

        // Runs over the three requests sent above. The key belongs in its header and must not
        // appear in the request target, since addresses are commonly written to logs along the
        // way.
        for (const ts::LoopbackServer::Request& request : fixture.generateRequests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            // A missing header becomes an empty value here, which then fails the comparison like a
            // wrong one.
            QCOMPARE(request.header("content-type").value_or(QByteArray()), QByteArray("application/json"));
            QCOMPARE(request.header("x-goog-api-key").value_or(QByteArray()), ts::kAiKey.toUtf8());
            QVERIFY(!request.target.contains(ts::kAiKey.toUtf8()));
        }
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("logged");
        // The first candidate's texts "\n Hello" and " world " are joined to "\n Hello world " and
        // only then trimmed, which keeps the blank between the words. The part without a text adds
        // nothing, and the second candidate is ignored.
        QTest::newRow("parts joined without separator, then trimmed")
            << 200 << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"\n Hello"},{"text":" world "},{}]}},)"
                                 R"({"content":{"parts":[{"text":"second"}]}}]})")
            << "answer: Hello world" << QString();
        // An answer with nothing to show ends as EMPTY, whichever level is missing: the
        // candidates, the parts, or any visible character in them. It is not treated as an error
        // worth logging, so the last column stays empty.
        QTest::newRow("no candidates") << 200 << QByteArray("{}") << "EMPTY" << QString();
        QTest::newRow("empty candidates") << 200 << QByteArray(R"({"candidates":[]})") << "EMPTY" << QString();
        QTest::newRow("no parts") << 200 << QByteArray(R"({"candidates":[{"content":{"role":"model"}}]})") << "EMPTY"
                                  << QString();
        QTest::newRow("blank parts") << 200 << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":" "},{"text":"\n"}]}}]})")
                                     << "EMPTY" << QString();
        // The code handed to the caller holds the status alone; the reply's body goes to the log
        // line only.
        QTest::newRow("429") << 429 << QByteArray(R"({"error":{"code":429}})") << "HTTP 429"
                             << R"([AI] HTTP 429: {"error":{"code":429}})";
        QTest::newRow("malformed") << 200 << QByteArray("<html>") << "the answer is not a JSON object"
                                   << "[AI] error: the answer is not a JSON object";
        // Valid JSON of the wrong shape is told apart from an empty answer: candidates being an
        // object ends in an error that is also logged, not in EMPTY.
        QTest::newRow("wrong shape") << 200 << QByteArray(R"({"candidates":{"a":1}})")
                                     << "the answer's candidates are not a list of objects"
                                     << "[AI] error: the answer's candidates are not a list of objects";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(QString, logged);
        ts::AiServiceFixture fixture;
        fixture.answerWith(status, body);
        // The capture has to exist before the request runs, or its log lines would be missed.
        // Lines without the "[AI]" mark are filtered out, and an empty expectation means that no
        // marked line may appear.
        ts::LogCapture log;
        QCOMPARE(summaryOutcome(), expected);
        const QStringList aiLines = log.lines().filter(QStringLiteral("[AI]"));
        QCOMPARE(aiLines, logged.isEmpty() ? QStringList() : QStringList{logged});
    }

    // A long error body is logged cut short, and the key never reaches a log line or a code.
    void keyStaysOutOfLogsAndCodes()
    {
        ts::AiServiceFixture fixture;
        // The server's reply repeats the key, as an error page might, and the 5000 letters make it
        // long enough to be cut.
        const QByteArray echoed = "bad key " + ts::kAiKey.toUtf8() + " " + QByteArray(5000, 'x');
        fixture.answerWith(500, echoed);
        ts::LogCapture log;
        QCOMPARE(summaryOutcome(), QStringLiteral("HTTP 500"));
        const QStringList lines = log.lines().filter(QStringLiteral("[AI] HTTP 500: "));
        QCOMPARE(lines.size(), 1);
        // The line is exactly the prefix plus kLoggedBodyChars long. That holds when the key is
        // replaced by "…" first and the text cut afterwards; the other way round, the replacement
        // would shorten a text already cut.
        QCOMPARE(lines.first().size(), QStringLiteral("[AI] HTTP 500: ").size() + AiService::kLoggedBodyChars);
        QVERIFY(lines.first().startsWith(QStringLiteral("[AI] HTTP 500: bad key … xxx")));

        // Time-out and refused connection: the error's text becomes the code and the log line.
        AiService::setTimeoutForTesting(std::chrono::milliseconds(300));
        // The reply is held back for 3000 ms, ten times the limit of 300 ms set just above, so the
        // time-out comes first. The exact wording of the error is not pinned, only that it is
        // neither an answer nor EMPTY.
        fixture.answerWith(200, "{}", std::chrono::milliseconds(3000));
        const QString timedOut = summaryOutcome();
        QVERIFY2(!timedOut.startsWith(QStringLiteral("answer")) && timedOut != QLatin1String("EMPTY"), qPrintable(timedOut));
        QVERIFY(log.contains(QStringLiteral("[AI] error: ") + timedOut));

        quint16 closedPort = 0;
        {
            // The server is created just to learn a free port and is gone at the end of the block,
            // so nothing listens there when the next request tries to connect.
            ts::LoopbackServer gone;
            closedPort = gone.port();
        }
        qputenv("ORVANE_AI_BASE", QStringLiteral("http://127.0.0.1:%1").arg(closedPort).toUtf8());
        const QString refused = summaryOutcome();
        QVERIFY2(!refused.isEmpty() && !refused.startsWith(QStringLiteral("answer")), qPrintable(refused));
        QVERIFY(log.contains(QStringLiteral("[AI] error: ") + refused));

        // Looks through the whole capture, not just the "[AI]" lines, so the key would also be
        // noticed in a line written by another part of the program during these three failures.
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(ts::kAiKey), qPrintable(line));
    }

    void nothingSentWithoutKeyOrSafeAddress_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("code");
        // The placeholder counts as no key at all, just like an empty one. The third row has a
        // proper key and fails on its address: plain http is accepted for the loopback server of
        // these tests but not for another host.
        QTest::newRow("placeholder key") << "YOUR_GEMINI_API_KEY" << QString() << "NO_KEY";
        QTest::newRow("empty key") << "" << QString() << "NO_KEY";
        QTest::newRow("plain http off this computer") << ts::kAiKey << "http://ai.example.org" << "INSECURE_ADDRESS";
    }
    void nothingSentWithoutKeyOrSafeAddress()
    {
        QFETCH(QString, key);
        QFETCH(QString, base);
        QFETCH(QString, code);
        ts::AiServiceFixture fixture(key);
        fixture.answerWith(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})");
        // Set after the fixture, which supplies an address of its own; a row without a base keeps
        // that one.
        if (!base.isEmpty())
            qputenv("ORVANE_AI_BASE", base.toUtf8());
        // isConfigured() looks at the key and not at the address, so it is true for the row with
        // the refused address.
        QCOMPARE(AiService::isConfigured(), code != QLatin1String("NO_KEY"));
        QCOMPARE(summaryOutcome(), code);
        const QList<AiChatMessage> history{AiChatMessage(true, QStringLiteral("Hi"))};
        QCOMPARE(outcome(AiService::chat(history, {}, QStringLiteral("en"), sara(), {})), code);
        QCOMPARE(outcome(AiService::suggestForVisit(AiVisitDraft{})), code);
        // With the two key rows the address still points to this server, so a count of zero after
        // three calls shows that they ended before anything was sent.
        QCOMPARE(fixture.server.requests().size(), 0);
    }

    // A record too long to send keeps its newest visits and says how many older ones were left out.
    void requestSizeCap()
    {
        ts::AiServiceFixture fixture;
        fixture.serveStandIn();
        QList<models::Visit> visits;
        // Each diagnosis is 5000 letters of two UTF-8 bytes, so a visit takes about 10,000 bytes
        // and the 300 together about 3 million. Measuring characters instead of bytes would see
        // half of that. Visit 0 has the newest date, and each later one is a day older.
        for (int i = 0; i < 300; ++i) {
            models::Visit visit = visitOn(QStringLiteral("v%1").arg(i), 2026, 1, 1);
            visit.date = visit.date.addDays(-i);
            visit.diagnosis = QString(5000, QChar(u'د'));
            visits.append(visit);
        }
        const QString answer = outcome(AiService::summarizePatient({}, QStringLiteral("en"), sara(), visits));
        QVERIFY2(answer.startsWith(QStringLiteral("answer: ")), qPrintable(answer));
        const QByteArray body = fixture.generateRequests().last().body;
        QVERIFY(body.size() <= AiService::kMaxRequestBytes);
        // The body must also come close to the limit. A gap of 20,000 bytes is less than two
        // visits, so dropping many more visits than needed fails here.
        QVERIFY(body.size() > AiService::kMaxRequestBytes - 20000);
        // Counts the heading of each visit, dash included, so the "VISITS" title and the note
        // about left-out visits are not counted. With 100 kept, for example, the note would have
        // to say 200.
        const int kept = int(body.count("— Visit "));
        QVERIFY(kept > 0 && kept < 300);
        QVERIFY(body.contains("— Visit 2026-01-01"));
        QVERIFY(body.contains(QStringLiteral("(%1 older visits left out").arg(300 - kept).toUtf8()));
        QVERIFY(answer.contains(QStringLiteral("**%1 visits**").arg(kept)));
    }
};

// The class is declared in a .cpp file, so the generated moc code has to be included after it; the
// slots are found and run through it.
ORVANE_TEST(AiServiceTest)
#include "ai_service_test.moc"
