#pragma once

#include <QString>
#include <exception>

namespace l10n {
class AppStrings;
}

namespace services {

// The text a debug line shows for a caught failure: "[code] message" for a cloud error, what() otherwise.
// Messages of our layers never carry a password or a token.
QString failureText(const std::exception_ptr& failure);

// What a person is told of a failed action: that they may not do it when a service or the clinic's
// server refused it for their role ("permission-denied"), the general failure text otherwise.
QString failureMessage(const std::exception_ptr& failure, const l10n::AppStrings& strings);
// What a list or page that could not be read says in place of its data: that the clinic's server cannot be
// reached when it is out of reach ("unavailable"), otherwise as failureMessage.
QString readFailureMessage(const std::exception_ptr& failure, const l10n::AppStrings& strings);

} // namespace services
