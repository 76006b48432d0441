#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"

class QWidget;

namespace l10n {
class LocaleProvider;
}

namespace screens {

// Screens the settings page opens, each built and kept by its own area. Each opens over `over` (a page or a
// window of its own) and owns itself from then on; none of them waits for the caller.
void openProcedureCatalog(QWidget* over, const models::AppUser& user, const l10n::LocaleProvider& locale,
                          cloud::Database database);
void openDictionaryScreen(QWidget* over, const models::AppUser& user, const l10n::LocaleProvider& locale,
                          cloud::Database database);
void openFormsScreen(QWidget* over, const models::AppUser& user, const l10n::LocaleProvider& locale,
                     cloud::Database database);

} // namespace screens
