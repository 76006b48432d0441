/*
 * Decides which shell pages a user gets and how they are labelled, keeping no state of its own.
 * shellMenuFor() turns roles and switches into an ordered menu, landingPageFor() picks the
 * starting page, and shownPageFor() replaces a selection whose switch is off. mayOpen() asks the
 * same menu, so the entries listed and the pages allowed follow one rule.
 */
#include "screens/shell/shell_page.h"

#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "l10n/app_strings.h"
#include "models/app_user.h"

namespace screens {

// The values follow the order of the fields in ShellSwitches. All three fields are bool, so a
// swapped pair would still compile.
ShellSwitches ShellSwitches::current()
{
    return {Vertical::isDental(), ClinicFeatures::proceduresEnabled, ClinicFeatures::quickProcedureEnabled};
}

// The lab flag is tested first and overrides the other two. Administrator rights add purchases and
// staff to a doctor's menu; in the last branch purchases is listed for everyone and isAdmin is not
// consulted. A doctor without those rights and with both switches off gets current patient, queue,
// patients, reports and settings.
QList<ShellPage> shellMenuFor(bool isAdmin, bool isDoctor, bool isLab, const ShellSwitches& switches)
{
    if (isLab)
        return {ShellPage::labDashboard, ShellPage::labClinics, ShellPage::labSettings};
    QList<ShellPage> menu;
    if (isDoctor) {
        if (switches.hasQuickProcedure())
            menu << ShellPage::quickProcedure;
        menu << ShellPage::currentPatient << ShellPage::queue << ShellPage::patients;
        if (switches.hasProcedures())
            menu << ShellPage::procedures;
        if (isAdmin)
            menu << ShellPage::purchases;
        menu << ShellPage::reports << ShellPage::settings;
        if (isAdmin)
            menu << ShellPage::staff;
        return menu;
    }
    menu << ShellPage::queue;
    if (switches.hasQuickProcedure())
        menu << ShellPage::quickProcedure;
    menu << ShellPage::patients;
    if (switches.hasProcedures())
        menu << ShellPage::procedures;
    menu << ShellPage::purchases << ShellPage::settings;
    return menu;
}

QList<ShellPage> shellMenuFor(bool isAdmin, bool isDoctor, bool isLab)
{
    return shellMenuFor(isAdmin, isDoctor, isLab, ShellSwitches::current());
}

QList<ShellPage> shellMenuFor(const models::AppUser& user, const ShellSwitches& switches)
{
    return shellMenuFor(user.isAdmin(), user.isDoctor(), user.isLab(), switches);
}

// Matches the first entry of shellMenuFor() in each case: lab dashboard, queue, quick procedure or
// current patient. Change the two together, or a user could land on a page that mayOpen() refuses.
ShellPage landingPageFor(const models::AppUser& user, const ShellSwitches& switches)
{
    if (user.isLab())
        return ShellPage::labDashboard;
    if (!user.isDoctor())
        return ShellPage::queue;
    return switches.hasQuickProcedure() ? ShellPage::quickProcedure : ShellPage::currentPatient;
}

ShellPage shownPageFor(ShellPage selected, ShellPage landing, const ShellSwitches& switches)
{
    if (selected == ShellPage::procedures && !switches.hasProcedures())
        return landing;
    if (selected == ShellPage::quickProcedure && !switches.hasQuickProcedure())
        return landing;
    return selected;
}

bool mayOpen(const models::AppUser& user, ShellPage page, const ShellSwitches& switches)
{
    const QList<ShellPage> menu = shellMenuFor(user, switches);
    switch (page) {
    // A lab menu has neither of the leading pages, so a lab user is refused both; the other menus
    // all contain the queue.
    case ShellPage::calendar:
    case ShellPage::followUp:
        // Reached from the current-patient and queue pages only.
        return menu.contains(ShellPage::currentPatient) || menu.contains(ShellPage::queue);
    default:
        return menu.contains(page);
    }
}

SidebarItem shellMenuItem(ShellPage page, const l10n::AppStrings& s, bool isDoctor)
{
    switch (page) {
    case ShellPage::quickProcedure:
        return {QStringLiteral("point_of_sale"), s.quickProcedure()};
    case ShellPage::currentPatient:
        return {QStringLiteral("dashboard"), s.activePatients()};
    case ShellPage::queue:
        return {QStringLiteral("queue"), s.queue()};
    case ShellPage::patients:
        return {QStringLiteral("people"), isDoctor ? s.allPatients() : s.patientsLabel()};
    case ShellPage::procedures:
        return {QStringLiteral("receipt_long"), s.procedures()};
    case ShellPage::purchases:
        return {QStringLiteral("payments"), s.purchases()};
    case ShellPage::reports:
        return {QStringLiteral("bar_chart"), s.reports()};
    case ShellPage::settings:
    case ShellPage::labSettings:
        return {QStringLiteral("settings"), s.settings()};
    case ShellPage::staff:
        return {QStringLiteral("manage_accounts"), s.staffAccounts()};
    case ShellPage::calendar:
        return {QStringLiteral("calendar_month"), s.calendar()};
    case ShellPage::followUp:
        return {QStringLiteral("event_repeat"), s.followUp()};
    case ShellPage::labDashboard:
        return {QStringLiteral("science"), s.labDashboard()};
    case ShellPage::labClinics:
        return {QStringLiteral("local_hospital"), s.clinics()};
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
    // when a new page has no entry.
    return {};
}

// The order settles combined roles: an administrator who is also a doctor is shown as
// administrator.
QString roleLabelFor(const models::AppUser& user, const l10n::AppStrings& s)
{
    if (user.isLab())
        return s.labTechnician();
    if (user.isAdmin())
        return s.admin();
    if (user.isDoctor())
        return s.doctor();
    return s.receptionist();
}

bool reloadsWhenChosen(ShellPage page)
{
    return page == ShellPage::procedures || page == ShellPage::purchases || page == ShellPage::reports;
}

// The enum value is the index, so the names must keep the order and number of ShellPage: queue has
// the value 2 and picks the third name. A page added without its name here would shift the names
// or read past the end.
QString shellPageName(ShellPage page)
{
    static const char* const names[] = {"quickProcedure", "currentPatient", "queue",     "patients",   "procedures",
                                        "purchases",      "reports",        "settings",  "staff",      "calendar",
                                        "followUp",       "labDashboard",   "labClinics", "labSettings"};
    return QString::fromLatin1(names[int(page)]);
}

} // namespace screens
