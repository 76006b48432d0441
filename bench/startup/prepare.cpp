// Gets a data folder ready for the start-up benchmark, as a person would through the set-up screen and the
// sign-in screen: connects the clinic code through the directory, creates the first administrator when the
// clinic has none, and either leaves nobody signed in (the next start shows the sign-in screen) or signs that
// administrator in with remembered credentials (the next start opens the shell by itself).
//
//   bench_startup_prepare --code DEMO --email a@b.test --password secret1 [--signed-in]
//
// The data folder is the one the program uses for the HOME it runs under.

#include "platform/cloud/cloud_app.h"
#include "services/auth_service.h"
#include "services/tenant_service.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <cstdio>

namespace {

struct Options {
    QString code;
    QString email;
    QString password;
    bool signedIn = false;
};

QCoro::Task<void> prepare(Options options)
{
    co_await services::TenantService::connect(options.code, AppVertical::medical);
    const std::optional<cloud::CloudOptions> cloudOptions = co_await services::TenantService::loadSaved();
    if (!cloudOptions)
        throw std::runtime_error("the clinic configuration was not saved");
    cloud::CloudApp::initializeApp(*cloudOptions);
    const services::AuthService auth;
    const bool open = co_await auth.isFirstAdminOpen();
    if (open) {
        const QString name = QStringLiteral("Bench Admin");
        co_await auth.registerFirstAdmin(name, options.email, options.password);
    }
    if (options.signedIn) {
        const std::optional<models::AppUser> user = co_await auth.signIn(options.email, options.password);
        if (!user)
            throw std::runtime_error("the administrator could not sign in");
    } else {
        co_await auth.signOut();
    }
}

QCoro::Task<void> run(Options options, int* exitCode)
{
    try {
        co_await prepare(options);
        *exitCode = 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_startup_prepare: %s\n", error.what());
        *exitCode = 1;
    }
    QCoreApplication::exit(*exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The program's own names, so that both use the same data folder.
    QCoreApplication::setOrganizationName(QStringLiteral("Orvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvane"));

    QCommandLineParser parser;
    const QCommandLineOption code(QStringLiteral("code"), QStringLiteral("clinic code"), QStringLiteral("code"));
    const QCommandLineOption email(QStringLiteral("email"), QStringLiteral("administrator e-mail"), QStringLiteral("email"));
    const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("administrator password"),
                                      QStringLiteral("password"));
    const QCommandLineOption signedIn(QStringLiteral("signed-in"), QStringLiteral("leave the administrator signed in"));
    parser.addOptions({code, email, password, signedIn});
    parser.addHelpOption();
    parser.process(application);
    const Options options{parser.value(code), parser.value(email), parser.value(password), parser.isSet(signedIn)};
    if (options.code.isEmpty() || options.email.isEmpty() || options.password.size() < 6) {
        std::fprintf(stderr, "bench_startup_prepare: --code, --email and --password (6 characters or more) are needed\n");
        return 2;
    }
    int exitCode = 1;
    QTimer::singleShot(0, [&] { run(options, &exitCode); });
    return application.exec();
}
