#include "support/test_registry.h"
#include "support/test_environment.h"
#include "platform/cloud/value.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace testing_support {
std::vector<RegisteredTest>& registeredTests()
{
    static std::vector<RegisteredTest> tests;
    return tests;
}
} // namespace testing_support

// A class whose name ends in "Pictures" is a picture maker: it saves screenshots for a person to look at
// and asserts nothing about behaviour, so it runs only when named, never in an area's suite.
namespace {
bool isPictureMaker(const QString& name)
{
    return name.endsWith(QLatin1String("Pictures"));
}

// What an exception that escaped says: QtTest itself names only the function ("Caught unhandled exception").
QByteArray describe(const std::exception_ptr& escaped)
{
    try {
        std::rethrow_exception(escaped);
    } catch (const cloud::CloudError& e) {
        return "cloud::CloudError, code \"" + e.code().toUtf8() + "\": " + e.message().toUtf8();
    } catch (const std::exception& e) {
        return QByteArray("std::exception: ") + e.what();
    } catch (...) {
        return "an exception of another type";
    }
}

// An exception that escapes a test (and then QtTest's own teardown) ends the process at once: left to the
// default abort, QtTest's signal handler can print its timing line over and over until CTest's timeout.
[[noreturn]] void endOnTerminate()
{
    const std::exception_ptr escaped = std::current_exception();
    std::fprintf(stderr, "test process terminated by an exception that escaped a test: %s\n",
        escaped ? describe(escaped).constData() : "none under way");
    std::fflush(stderr);
    _exit(134);
}
} // namespace

// Usage: test_<area> [ClassName ...] [!ClassName ...] [-- QtTest options]
// Named classes run alone; a class named with "!" in front is left out (of every class when none is named
// otherwise), so that an area's long classes can run as tests of their own without running twice.
int main(int argc, char** argv)
{
    std::set_terminate(endOnTerminate);
    testing_support::TestEnvironment::isolateProcess();
    QApplication app(argc, argv);
    testing_support::TestEnvironment environment;

    QStringList only;
    QStringList without;
    // A fault ends the process at once: Qt 6.4's own crash handler returns into the faulting instruction and
    // prints its timing line millions of times until CTest's timeout.
    QStringList qtArgs{QString::fromLocal8Bit(argv[0]), QStringLiteral("-nocrashhandler")};
    bool passThrough = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--")) {
            passThrough = true;
        } else if (passThrough || arg.startsWith(QLatin1Char('-'))) {
            qtArgs << arg;
        } else if (arg.startsWith(QLatin1Char('!'))) {
            without << arg.mid(1);
        } else {
            only << arg;
        }
    }

    int failures = 0;
    int ran = 0;
    for (const auto& test : testing_support::registeredTests()) {
        const QString name = QString::fromLatin1(test.name);
        if ((only.isEmpty() ? isPictureMaker(name) : !only.contains(name)) || without.contains(name))
            continue;
        environment.resetForTest();
        std::unique_ptr<QObject> object = test.make();
        try {
            failures += QTest::qExec(object.get(), qtArgs);
        } catch (...) {
            // QtTest has failed the function ("Caught unhandled exception") and ended the class; the classes
            // after it still run.
            std::fflush(stdout);
            std::fprintf(stderr, "%s: what escaped the test function above: %s\n", test.name,
                describe(std::current_exception()).constData());
            std::fflush(stderr);
            ++failures;
        }
        ++ran;
    }
    // The clinic clients the last test left go while the application still runs its queue, as they go when a
    // window closes: their connections' and feeds' wake-ups are queued, and in the static teardown after
    // main no queue would run them.
    environment.simulateRestart();
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (ran == 0) {
        qWarning("no test class matched");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
