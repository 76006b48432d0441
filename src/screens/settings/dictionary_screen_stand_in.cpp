#include "screens/settings/settings_links.h"

#include <QDebug>

namespace screens {

// Stands in until the screen itself is part of the build; the file goes when it lands.
void openDictionaryScreen(QWidget*, const models::AppUser&, const l10n::LocaleProvider&, cloud::Database)
{
    qInfo() << "[settings] openDictionaryScreen is not built yet";
}

} // namespace screens
