#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

// Keeps every test away from the real home folder: all application folders live in one temporary
// folder for the run, and each test class starts with a fresh sub-folder and fresh process-wide state.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    // Before anything else of the process runs: the home, data, settings, cache and temporary folders of this
    // process and of every program it starts lie in the build folder's test-home/, and none of the caller's
    // settings (the program's ORVANE_ variables, the database client's PG ones, the toolkit's scaling) reaches
    // a test. What the test run itself sets is kept: names holding TEST, and those ORVANE_TEST_SETS lists.
    static void isolateProcess();
    // The build folder the test program was built into (the folder above its bin/).
    static QString buildFolder();
    // Where the pictures a test takes for a person to look at go: the build folder's screenshots/<area>/,
    // made when missing.
    static QString pictureFolder(const QString& area);

    void resetForTest();
    // Simulates a restart of the window: process-wide state is dropped and reopened from disk.
    static void simulateRestart();

    // Process-wide state owned by later layers registers how to drop itself between tests.
    static void addResetHook(std::function<void()> hook);

private:
    QTemporaryDir m_root;
    int m_counter = 0;
    // The environment every test class starts with: what one class sets never reaches the next.
    QProcessEnvironment m_environment;
};

} // namespace testing_support
