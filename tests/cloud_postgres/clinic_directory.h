#pragma once

#include "platform/cloud/cloud_options.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>

class DirectoryServer;

namespace pgtest {

// The clinic directory, in this process, serving one clinic of the test server under a code, with this
// computer's saved clinic code and directory address pointing at it: what a program asks the directory before
// anyone signs in reaches it. Ends when destroyed.
class ClinicDirectory {
public:
    explicit ClinicDirectory(const cloud::CloudOptions& clinic);
    ~ClinicDirectory();

    bool started() const { return bool(m_server); }

private:
    QTemporaryDir m_configs;
    std::unique_ptr<DirectoryServer> m_server;
};

} // namespace pgtest
