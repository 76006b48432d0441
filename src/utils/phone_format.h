#pragma once
// Forms of a patient's mobile number (country calling code 964), all of ASCII digits: the national form
// that patient documents store, the international form of messaging links, and the dialable form.
// The contact service's number functions are these.

#include <QString>

namespace utils::phone {

// Non-digits removed, then a leading "00", a leading "964" and one leading "0" dropped.
QString localDigits(const QString& phone);
// Non-digits removed, a leading "00" dropped; a leading "0" becomes "964", else a 10-digit national number
// gets "964" in front; any other number stays as it is.
QString normalize(const QString& phone);
// "+" and the international form.
QString dialable(const QString& phone);
// Digits only: 10 not starting with "0", or 11 starting with "0".
bool isValidMobile(const QString& phone);
// The number as people here write it: a stored national number (ten digits) gets back its leading "0";
// any other text is shown as it is.
QString shown(const QString& phone);

} // namespace utils::phone
