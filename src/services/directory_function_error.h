#pragma once

#include <stdexcept>
#include <string>

namespace services {

// A directory function answered with a status other than 200. The message keeps the status and the
// answer's short reason for the log; screens that say more than the generic failure read the status.
class DirectoryFunctionError : public std::runtime_error {
public:
    DirectoryFunctionError(int status, const std::string& message) : std::runtime_error(message), m_status(status) {}
    int status() const { return m_status; }

private:
    int m_status;
};

} // namespace services
