#pragma once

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

    void resetForTest();
    // Simulates a restart of the window: process-wide state is dropped and reopened from disk.
    static void simulateRestart();

    // Process-wide state owned by later layers registers how to drop itself between tests.
    static void addResetHook(std::function<void()> hook);

private:
    QTemporaryDir m_root;
    int m_counter = 0;
};

} // namespace testing_support
