#pragma once

#include <QString>

// The directory's log: one line per event on standard output. Codes, ids, addresses and error texts in a
// line may come from a client, so every control character is written escaped: a value can never start a
// line of its own or hide what precedes it.
namespace directory_log {

// The text with control characters (C0, DEL, C1, line and paragraph separators) as \n, \r, \t, \xNN or \uNNNN
// and backslashes doubled.
QString escaped(const QString& text);
// Writes "orvane-directory: " and the escaped text as one line on standard output (standard error when
// toStandardError).
void line(const QString& text, bool toStandardError = false);

} // namespace directory_log
