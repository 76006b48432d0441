#pragma once
// Several QtTest classes share one executable per area. Each test file registers its class with
// ORVANE_TEST(Class); the shared main runs them all (or only those named on the command line).

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace testing_support {

struct RegisteredTest {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
};

std::vector<RegisteredTest>& registeredTests();

struct TestRegistrar {
    TestRegistrar(const char* name, std::function<std::unique_ptr<QObject>()> make)
    {
        registeredTests().push_back({name, std::move(make)});
    }
};

} // namespace testing_support

#define ORVANE_TEST(Class)                                                                          \
    static testing_support::TestRegistrar orvane_test_registrar_##Class(                           \
        #Class, [] { return std::unique_ptr<QObject>(new Class); });
