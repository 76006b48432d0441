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

// What a person is told of a failed action or of a list that could not be read: that they may not do it
// when a service or the clinic's server refused it for their role ("permission-denied"), that the clinic's
// server cannot be reached when it is out of reach ("unavailable": work that needs it, or data this
// computer does not hold), the general failure text otherwise.
QString failureMessage(const std::exception_ptr& failure, const l10n::AppStrings& strings);

// Whether the failure is the clinic's server being out of reach ("unavailable").
bool isOutOfReach(const std::exception_ptr& failure);

} // namespace services
