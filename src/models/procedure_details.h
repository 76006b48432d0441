#pragma once

#include "models/treatment.h"

namespace models {

// Whether an edit left a procedure as it was: code, name, price, discount, the teeth and the surfaces (each as
// a set, so their order does not count) and the notes with surrounding blanks ignored (none counts as empty).
// Nothing else is compared. Every edit of a stored procedure asks this before writing, so an unchanged save
// never resets the payments of a paid procedure.
bool sameProcedureDetails(const Treatment& before, const Treatment& after);

} // namespace models
