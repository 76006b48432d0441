#pragma once

#include <QString>

namespace l10n {
class AppStrings;
}
namespace models {
struct Treatment;
}

namespace widgets {

// A procedure as the money and session dialogs name it: its name, and on teeth "  ·  Tooth 11, 21".
QString treatmentLabel(const l10n::AppStrings& strings, const models::Treatment& treatment);

} // namespace widgets
