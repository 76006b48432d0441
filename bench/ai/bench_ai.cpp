// Figures of the AI assistant, offscreen: building the summary request for a record of 300 visits with 10
// items each; an answer of 1,500 words from the local stand-in until the dialog has painted it formatted; a
// keystroke in the chat's question field with 100 messages on the page until the field has painted.
//   QT_QPA_PLATFORM=offscreen bench_ai
// Ends with one line "bench ai name=value ...".

#include "ai_api.h"
#include "http_server.h"
#include "l10n/locale_provider.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/secret_store.h"
#include "screens/ai/ai_chat_screen.h"
#include "services/ai/ai_service.h"
#include "services/tenant_service.h"
#include "support/bench_support.h"
#include "support/bench_ui.h"
#include "widgets/ai/ai_formatted_text.h"
#include "widgets/ai/ai_result_dialog.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <cstdio>
#include <vector>

namespace {

const QString kKey = QStringLiteral("bench-ai-key");

// Saves a clinic configuration holding the key, then has the tenant service load it. It blocks its
// caller by turning the event loop, so the QApplication must exist before it is called.
void useKey()
{
    const QJsonObject config{
        {QStringLiteral("name"), QStringLiteral("Bench")},
        {QStringLiteral("firebase"),
         QJsonObject{{QStringLiteral("shared"), QJsonObject{{QStringLiteral("projectId"), QStringLiteral("bench-ai")},
                                                            {QStringLiteral("messagingSenderId"), QStringLiteral("1")}}},
                     {QStringLiteral("web"), QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("bench")},
                                                         {QStringLiteral("appId"), QStringLiteral("bench")}}}}},
        {QStringLiteral("secrets"), QJsonObject{{QStringLiteral("geminiApiKey"), kKey}}},
    };
    bool done = false;
    // The closure has a name because a coroutine lambda reads its captures from the closure
    // object, not from its own frame. It must stay alive until the last co_await has resumed,
    // which the loop below ensures by waiting for done.
    auto writing = [&done, config]() -> QCoro::Task<void> {
        co_await platform::SecretStore::instance()->write(
            QStringLiteral("tenant_config_blob"), QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
        // Loaded only after the write has finished, since it is the saved configuration that is
        // wanted.
        co_await services::TenantService::loadSaved();
        done = true;
    };
    writing();
    while (!done)
        bench::waitForEvents(5);
}

