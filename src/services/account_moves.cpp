/*
 * Provides the one process-wide AccountMoves object, built on first use.
 */
#include "services/account_moves.h"

namespace services {

AccountMoves::~AccountMoves() = default;

AccountMoves& AccountMoves::instance()
{
    static AccountMoves moves;
    return moves;
}

} // namespace services
