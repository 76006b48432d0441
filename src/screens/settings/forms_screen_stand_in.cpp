#include "screens/settings/settings_links.h"

#include <QDebug>

namespace screens {

// Stands in until the screen itself is part of the build; the file goes when it lands.
void openFormsScreen(QWidget*, const models::AppUser&, const l10n::LocaleProvider&, cloud::Database)
{
    qInfo() << "[settings] openFormsScreen is not built yet";
}

} // namespace screens
