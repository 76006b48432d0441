#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"
#include "screens/shell/shell_page.h"
#include "widgets/sidebar_item_button.h"

#include <QFrame>
#include <QList>
#include <optional>

class QToolButton;
class QLabel;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

class ClinicLogo;
class QueueDisplayLauncher;

// The shell's navigation column in its expanded (260) or collapsed (72, icons only) form. The shell owns the
// selection and the collapsed flag: it moves the selection in place, so that the list keeps its scroll
// position and the display launcher its settings stream, and builds a new sidebar for any other change.
class Sidebar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 260;
    static constexpr int kCollapsedWidth = 72;
    static constexpr int kRowHeight = 44; // a page's row at its usual height, the least a finger hits well
    static constexpr QRgb kLabTeal = 0xFF00897B;

    struct Inputs {
        QList<screens::SidebarItem> items;
        std::optional<int> selectedIndex;
        models::AppUser user;
        bool isDoctor = false;
        bool collapsed = false;
        bool hasOpenWorkspace = false;   // the open-workspace callback is given
        bool hasCollapseToggle = false;  // none in the compact layout
        std::optional<QString> clinicName; // the configuration's name, trimmed; none: the product name

        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    Sidebar(const Inputs& inputs, const l10n::AppStrings& strings, cloud::Database database,
            QWidget* parent = nullptr);

    // The rows fade from where they stand to the new choice; none: no row chosen.
    void setSelectedIndex(std::optional<int> index);

    // For tests and the shell: the parts a person sees.
    QList<SidebarItemButton*> itemButtons() const { return m_items; }
    // Per row, how far its chosen look stands (0 not chosen .. 1 chosen), mid-fade included.
    QList<qreal> selectedness() const;
    QToolButton* openWorkspaceButton() const { return m_openWorkspace; }
    QToolButton* collapseButton() const { return m_collapse; }
    QToolButton* logoutButton() const { return m_logout; }
    QueueDisplayLauncher* displayLauncher() const { return m_launcher; }
    QLabel* clinicNameLabel() const { return m_clinicName; }
    // Expanded form only.
    ClinicLogo* clinicLogo() const { return m_logo; }
    QLabel* avatarLabel() const { return m_avatar; }
    QLabel* roleBadgeLabel() const { return m_roleText; }
    QLabel* userNameLabel() const { return m_userName; }
    QLabel* emailLabel() const { return m_email; }

    // The role as the badge shows it, and its colour.
    static QString roleText(const models::AppUser& user, bool isDoctor, const l10n::AppStrings& strings);
    static QColor roleColor(const models::AppUser& user, bool isDoctor);
    static QString roleIcon(const models::AppUser& user, bool isDoctor);
    // The first character of the trimmed display name in upper case, "?" for a blank name.
    static QString avatarText(const QString& displayName);
    // 22 points for a name of at most 14 characters (or none), 15 for longer ones.
    static int clinicNameSize(const std::optional<QString>& clinicName);

signals:
    void itemSelected(int index);
    void logoutRequested();
    void openWorkspaceRequested();
    void collapseToggled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fitRows();
    void buildExpanded(const Inputs& in, const l10n::AppStrings& s, cloud::Database database);
    void buildCollapsed(const Inputs& in, const l10n::AppStrings& s, cloud::Database database);
    QToolButton* makeItem(const Inputs& in, int index, bool iconOnly);
    QLabel* makeAvatar(const models::AppUser& user);

    QList<SidebarItemButton*> m_items;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_menu = nullptr; // the expanded form's rows
    QToolButton* m_openWorkspace = nullptr;
    QToolButton* m_collapse = nullptr;
    QToolButton* m_logout = nullptr;
    QueueDisplayLauncher* m_launcher = nullptr;
    QLabel* m_clinicName = nullptr;
    ClinicLogo* m_logo = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_roleText = nullptr;
    QLabel* m_userName = nullptr;
    QLabel* m_email = nullptr;
};

} // namespace widgets
