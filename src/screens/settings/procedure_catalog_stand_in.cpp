#include "screens/settings/settings_links.h"

#include <QDebug>

namespace screens {

// Stands in until the screen itself is part of the build; the file goes when it lands.
void openProcedureCatalog(QWidget*, const models::AppUser&, const l10n::LocaleProvider&, cloud::Database)
{
    qInfo() << "[settings] openProcedureCatalog is not built yet";
}

} // namespace screens
