/*
 * Checks the rules that decide what each role sees in the shell, by calling them directly with a
 * user and a set of switches and no window. The large table covers the menu and the landing page
 * for each mix of role and switches; smaller tests cover the page shown when a switch goes off,
 * the pages a role may open, and the labels. Menus are compared as strings of page names.
 * Reception full access is not one of the switches passed in but a static flag, so tests set it
 * before the call and cleanup puts it back.
 */
#include "config/clinic_features.h"
#include "l10n/locale_provider.h"
#include "models/app_user.h"
#include "screens/shell/shell_page.h"
#include "support/test_registry.h"

#include <QTest>

using screens::ShellPage;
using screens::ShellSwitches;

namespace {

// One string for the whole menu checks its order as well as its pages, and a failure prints both
// menus in full. An empty list gives an empty string.
QString names(const QList<ShellPage>& pages)
{
    QStringList out;
    for (ShellPage p : pages)
        out << screens::shellPageName(p);
    return out.join(QLatin1Char(' '));
}

// Only the role varies; the name and e-mail stay empty.
models::AppUser userWithRole(const QString& role)
{
    models::AppUser user;
    user.id = QStringLiteral("u1");
    user.role = role;
    return user;
}

} // namespace

class ShellMenuTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each data row, failed ones too, so a row with full access cannot leak into the
    // next.
    void cleanup() { ClinicFeatures::receptionFullAccess = false; }

    // One row per role and switch combination: edition, procedures, quick procedure, reception full access.
    void menuAndLanding_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("dental");
        QTest::addColumn<bool>("procedures");
        QTest::addColumn<bool>("quick");
        QTest::addColumn<bool>("fullAccess");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("landing");

        // The three long lists are the menus with everything switched on; drop below takes out
        // what a row's switches hide.
        const QString adminAll = "quickProcedure currentPatient queue patients procedures purchases reports settings staff";
        const QString doctorAll = "quickProcedure currentPatient queue patients procedures reports settings";
        const QString recAll = "queue quickProcedure patients procedures purchases settings";
        // Holds no procedure entries, so it is used as it stands in each lab row and never goes
        // through drop.
        const QString lab = "labDashboard labClinics labSettings";

        // Four switches of two values give 16 combinations, and five roles each make 80 rows.
        for (bool dental : {false, true}) {
            for (bool procedures : {false, true}) {
                for (bool quick : {false, true}) {
                    // The dental edition has procedures whatever the switch says: dental with
                    // procedures off still shows them.
                    const bool hasProcedures = dental || procedures;
                    // The quick entry needs procedures as well: medical with procedures off and
                    // quick on shows neither.
                    const bool hasQuick = hasProcedures && quick;
                    // Takes the menu by value, so the full lists stay whole for the next row.
                    const auto drop = [&](QString menu) {
                        // One neighbouring space goes with the word, so the rest stays singly
                        // spaced: "queue quickProcedure patients" becomes "queue patients".
                        if (!hasQuick)
                            menu.remove(QStringLiteral("quickProcedure ")).remove(QStringLiteral(" quickProcedure"));
                        // No procedures also means no quick entry, which is already gone by this
                        // point.
                        if (!hasProcedures)
                            menu.remove(QStringLiteral(" procedures"));
                        return menu;
                    };
                    // Goes into the row name, which tells a failing row apart, as in "admin
                    // medical proc=0 quick=1 full".
                    const QString tag = QStringLiteral("%1 proc=%2 quick=%3")
                                            .arg(dental ? "dental" : "medical")
                                            .arg(procedures)
                                            .arg(quick);
                    // Shared by admin and doctor, whose landing page moves with the quick entry;
                    // the other roles have a fixed one.
                    const QString doctorLanding = hasQuick ? "quickProcedure" : "currentPatient";
                    // The expected menu and landing are the same for both values: full access
                    // changes neither.
                    for (bool fullAccess : {false, true}) {
                        const QString t = tag + (fullAccess ? " full" : "");
                        QTest::newRow(qPrintable("admin " + t))
                            << "admin" << dental << procedures << quick << fullAccess << drop(adminAll) << doctorLanding;
                        QTest::newRow(qPrintable("doctor " + t))
                            << "doctor" << dental << procedures << quick << fullAccess << drop(doctorAll)
                            << doctorLanding;
                        QTest::newRow(qPrintable("receptionist " + t))
                            << "receptionist" << dental << procedures << quick << fullAccess << drop(recAll)
                            << "queue";
                        // A role that is none of the known ones is expected to get the
                        // receptionist's menu and landing page.
                        QTest::newRow(qPrintable("unknown role " + t))
                            << "nurse" << dental << procedures << quick << fullAccess << drop(recAll) << "queue";
                        QTest::newRow(qPrintable("lab " + t))
                            << "lab" << dental << procedures << quick << fullAccess << lab << "labDashboard";
                    }
                }
            }
        }
    }
    void menuAndLanding()
    {
        QFETCH(QString, role);
        QFETCH(bool, dental);
        QFETCH(bool, procedures);
        QFETCH(bool, quick);
        QFETCH(bool, fullAccess);
        QFETCH(QString, menu);
        QFETCH(QString, landing);
        ClinicFeatures::receptionFullAccess = fullAccess;
        // Filled by position: edition, procedures, quick procedure.
        const ShellSwitches switches{dental, procedures, quick};
        const models::AppUser user = userWithRole(role);
        QCOMPARE(names(screens::shellMenuFor(user, switches)), menu);
        QCOMPARE(screens::shellPageName(screens::landingPageFor(user, switches)), landing);
    }

    // A procedure page whose switch went off shows the landing page; the selection stays for when it is back.
    void shownPageFollowsSwitches()
    {
        // Quick is left on here while procedures are off, so the quick page has to fall back
        // because of procedures alone. The case with {false, true, false} is the reverse.
        const ShellSwitches off{false, false, true};
        const ShellSwitches on{false, true, true};
        QCOMPARE(screens::shownPageFor(ShellPage::procedures, ShellPage::currentPatient, off),
                 ShellPage::currentPatient);
        QCOMPARE(screens::shownPageFor(ShellPage::procedures, ShellPage::currentPatient, on), ShellPage::procedures);
        QCOMPARE(screens::shownPageFor(ShellPage::quickProcedure, ShellPage::currentPatient, off),
                 ShellPage::currentPatient);
        QCOMPARE(screens::shownPageFor(ShellPage::quickProcedure, ShellPage::currentPatient, {false, true, false}),
                 ShellPage::currentPatient);
        // A page that depends on no procedure switch is shown as selected.
        QCOMPARE(screens::shownPageFor(ShellPage::reports, ShellPage::currentPatient, off), ShellPage::reports);
    }

    // Pages hidden from the menu are refused where they are built, whatever the route.
    void accessMatchesMenu_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("fullAccess");
        // The page travels as an int and is cast back to ShellPage in the test.
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("receptionist staff") << "receptionist" << false << int(ShellPage::staff) << false;
        // Full access does not open the staff page to reception, though it does change the role
        // label to admin.
        QTest::newRow("receptionist full access staff") << "receptionist" << true << int(ShellPage::staff) << false;
        QTest::newRow("receptionist reports") << "receptionist" << false << int(ShellPage::reports) << false;
        // The calendar is in none of the menus above, yet reception may open it, so permission is
        // wider than the menu here.
        QTest::newRow("receptionist calendar") << "receptionist" << false << int(ShellPage::calendar) << true;
        QTest::newRow("doctor staff") << "doctor" << false << int(ShellPage::staff) << false;
        QTest::newRow("doctor purchases") << "doctor" << false << int(ShellPage::purchases) << false;
        QTest::newRow("admin staff") << "admin" << false << int(ShellPage::staff) << true;
        QTest::newRow("lab queue") << "lab" << false << int(ShellPage::queue) << false;
        QTest::newRow("lab calendar") << "lab" << false << int(ShellPage::calendar) << false;
        QTest::newRow("admin labSettings") << "admin" << false << int(ShellPage::labSettings) << false;
    }
    void accessMatchesMenu()
    {
        QFETCH(QString, role);
        QFETCH(bool, fullAccess);
        QFETCH(int, page);
        QFETCH(bool, allowed);
        ClinicFeatures::receptionFullAccess = fullAccess;
        // All switches are off, which decides nothing in these rows as none of them names a
        // procedure page.
        QCOMPARE(screens::mayOpen(userWithRole(role), ShellPage(page), {false, false, false}), allowed);
    }

    // The flag in shellMenuItem picks between two labels for the patients page. Lab settings and
    // settings are separate pages that share one menu item.
    void itemsAndRoleLabels()
    {
        const auto& en = *l10n::LocaleProvider::catalogueFor(QStringLiteral("en"));
        QCOMPARE(screens::shellMenuItem(ShellPage::patients, en, true).label, en.allPatients());
        QCOMPARE(screens::shellMenuItem(ShellPage::patients, en, false).label, en.patientsLabel());
        QCOMPARE(screens::shellMenuItem(ShellPage::labSettings, en, false),
                 screens::shellMenuItem(ShellPage::settings, en, false));
        QCOMPARE(screens::roleLabelFor(userWithRole("lab"), en), en.labTechnician());
        QCOMPARE(screens::roleLabelFor(userWithRole("admin"), en), en.admin());
        QCOMPARE(screens::roleLabelFor(userWithRole("doctor"), en), en.doctor());
        QCOMPARE(screens::roleLabelFor(userWithRole("receptionist"), en), en.receptionist());
        ClinicFeatures::receptionFullAccess = true;
        QCOMPARE(screens::roleLabelFor(userWithRole("receptionist"), en), en.admin());
    }
};

ORVANE_TEST(ShellMenuTest)
#include "shell_menu_test.moc"