// Markdown bullets of ten words each, the bullet sign not counted: words(1500) gives 150 lines,
// "Point 0" to "Point 149". A remainder below ten is dropped, so words(1505) gives the same text.
// The bold part gives the dialog something to format.
QString words(int count)
{
    QStringList lines;
    for (int i = 0; i < count / 10; ++i)
        lines << QStringLiteral("* **Point %1** the patient reported mild cough and fever since").arg(i);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    bench::UiBench ui(QStringLiteral("bench-ai"), QStringLiteral("en"));
    l10n::LocaleProvider& locale = ui.locale();
    cloud::Database db = ui.database();
    useKey();

    // The local stand-in, in this process.
    AiSettings settings;
    settings.apiKey = kKey;
    const AiApi api(settings);
    HttpServer server;
    // The handler keeps a reference to api, so api is declared before the server and outlives it.
    server.route("POST", QStringLiteral("/v1beta/models/*"), [&api](const HttpRequest& request, HttpReply reply) {
        const AiApi::Answer answer = api.answer(request);
        HttpAnswer sent;
        sent.status = answer.status;
        sent.contentType = answer.contentType;
        sent.body = answer.body;
        reply.send(sent);
    }, 2 * 1024 * 1024);
    // Port 0 lets the system pick a free one, so the base address can be composed only after this
    // call.
    server.listen(QHostAddress::LocalHost, 0);
    qputenv("ORVANE_AI_BASE", QStringLiteral("http://127.0.0.1:%1").arg(server.port()).toUtf8());

    // The summary request of 300 visits with 10 items each.
    models::Patient patient;
    patient.fullName = QStringLiteral("Sara Ali");
    patient.allergies = {QStringLiteral("Penicillin")};
    QList<models::Visit> visits;
    services::AiItemsByVisit items;
    for (int v = 0; v < 300; ++v) {
        models::Visit visit;
        visit.id = QStringLiteral("v%1").arg(v);
        // Newest first, one visit a day: v0 falls on 1 December 2026 and v299 on 5 February 2026.
        visit.date = QDateTime(QDate(2026, 12, 1).addDays(-v), QTime(9, 0));
        visit.diagnosis = QStringLiteral("Upper respiratory infection");
        // The vital signs are optional and must hold a value before the fields below are set
        // through the arrow.
        visit.vitalSigns = models::VitalSigns();
        visit.vitalSigns->temperature = 37.4;
        visit.vitalSigns->weight = 70;
        visit.vitalSigns->height = 172;
        visit.hasStructuredItems = true;
        QList<models::VisitItem> list;
        for (int i = 0; i < 10; ++i) {
            models::VisitItem item;
            // Types run 0 to 5 and start again, so in ten items types 0 to 3 come twice, 4 and 5
            // once.
            item.type = models::VisitItemType(i % 6);
            item.textContent = QStringLiteral("Amoxicillin 500 mg three times a day for seven days");
            list.append(item);
        }
        items.insert(visit.id, list);
        visits.append(visit);
    }
    std::vector<double> build;
    for (int run = 0; run < 9; ++run) {
        // Times the record, the prompt and the JSON body together; nothing is sent, and the visits
        // are made beforehand so that their cost stays out.
        build.push_back(bench::timeMs([&] {
            const QString record = services::AiService::_buildRecord(patient, visits, items);
            const QByteArray body =
                services::AiService::_singleTurnBody(services::AiService::_summaryPrompt(QStringLiteral("en"), record));
            Q_UNUSED(body);
        }));
    }

    // 1,500 words from the stand-in until painted formatted in the dialog.
    const QString longAnswer = words(1500);
    std::vector<double> paint;
    for (int run = 0; run < 5; ++run) {
        // A new dialog for each run, so every answer is laid out from nothing. Its callback
        // returns the prepared text directly, without an HTTP request.
        auto* dialog = new widgets::AiResultDialog(locale.strings(), locale.strings().aiSummaryTitle(),
                                                   QStringLiteral("summarize"),
                                                   [longAnswer]() -> QCoro::Task<QString> { co_return longAnswer; });
        dialog->show();
        // Lets the dialog's first showing pass before the clock starts.
        bench::waitForEvents(20);
        const bench::SteadyClock::time_point start = bench::SteadyClock::now();
        dialog->agree();
        while (dialog->state() != widgets::AiResultDialog::State::answer)
            bench::waitForEvents(1);
        // Watched only from the answer state on, so that paints of the earlier states do not end
        // the measurement.
        bench::PaintWatch watch;
        dialog->answerText()->installEventFilter(&watch);
        while (!watch.painted)
            bench::waitForEvents(1);
        paint.push_back(bench::millis(bench::SteadyClock::now() - start));
        delete dialog;
    }

    // A keystroke in a chat of 100 messages (50 questions answered by the stand-in).
    patient.id = QStringLiteral("bench-patient");
    screens::AiChatScreen chat(patient, locale.strings(), db);
    chat.resize(1280, 800);
    chat.show();
    while (chat.loading())
        bench::waitForEvents(2);
    // Each question must be answered before the next is sent; 50 questions and 50 answers make the
    // 100 messages.
    for (int q = 0; q < 50; ++q) {
        chat.input()->setPlainText(QStringLiteral("Question %1 about the cough and the medicines?").arg(q));
        chat.send();
        while (chat.sending())
            bench::waitForEvents(1);
    }
    // Leftover work of the last answers is handled here rather than inside the first keystroke's
    // time.
    bench::waitForEvents(300);
    chat.input()->clear();
    std::vector<double> keystroke;
    for (int k = 0; k < 40; ++k) {
        bench::PaintWatch watch;
        // A QPlainTextEdit paints on its viewport, so the paint is watched there, while the key
        // events go to the field itself.
        chat.input()->viewport()->installEventFilter(&watch);
        const QChar letter = QChar(u'a' + k % 26);
        const bench::SteadyClock::time_point start = bench::SteadyClock::now();
        // Key code and text advance together: k = 27 is Key_B with "b". The 40 presses type a to
        // z, then a to n, into a field that grows by one letter each time.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + k % 26, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(chat.input(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + k % 26, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(chat.input(), &release);
        while (!watch.painted)
            bench::waitForEvents(1);
        keystroke.push_back(bench::millis(bench::SteadyClock::now() - start));
        // The viewport outlives this pass's watch, so the filter is taken off before the next pass
        // installs its own.
        chat.input()->viewport()->removeEventFilter(&watch);
    }

    // Shows whether the page really held the 100 messages the keystroke figure is meant for.
    std::printf("messages on the chat page: %d\n", int(chat.messages().size()));
    std::printf("bench ai prompt_build_ms=%.2f answer_paint_ms=%.2f chat_keystroke_ms=%.2f\n",
                bench::percentile(build, 50), bench::percentile(paint, 50), bench::percentile(keystroke, 50));
    return 0;
}
