// orvane-restore: restores a clinic's backup file into a clinic, from the command line, with the same checks as
// the settings screen: the file is read whole and checked before anything is written, only the clinic's
// administrator restores (signed in with their e-mail address and password), and a cut restore started again
// goes on from where it stopped.
//
//   orvane-restore FILE DATABASE-URL PROJECT [--add-missing] [--safety-folder DIR] [--email ADDRESS]
//
// DATABASE-URL is the clinic's postgresql:// address, or "embedded" for the clinic kept on this computer.
// The password is read from the standard input (without echo on a terminal), never from the command line.

#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_options.h"
#include "platform/cloud/user_directory.h"
#include "services/backup/backup_reader.h"
#include "services/backup/restore_service.h"
#include "services/failure_text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

// The exit codes a calling script sees. A failed sign-in and a refused restore share
// kRestoreRefused; kFailed stands for other errors and is also the value main() starts from.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kFileRefused = 3;
constexpr int kRestoreRefused = 4;

struct Arguments {
    QString file;
    // Empty for the embedded clinic.
    QString databaseUrl;
    QString project;
    QString email;
    QString safetyFolder;
    // Stays IntoEmpty unless --add-missing is given.
    services::RestoreMode mode = services::RestoreMode::IntoEmpty;
};

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Turns the command line into Arguments, or nullopt when main() should print the usage. Options
// may stand before, between or after the three positional values, and a repeated option overrides
// the earlier one.
std::optional<Arguments> parse(const QStringList& args)
{
    Arguments parsed;
    // Only a default that --email replaces; if both are missing, main() asks for the address.
    parsed.email = qEnvironmentVariable("ORVANE_RESTORE_EMAIL");
    parsed.safetyFolder = QDir::currentPath();
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // An option that lacks its value, such as a final "--email", fails its own test because of
        // the i + 1 check and falls through to the "--" branch, which refuses it like an unknown
        // option.
        if (arg == QLatin1String("--add-missing"))
            parsed.mode = services::RestoreMode::AddMissing;
        else if (arg == QLatin1String("--safety-folder") && i + 1 < args.size())
            parsed.safetyFolder = args.at(++i);
        else if (arg == QLatin1String("--email") && i + 1 < args.size())
            parsed.email = args.at(++i);
        else if (arg.startsWith(QLatin1String("--")))
            return std::nullopt;
        else
            positional << arg;
    }
    if (positional.size() != 3)
        return std::nullopt;
    parsed.file = positional.at(0);
    parsed.databaseUrl = positional.at(1) == QLatin1String("embedded") ? QString() : positional.at(1);
    parsed.project = positional.at(2);
    return parsed;
}

// Prompts on stderr, so stdout holds nothing but the report, and reads one line. With secret set,
// the echo is off while the line is typed.
QString readLine(const char* prompt, bool secret)
{
    // The prompt has no line end, so without the flush it could stay in the buffer while the
    // program waits.
    err() << prompt << Qt::flush;
    termios old {};
    // True only if the old terminal state was really read, because that state is put back below.
    // Input from a pipe or file skips the echo handling.
    const bool terminal = secret && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (terminal) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (terminal) {
        // Puts back the saved state rather than just setting ECHO, so other flags stay as they
        // were. The user's Enter was not echoed, hence the line end.
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        err() << Qt::endl;
    }
    return line;
}

QString stageName(services::RestoreStage stage)
{
    switch (stage) {
    case services::RestoreStage::Reading:
        return QStringLiteral("reading the file");
    case services::RestoreStage::SafetyBackup:
        return QStringLiteral("backing up the clinic first");
    case services::RestoreStage::Writing:
        return QStringLiteral("writing");
    }
    return QString();
}

