#pragma once

#include <QString>
#include <QStringView>

namespace l10n {

// Texts whose wording is chosen by a value keep their wordings in one table cell, separated by '|'.

// The piece at index (0-based) of such a cell.
QStringView textPiece(const QString& cell, int index);

// The one plural helper of every counted text. A cell of one piece serves every number; "one|other": the
// first wording for exactly 1, else the second; "one|two|few|many|other", the forms Arabic counts with: 1, 2,
// 3 to 10, 11 to 99 (by the last two digits, as 103 and 111 read) and the rest (0, 100, 101, 102, negatives
// by their size). The number stands at the placeholder of the form chosen.
QString countForm(const QString& cell, QStringView argument, int count);

// "yesterday|days ago|today|window": the first piece chosen by the days since the last paid visit (1, above
// 1, 0 or below), followed by the window piece.
QString followUpHint(const QString& cell, int daysSinceLastPaidVisit, int freeRevisitDays);

} // namespace l10n
