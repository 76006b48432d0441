#pragma once

#include <QString>

namespace l10n {

// The toolkit's own texts (the file dialog, standard buttons, context menus of text fields) follow the
// interface language: the toolkit's translation where it ships one, a small one of ours for the file and
// print dialogs in both Kurdish languages; other texts stay in English. Those dialogs also take the
// language's direction. Process-wide: one window runs per process.
void useToolkitTranslation(const QString& languageCode);

} // namespace l10n