// Signs in, previews the file, restores it, and returns the exit code. The parameters are taken by
// value because a coroutine can outlive its caller's temporaries; the copies live in its frame
// across each co_await.
QCoro::Task<int> run(Arguments args, QString password)
{
    cloud::CloudOptions options;
    options.projectId = args.project;
    options.databaseUrl = args.databaseUrl;
    cloud::CloudApp& app = cloud::CloudApp::initializeApp(options);
    cloud::UserDirectory directory = app.directory();
    // Signing in comes first, so with a wrong password the backup file is not even opened.
    try {
        co_await directory.signInWithEmailAndPassword(args.email, password);
    } catch (const std::exception&) {
        err() << "orvane-restore: could not sign in: " << services::failureText(std::current_exception()) << Qt::endl;
        co_return kRestoreRefused;
    }
    password.fill(QLatin1Char(' '));

    int lastShown = -1;
    services::RestoreStage lastStage = services::RestoreStage::Reading;
    // Captures the locals by reference, which holds because they stay in this coroutine's frame
    // until the awaited restore is over.
    const services::RestoreService::Progress progress = [&](services::RestoreStage stage, qint64 done, qint64 total) {
        // A total of 0 counts as 0% rather than dividing by it. A line is printed when the stage
        // changes or the percentage enters another ten: with a total of 400, 76 done is 19% and 80
        // done is 20%, so the second prints, and 84 (21%) stays quiet.
        const int percent = total > 0 ? int(done * 100 / total) : 0;
        if (stage != lastStage || percent / 10 != lastShown / 10) {
            err() << "orvane-restore: " << stageName(stage) << " " << percent << "%" << Qt::endl;
            lastShown = percent;
            lastStage = stage;
        }
    };
    try {
        // Runs before the restore so that the user sees what the file holds, and a file refused
        // here ends the run with the clinic untouched.
        const services::RestorePreview preview = co_await services::RestoreService::preview(args.file);
        QTextStream out(stdout);
        out << "backup of " << preview.head.project << ", made " << preview.head.exportedAtText << ", "
            << preview.documents << " records"
            << (preview.head.complete() ? "" : " (incomplete: some parts were not read)") << Qt::endl;
        for (const auto& [name, count] : preview.head.collectionCounts)
            out << "  " << name << ": " << count << Qt::endl;
        // Uses the database of the same app that was signed in above.
        const services::RestoreService restore(app.database());
        const services::RestoreResult result
            = co_await restore.restore(args.file, args.mode, args.safetyFolder, progress);
        // The lines from here on depend on the result: those about a resumed run, a safety backup,
        // left-out details or settings appear only when there is something to tell.
        if (result.resumed)
            out << "went on with a restore of this file that was cut" << Qt::endl;
        if (!result.safetyBackupPath.isEmpty())
            out << "the clinic was backed up first to " << result.safetyBackupPath << Qt::endl;
        out << "added " << result.added << ", already there " << result.alreadyThere << Qt::endl;
        if (result.itemsLeftOut > 0)
            out << "left out " << result.itemsLeftOut
                << " visit details: their visits were changed after the backup and keep their own" << Qt::endl;
        if (!result.settingsReplaced.isEmpty())
            out << "settings replaced by the backup's: " << result.settingsReplaced.join(QStringLiteral(", "))
                << Qt::endl;
        if (!result.settingsDiffering.isEmpty())
            out << "settings that differ from the backup's, kept as they are: "
                << result.settingsDiffering.join(QStringLiteral(", ")) << Qt::endl;
        out << "logins are not in a backup: give each staff member a login from the staff screen" << Qt::endl;
        co_return kDone;
    } catch (const services::BackupFileError& e) {
        // Handlers are tried from top to bottom, so the two specific types must stay ahead of
        // std::exception to keep their own exit codes.
        err() << "orvane-restore: the file is refused (" << e.code() << "): " << e.what() << Qt::endl;
        co_return kFileRefused;
    } catch (const services::RestoreRefused& e) {
        err() << "orvane-restore: refused (" << e.code() << "): " << e.what()
              << "; use --add-missing to add only what the clinic lacks" << Qt::endl;
        co_return kRestoreRefused;
    } catch (const std::exception&) {
        err() << "orvane-restore: failed: " << services::failureText(std::current_exception())
              << "; run it again to go on from where it stopped" << Qt::endl;
        co_return kFailed;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before arguments() is called and before any event loop can run.
    QCoreApplication application(argc, argv);
    // The embedded clinics of this computer live in the application's own data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));
    const std::optional<Arguments> parsed = parse(QCoreApplication::arguments());
    if (!parsed) {
        err() << "usage: orvane-restore FILE DATABASE-URL PROJECT [--add-missing] [--safety-folder DIR] "
                 "[--email ADDRESS]\n  DATABASE-URL: the clinic's postgresql:// address, or \"embedded\"\n"
                 "  the administrator's password is read from the standard input"
              << Qt::endl;
        return kUsage;
    }
    Arguments args = *parsed;
    // Both questions are asked before the event loop starts, so the blocking reads hold up nothing
    // else.
    if (args.email.isEmpty())
        args.email = readLine("administrator's e-mail address: ", false);
    const QString password = readLine("password: ", true);
    // Stays kFailed unless the coroutine delivers a result.
    int code = kFailed;
    // Starts the work from inside the event loop. Called directly, run() could finish without
    // suspending, and an exit() made before exec() has no effect, so the program would then wait
    // forever.
    QTimer::singleShot(0, &application, [&] {
        // Takes parameters instead of captures: the lambda object is gone once this statement
        // ends, while its coroutine may still be suspended, and only parameters are copied into
        // the frame. The pointer stays good because main() does not return before exec() does.
        [](Arguments a, QString p, int* out) -> QCoro::Task<void> {
            *out = co_await run(std::move(a), std::move(p));
            // Only ends the loop; the real exit code travels through code.
            QCoreApplication::exit(0);
        }(args, password, &code);
    });
    QCoreApplication::exec();
    return code;
}
