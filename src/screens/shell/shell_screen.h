#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"
#include "screens/shell/shell_page.h"
#include "widgets/back_bar.h"
#include "widgets/sidebar.h"

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace cloud {
class Subscription;
}
namespace l10n {
class LocaleProvider;
}
namespace widgets {
class OfflineBanner;
} // namespace widgets

namespace screens {

class ShellPageHost;

// What the main window shows while a staff member is signed in: the pages the role and the clinic switches
// allow, the sidebar (beside the page, or in a drawer on a narrow or upright window), the offline banner
// and a back bar above one page at a time.
class ShellScreen : public QWidget {
    Q_OBJECT
public:
    // Signs the user out of the directory; a failure keeps the user in the shell.
    using SignOut = std::function<QCoro::Task<void>()>;

    ShellScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database, SignOut signOut,
                std::function<void()> onLogout, QWidget* parent = nullptr);
    ~ShellScreen() override;

    // The clinic's name for the sidebar: the trimmed configuration name, none when it has none.
    void setClinicName(const std::optional<QString>& name);

    static bool isCompact(const QSize& size);
    // Whether a window can hold the visit workspace: shorter side at least 500, longer side at least 800.
    static bool workspaceFits(const QSize& size);

    // State a person can see, for tests.
    ShellPage selected() const { return m_selected; }
    ShellPage landingPage() const { return m_landing; }
    ShellPage shownPage() const;
    QList<ShellPage> menu() const;
    int generation() const { return m_generation; }
    int queueTab() const { return m_queueTab; }
    std::optional<ShellPage> backFrom() const { return m_backFrom; }
    bool compact() const { return m_compact; }
    bool collapsed() const { return m_collapsed; }
    widgets::Sidebar* sidebar() const { return m_sidebar; }
    widgets::BackBar* backBar() const { return m_backBar; }
    widgets::OfflineBanner* offlineBanner() const { return m_banner; }
    ShellPageHost* pageHost() const { return m_host; }
    QWidget* workspaceRoute() const { return m_workspace; }
    bool isDrawerOpen() const;

    // Navigation handed to pages.
    void _open(ShellPage page, std::optional<ShellPage> from = std::nullopt);
    void _showCurrentPatient();
    // The record of a patient as a full page over the shell (from the desk); closed runs when it leaves.
    void _openRecordOverDesk(QString patientId, std::function<void()> closed);
    void _showCompletedQueue();
    void _featuresChangedFromSettings();
    // From the current-patient page, a completed session brings the shell back to the current patient.
    void _openWorkspace(bool fromCurrentPatient = false);
    void _onLogout();
    void selectMenuIndex(int index);
    void openDrawer();
    void closeWorkspace();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The window's close asks the settings page first, as leaving the page does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void rebuildSidebar();
    void rebuildContentChrome();
    QWidget* buildPage(ShellPage page);
    QCoro::Task<void> _loadFeatures();
    QCoro::Task<void> signOutAndLeave();
    void leaveFocusedField();
    // Runs go once the page shown may be left: a settings page with changes not saved asks first.
    void leavePage(const std::function<void()>& go);
    void showMenuPage(ShellPage page);

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    cloud::Database m_database;
    SignOut m_signOut;
    std::function<void()> m_onLogout;
    std::optional<QString> m_clinicName;

    ShellPage m_landing;
    ShellPage m_selected;
    int m_generation = 0;
    bool m_collapsed = false;
    int m_queueTab = 0;
    std::optional<ShellPage> m_backFrom;
    bool m_compact = false;
    bool m_signingOut = false;
    QString m_pageLanguage;

    QStackedLayout* m_routes;
    QWidget* m_main;
    QHBoxLayout* m_row;
    QVBoxLayout* m_content;
    QFrame* m_appBar = nullptr;
    QLabel* m_appBarTitle = nullptr;
    QLabel* m_appBarSubtitle = nullptr;
    QToolButton* m_menuButton = nullptr;
    QWidget* m_drawer = nullptr;
    // What the sidebar shows besides its selection: any change of it builds a new sidebar.
    struct SidebarLook {
        widgets::Sidebar::Inputs inputs; // without the selection
        QString language;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QString roleText; // follows the reception full-access switch, read while building
        friend bool operator==(const SidebarLook&, const SidebarLook&) = default;
    };
    SidebarLook m_sidebarLook;
    QPointer<widgets::Sidebar> m_sidebar;
    widgets::OfflineBanner* m_banner;
    QPointer<widgets::BackBar> m_backBar;
    ShellPageHost* m_host;
    QPointer<QWidget> m_workspace;
    QPointer<QWidget> m_closeWatched; // the window whose close is asked about
    bool m_closeAgreed = false; // the person chose to leave: the close goes through
    std::unique_ptr<cloud::Subscription> m_queueSounds; // today's queue, for the waiting room's cues
};

} // namespace screens
