// Times of the visit editor on its workspace board, in the application's theme, on the embedded backend, in a
// throw-away folder, with drawings sent to the image host on the loopback: a key to its painted text in a 40-block
// note, the journal entry of a save, the whole save, and opening 40 stored items to painted bodies.
// Ends with one line "bench editor name=value ..." (milliseconds; medians unless named otherwise).

#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "media/media_host_fixture.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "platform/storage/memory_secret_store.h"
#include "services/patients/clinic_visit_service.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/pending_save_service.h"
#include "services/visits/visit_service.h"
#include "theme/app_theme.h"
#include "widgets/visit_editor/handwriting_canvas.h"
#include "widgets/visit_editor/visit_block_body.h"
#include "widgets/workspace/visit_board.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes a copy, so the caller's order is kept. The index is q times the count, rounded down and
// held to the last element: 300 keys at 0.99 give index 297, 15 saves at 0.5 give index 7. No
// samples give 0, and the subtraction of 1 is then never reached.
double editorQuantile(std::vector<double> samples, double q)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))];
}

QList<models::VisitItem> editorItems(int count)
{
    QList<models::VisitItem> items;
    // Every third item is a medicine, beginning with item 0, so 40 items are 14 medicines and 26
    // notes. Each has two lines of text, and its order equals its index.
    for (int i = 0; i < count; ++i) {
        models::VisitItem item;
        item.type = i % 3 == 0 ? models::VisitItemType::medicine : models::VisitItemType::note;
        item.title = QStringLiteral("Note");
        item.textContent
            = QStringLiteral("Line %1 of the visit note, with some words in it.\nAnd a second line.").arg(i);
        item.order = i;
        items << item;
    }
    return items;
}

// The drawing as the canvas exports it: 1000x600, one long stroke.
QByteArray editorDrawingPng()
{
    QImage image(widgets::HandwritingCanvas::kExportWidth, widgets::HandwritingCanvas::kExportHeight,
        QImage::Format_RGB32);
    // A new QImage holds uninitialised memory, so the white background has to be painted before
    // the stroke.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(0x1A, 0x1A, 0x1A), 2));
    for (int x = 0; x < 1000; x += 10)
        painter.drawLine(x, 300 + (x % 40), x + 10, 300 - (x % 30));
    // The painter has to let go of the image before it is encoded.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", widgets::HandwritingCanvas::kExportPngQuality);
    return bytes;
}

