#pragma once

#include <QString>
#include <QStringView>

namespace l10n {

// Texts whose wording is chosen by a value keep their wordings in one table cell, separated by '|'.

// The piece at index (0-based) of such a cell.
QStringView textPiece(const QString& cell, int index);

// "one|other": the first wording for exactly 1 (when the language has one), else the second with the number
// at its placeholder. A cell of one piece serves every number.
QString countForm(const QString& cell, QStringView argument, int count);

// "yesterday|days ago|today|window": the first piece chosen by the days since the last paid visit (1, above
// 1, 0 or below), followed by the window piece.
QString followUpHint(const QString& cell, int daysSinceLastPaidVisit, int freeRevisitDays);

} // namespace l10n
