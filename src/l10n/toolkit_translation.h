#pragma once

#include <QString>

namespace l10n {

// The toolkit's own texts (the file dialog, standard buttons, context menus of text fields) follow the
// interface language where the toolkit ships a translation for it; otherwise they stay in English.
// Process-wide: one window runs per process.
void useToolkitTranslation(const QString& languageCode);

} // namespace l10n
