#pragma once

#include <QList>
#include <QString>

namespace l10n {
class AppStrings;
}
namespace models {
struct AppUser;
}

namespace screens {

// Every page the shell can host, in this order.
enum class ShellPage {
    quickProcedure,
    currentPatient,
    queue,
    patients,
    procedures,
    purchases,
    reports,
    settings,
    staff,
    calendar,
    followUp,
    labDashboard,
    labClinics,
    labSettings,
};

// What the sidebar shows for one page: a Material icon name and a label.
struct SidebarItem {
    QString icon;
    QString label;

    friend bool operator==(const SidebarItem&, const SidebarItem&) = default;
};

// The clinic-wide inputs of the menu rules: the edition and the two procedure switches.
struct ShellSwitches {
    bool dental = false;
    bool proceduresEnabled = false;
    bool quickProcedureEnabled = false;

    // As the window holds them now (edition and ClinicFeatures).
    static ShellSwitches current();

    bool hasProcedures() const { return dental || proceduresEnabled; }
    bool hasQuickProcedure() const { return hasProcedures() && quickProcedureEnabled; }
};

// The menu of a user, in order. The shell passes AppUser::isAdmin, AppUser::isDoctor and whether the role
// is exactly "lab".
QList<ShellPage> shellMenuFor(bool isAdmin, bool isDoctor, bool isLab, const ShellSwitches& switches);
QList<ShellPage> shellMenuFor(bool isAdmin, bool isDoctor, bool isLab);
QList<ShellPage> shellMenuFor(const models::AppUser& user, const ShellSwitches& switches);

// The page a user lands on when the shell opens.
ShellPage landingPageFor(const models::AppUser& user, const ShellSwitches& switches);

// The page to show for a selection: the landing page stands in for a procedure page whose switch is off.
ShellPage shownPageFor(ShellPage selected, ShellPage landing, const ShellSwitches& switches);

// Whether a user may see a page at all. Pages outside the menu that other pages lead to (calendar,
// follow-up) follow the page that leads there. Checked again where a page is built, so that no route
// past the menu shows a page to a user whose menu hides it.
bool mayOpen(const models::AppUser& user, ShellPage page, const ShellSwitches& switches);

SidebarItem shellMenuItem(ShellPage page, const l10n::AppStrings& strings, bool isDoctor);

// The role as a person reads it: lab technician, administrator, doctor or receptionist.
QString roleLabelFor(const models::AppUser& user, const l10n::AppStrings& strings);

// The three pages that reload when chosen again.
bool reloadsWhenChosen(ShellPage page);

// A stable name for logs and tests ("queue", "labDashboard", ...).
QString shellPageName(ShellPage page);

} // namespace screens
