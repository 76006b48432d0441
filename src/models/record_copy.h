#pragma once

#include <optional>

namespace models {

// copyWith arguments are optionals: a value that was given replaces the field, one left out keeps it.
// So copyWith cannot clear a field; records that need clearing say so with a flag of their own.
template <class T>
void replaceIfGiven(T& field, const std::optional<T>& value)
{
    if (value)
        field = *value;
}

template <class T>
void replaceIfGiven(std::optional<T>& field, const std::optional<T>& value)
{
    if (value)
        field = value;
}

} // namespace models