// The result becomes the exit code: 0 for success, 1 when no journal entry was found in time, 2
// when a save or its drawing failed, 3 when the first block has no text body; main adds 4 for an
// exception. The folder is taken by value, since a reference could dangle once the coroutine is
// suspended.
QCoro::Task<int> runEditorBench(QString root)
{
    // The folder and the in-memory secret store are put in place before the app is initialised, so
    // that the bench keeps away from the user's own data.
    platform::AppFolders::overrideRoot(root);
    platform::SecretStore::setInstance(std::make_shared<platform::MemorySecretStore>());
    theme::AppTheme::apply(theme::AppTheme::themeFor(QStringLiteral("en")));
    cloud::CloudOptions options;
    options.projectId = QStringLiteral("bench-editor");
    options.apiKey = options.appId = QStringLiteral("bench");
    const cloud::Database db = cloud::CloudApp::initializeApp(options).database();
    const QString journalFolder = root + QStringLiteral("/journal");
    // The backends below hold plain pointers to the journal and the dictionary. Both live in the
    // coroutine's frame, so they remain across each co_await and outlast the editors.
    services::PendingSaveService journal(journalFolder, [db] { return db; });
    services::DictionaryService dictionary(root + QStringLiteral("/dictionary.json"));
    const l10n::AppStringsEn strings;
    const testing_support::MediaHostFixture host;
    controllers::VisitEditorBackends backends;
    backends.database = db;
    backends.journal = &journal;
    backends.dictionary = &dictionary;
    backends.visitStore = [](cloud::Database d) { return services::clinicVisitService(d); };

    // Opening 40 stored items to painted bodies.
    std::vector<double> open;
    // Each run builds a new editor and board, so nothing is reused from the last one. The time is
    // taken before they are destroyed, and the board, declared second, goes before the editor it
    // points to.
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        controllers::VisitEditorController editor(QStringLiteral("doc"), QStringLiteral("p"), QStringLiteral("Rana"),
            std::nullopt, QStringLiteral("v"), editorItems(40), std::nullopt);
        widgets::VisitBoard board(&editor, strings, models::BoardView::board, nullptr);
        board.resize(1200, 900);
        board.show();
        // grab() lays out and paints the whole board before it returns, so the time ends at
        // painted bodies without waiting for the event loop.
        board.grab();
        open.push_back(t.nsecsElapsed() / 1e6);
    }

    // A key to its painted text, in a 40-block note.
    std::vector<double> keys;
    {
        controllers::VisitEditorController editor(QStringLiteral("doc"), QStringLiteral("p"), QStringLiteral("Rana"),
            std::nullopt, QStringLiteral("v"), editorItems(40), std::nullopt);
        widgets::VisitBoard board(&editor, strings, models::BoardView::board, nullptr);
        board.resize(1200, 900);
        board.show();
        // Lets the work that show() queued finish first, or the first key would be charged for it.
        QCoreApplication::processEvents();
        auto* body = qobject_cast<widgets::VisitBlockBody*>(board.tileOf(editor.blocks().first())->body());
        if (!body)
            co_return 3;
        widgets::NoteTextEdit* text = body->textEdit();
        text->setFocus();
        for (int i = 0; i < 300; ++i) {
            // The letter and the key code use the same remainder, so they match: 0 is a, 25 is z
            // and 26 is a again.
            const QString letter(QChar(u'a' + i % 26));
            QElapsedTimer t;
            t.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, letter);
            // sendEvent() delivers the key directly and returns once it is handled, so no time in
            // the event queue is counted.
            QCoreApplication::sendEvent(text, &press);
            // A text edit draws its text on the viewport, not on itself. repaint() does so at
            // once, where update() would leave the painting until after the timer was read.
            text->viewport()->repaint();
            keys.push_back(t.nsecsElapsed() / 1e6);
        }
    }

    // A save of 20 blocks and a drawing: to the entry on disk, and to saved.
    std::vector<double> toJournal;
    std::vector<double> toSaved;
    for (int i = 0; i < 15; ++i) {
        // A patient of its own for each run, save-0 to save-14, so no run finds a visit or a
        // journal entry left by the one before.
        controllers::VisitEditorController editor(
            QStringLiteral("doc"), QStringLiteral("save-%1").arg(i), QStringLiteral("Rana"));
        editor.setBackends(backends);
        editor.doctorName = QStringLiteral("Dr");
        for (int b = 0; b < 20; ++b)
            editor.addItem(models::VisitItemType::note)->setText(QStringLiteral("Block %1 of the visit note.").arg(b));
        controllers::VisitBlock* drawing
            = editor.addPaper(models::paperFor(models::VisitItemType::note, { {}, QStringLiteral("handwriting"), {} }));
        // 1,500 points from left to right at half height. The third value is false at every
        // fiftieth point: 0, 50 and so on up to 1450.
        QList<models::HandwritingPoint> points;
        for (int p = 0; p < 1500; ++p)
            points << models::HandwritingPoint { p / 1500.0, 0.5, p % 50 != 0, 1 };
        editor.setDrawingPoints(drawing, points);
        // Exported during the save, as the mounted canvas does.
        drawing->canvas = controllers::VisitBlock::MountedCanvas { [points] { return points; },
            []() -> std::optional<QByteArray> { return editorDrawingPng(); } };
        // Built from the same key the service uses for its file. The second part is nullopt
        // because this editor was opened without a visit.
        const QString entry = QDir(journalFolder)
                                  .filePath(services::PendingSaveService::keyFor(editor.patientId, std::nullopt)
                                      + QStringLiteral(".json"));
        // The callback captures the timer and the flag by reference. That holds because both stay
        // in the coroutine's frame while save() is awaited.
        QElapsedTimer t;
        controllers::VisitSaveOptions saveOptions;
        bool onDisk = false;
        // Told once the entry is on disk (and today's visit was looked up): the moment a tab may go.
        saveOptions.onWritingStarted = [&] {
            // The time is read before the file is looked for, so the check doesn't count towards
            // the journal figure.
            toJournal.push_back(t.nsecsElapsed() / 1e6);
            onDisk = QFile::exists(entry);
        };
        t.start();
        const controllers::VisitSaveOutcome outcome = co_await editor.save(strings, saveOptions);
        // True both when the callback never ran and when it ran without the file being there; in
        // either case the journal time would mean nothing.
        if (!onDisk) {
            std::fprintf(stderr, "bench editor: no journal entry on disk before writing (outcome %d)\n", int(outcome));
            co_return 1;
        }
        toSaved.push_back(t.nsecsElapsed() / 1e6);
        // A saved outcome is not enough: without the drawing's address the upload did not
        // complete, and the time would be for a smaller job.
        if (outcome != controllers::VisitSaveOutcome::saved || !drawing->savedDrawingUrl)
            co_return 2;
    }

    std::printf("key to painted text, 40-block note: %.2f ms p99 (target 16)\n", editorQuantile(keys, 0.99));
    std::printf("save to journal entry on disk and today's visit looked up (20 blocks, a drawing): %.2f ms median "
                "(target 15)\n",
        editorQuantile(toJournal, 0.5));
    std::printf("save to saved, embedded: %.2f ms median (target 150)\n", editorQuantile(toSaved, 0.5));
    std::printf("40 items to painted bodies: %.2f ms median (target 100)\n", editorQuantile(open, 0.5));
    std::printf("bench editor keystroke_p99_ms=%.2f journal_ms=%.2f save_ms=%.2f open40_ms=%.2f\n",
        editorQuantile(keys, 0.99), editorQuantile(toJournal, 0.5), editorQuantile(toSaved, 0.5),
        editorQuantile(open, 0.5));
    co_return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The boards come and go as windows; the run ends when the bench says so.
    app.setQuitOnLastWindowClosed(false);
    QTemporaryDir root;
    // Stays 1 if the event loop ends before the bench has delivered a result.
    int code = 1;
    // Started from the running event loop, because quit() has no effect before exec(). A bench
    // that returned without suspending would otherwise leave the program running. The folder and
    // the result pointer are passed as parameters, which are copied into the coroutine's frame,
    // while captures would vanish with the temporary lambda.
    QTimer::singleShot(0, &app, [&] {
        [](QString folder, int* out) -> QCoro::Task<void> {
            try {
                *out = co_await runEditorBench(folder);
            } catch (const std::exception& e) {
                // Nothing awaits this task, so an exception has to end here for quit() below to be
                // reached.
                std::fprintf(stderr, "bench editor failed: %s\n", e.what());
                *out = 4;
            }
            QCoreApplication::quit();
        }(root.path(), &code);
    });
    app.exec();
    return code;
}
