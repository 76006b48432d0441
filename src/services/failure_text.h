#pragma once

#include <QString>
#include <exception>

namespace services {

// The text a debug line shows for a caught failure: "[code] message" for a cloud error, what() otherwise.
// Messages of our layers never carry a password or a token.
QString failureText(const std::exception_ptr& failure);

} // namespace services
