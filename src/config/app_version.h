#pragma once

#include <QString>

// The version of the running program: the application's version when one is set (tests set it), else the
// version the build was made with.
class AppVersion {
public:
    static QString current();
};
