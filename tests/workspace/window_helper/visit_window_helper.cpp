// A visit window in a process of its own, for the workspace tests that need a second window on the clinic:
// the real window (its root, its start after the sign-in, the signal handling of the program) driven by lines
// on its standard input.
//
// Usage: visit_window_helper ROOT PROJECT EMAIL PASSWORD PATIENT_ID
// Prints "ready" once the workspace shows the patient's tab, opened, then answers each line:
//   write TEXT   a new note with TEXT in the tab (not saved)        -> "written"
//   change OLD|NEW  the note showing OLD now says NEW (not saved)     -> "changed" or "error no such note"
//   save         saves the tab                                        -> "saved OUTCOME"
//   texts        the writing the tab shows                           -> "texts A|B|..."
//   close        the window's close button (the close sequence)
// SIGTERM, SIGINT and SIGHUP end it like the program itself.

#include "app/orvane_app.h"
#include "app/quit_on_signal.h"
#include "app/root_window.h"
#include "app/window_start.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/locale_provider.h"
#include "models/paper_type.h"
#include "platform/cloud/cloud_app.h"
#include "platform/storage/app_folders.h"
#include "screens/workspace/visit_note_screen.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

void answer(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

screens::VisitNoteScreen* screenOf(QWidget* root)
{
    return root->findChild<screens::VisitNoteScreen*>();
}

controllers::VisitEditorController* tabOf(QWidget* root)
{
    screens::VisitNoteScreen* screen = screenOf(root);
    return screen ? screen->workspace()->active() : nullptr;
}

models::PaperType notePaper()
{
    for (const models::PaperType& paper : models::builtInPapers(false, true)) {
        if (paper.id == QLatin1String("note"))
            return paper;
    }
    return models::paperFor(models::VisitItemType::note);
}

QString outcomeName(controllers::VisitSaveOutcome outcome)
{
    switch (outcome) {
    case controllers::VisitSaveOutcome::saved:
        return QStringLiteral("saved");
    case controllers::VisitSaveOutcome::sessionCompleted:
        return QStringLiteral("sessionCompleted");
    case controllers::VisitSaveOutcome::nothingToSave:
        return QStringLiteral("nothingToSave");
    case controllers::VisitSaveOutcome::cancelled:
        return QStringLiteral("cancelled");
    case controllers::VisitSaveOutcome::duplicate:
        return QStringLiteral("duplicate");
    case controllers::VisitSaveOutcome::failed:
        return QStringLiteral("failed");
    case controllers::VisitSaveOutcome::keptOffline:
        return QStringLiteral("keptOffline");
    }
    return QString();
}

QCoro::Task<void> run(QString command, QString argument, QPointer<app::RootWindow> window)
{
    if (command == QLatin1String("close")) {
        window->close();
        co_return;
    }
    controllers::VisitEditorController* tab = tabOf(window);
    if (!tab) {
        answer(QStringLiteral("error no tab"));
        co_return;
    }
    if (command == QLatin1String("write")) {
        tab->addPaper(notePaper())->setText(argument);
        answer(QStringLiteral("written"));
    } else if (command == QLatin1String("change")) {
        const QString from = argument.section(QLatin1Char('|'), 0, 0);
        for (controllers::VisitBlock* block : tab->blocks()) {
            if (block->text() == from) {
                block->setText(argument.section(QLatin1Char('|'), 1));
                answer(QStringLiteral("changed"));
                co_return;
            }
        }
        answer(QStringLiteral("error no such note"));
    } else if (command == QLatin1String("save")) {
        const controllers::VisitSaveOutcome outcome = co_await screenOf(window)->saveVisit();
        answer(QStringLiteral("saved ") + outcomeName(outcome));
    } else if (command == QLatin1String("texts")) {
        QStringList texts;
        for (controllers::VisitBlock* block : tab->blocks()) {
            if (!block->text().isEmpty())
                texts << block->text();
        }
        answer(QStringLiteral("texts ") + texts.join(QLatin1Char('|')));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 6)
        return 2;
    platform::AppFolders::overrideRoot(args.at(1));
    cloud::CloudOptions options;
    options.apiKey = QStringLiteral("key");
    options.appId = QStringLiteral("app");
    options.messagingSenderId = QStringLiteral("42");
    options.projectId = args.at(2);
    cloud::CloudApp& clinic = cloud::CloudApp::initializeApp(options);
    std::optional<bool> signedIn;
    [](cloud::CloudApp* clinic, QString email, QString password, std::optional<bool>* signedIn) -> QCoro::Task<void> {
        try {
            co_await clinic->directory().signInWithEmailAndPassword(email, password);
            *signedIn = true;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "visit window helper: signing in failed: %s\n", error.what());
            *signedIn = false;
        }
    }(&clinic, args.at(3), args.at(4), &signedIn);
    while (!signedIn)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!*signedIn)
        return 2;

    l10n::LocaleProvider locale;
    app::RootWindow window;
    app::QuitOnSignal quitOnSignal(&window);
    const QJsonObject launch { { "patientId", args.at(5) }, { "patientName", "Patient " + args.at(5) },
        { "doctorId", "not-the-signed-in-doctor" } };
    const QString argument
        = QStringLiteral("visit_workspace:") + QString::fromUtf8(QJsonDocument(launch).toJson(QJsonDocument::Compact));
    window.setRootView(app::OrvaneApp::makeSecondaryWindowView(app::WindowKind::VisitWorkspace, argument, locale));
    window.resize(1400, 900);
    window.show();

    // Ready once the tab is there and has opened: the day's visit it shows is read.
    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, &window, [&ready, &window] {
        const controllers::VisitEditorController* tab = tabOf(&window);
        if (!tab || !tab->opened())
            return;
        ready.stop();
        answer(QStringLiteral("ready"));
    });
    ready.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&pending, &window, &input] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            // The test that drives this window is gone (it ended or crashed): a window left behind would hold
            // its output open and CTest would wait for it until the time limit.
            input.setEnabled(false);
            QCoreApplication::exit(3);
            return;
        }
        pending.append(buffer, got);
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const qsizetype space = line.indexOf(QLatin1Char(' '));
            run(line.left(space < 0 ? line.size() : space), space < 0 ? QString() : line.mid(space + 1),
                QPointer<app::RootWindow>(&window));
        }
    });
    return application.exec();
}
