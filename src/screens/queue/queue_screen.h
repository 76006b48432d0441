#pragma once

#include "models/app_user.h"
#include "models/patient.h"
#include "models/treatment.h"
#include "platform/cloud/database.h"
#include "services/share/share_service.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace l10n {
class LocaleProvider;
}

namespace widgets {
class LoadFailedView;
class QueuePatientPanel;
class QueueReservationsBanner;
namespace desk {
class QueueCompactList;
class QueueStatusBar;
class QueueTable;
class QueueTabs;
class QueueToolbar;
} // namespace desk
} // namespace widgets

namespace screens {

class ReceptionDeskController;

// The reception desk: one selected day of the queue in tabs, with the toolbar of actions, the banner of
// reservation requests, the table (a compact list in narrow windows), the side panel of the selected
// patient's procedures and money, and the day's figures. Everything it shows comes from the desk's
// controller; what it does goes through it.
class QueueScreen : public QWidget {
    Q_OBJECT
public:
    // What the desk opens elsewhere; an absent hook hides or disables its button.
    struct Hooks {
        std::function<void()> onAllPatients;
        std::function<void()> onDueBackToday;
        // Shows the patient's record; the desk refreshes its day when it closes.
        std::function<void(const models::Patient&, std::function<void()> closed)> openPatientRecord;
    };

    QueueScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database, int initialTab = 0,
                Hooks hooks = {}, QWidget* parent = nullptr);
    ~QueueScreen() override;

    ReceptionDeskController* controller() const { return m_desk; }
    widgets::desk::QueueToolbar* toolbar() const { return m_toolbar; }
    widgets::desk::QueueTable* table() const { return m_table; }
    widgets::desk::QueueCompactList* compactList() const { return m_compact; }
    widgets::desk::QueueTabs* tabs() const { return m_tabs; }
    widgets::desk::QueueStatusBar* statusBar() const { return m_status; }
    // Made a turn after the page (or by the first rebuild that needs it); asked for, it is made at once.
    widgets::QueuePatientPanel* panel();
    int tableWidth() const { return m_tableWidth; }
    bool panelDocked() const { return m_docked; }
    bool panelOverlaid() const { return m_overlaid; }
    // An action started from a control has yet to give the focus back once the page it brings is made.
    bool returningFocus() const { return m_actionFrom.has_value(); }
    // Where the receipts go; tests put a recording print dialog here.
    void setShareService(services::ShareService share) { m_share = std::move(share); }

    // The layout of a window width: wide, compact toolbar, row height, compact list, the table's width.
    struct Layout {
        bool wide = false;
        bool panelShown = false;
        bool panelOpen = false;
        bool docked = false;
        bool compactToolbar = false;
        int rowHeight = 34;
        bool compactList = false;
        int tableWidth = 0;
    };
    static Layout layoutFor(int windowWidth, bool proceduresOn, std::optional<bool> panelOpen);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void rebuildToolbar();
    void rebuildTabs();
    void rebuildBody();
    void rebuildStatus();
    void rebuildPanel();
    QWidget* buildEmpty();
    void ensurePanel();
    void orderTabs();
    void ensureFailureView();
    QWidget* buildDayPicker();
    void showMessage(const QString& text, bool red);
    void pickDate();
    void showAddDialog();

    // Actions that ask the user first.
    void askChangePrice();
    void askChangeTime();
    void askChangeDoctor();
    void askRemove();
    void askRepriceProcedure(const models::Treatment& procedure);
    void askRemoveProcedure(const models::Treatment& procedure);
    // An action on the chosen row taken from the desk: while it runs and once it is done, the keys stay where
    // the person worked (the control used while it is still there and usable, the toolbar's button standing in
    // its place, else the rows or the empty page's button), never where the window's focus chain falls when the
    // control goes.
    void keepingTheFocus(QCoro::Task<void> action);
    void returnTheFocus();
    void showPaymentsOfToday();
    void collect();
    void openProfile();
    void callPatient(bool message);

    const l10n::LocaleProvider& m_locale;
    Hooks m_hooks;
    services::ShareService m_share;
    ReceptionDeskController* m_desk;
    bool m_rebuildPending = false;
    bool m_panelFilled = false; // the side panel's inputs were set once
    // The control that had the focus when the page went away to load the day again (a day arrow, Refresh):
    // its object name and label, so the page's new one takes it back.
    std::optional<std::pair<QString, QString>> m_focusWhileLoading;
    // While an action on the chosen row runs: the control it was taken from.
    std::optional<QPointer<QWidget>> m_actionFrom;
    Layout m_layout;
    int m_tableWidth = 0;
    bool m_docked = false;
    bool m_overlaid = false;

    QVBoxLayout* m_column;
    widgets::LoadFailedView* m_failure = nullptr; // made once the queue fails to load
    QLabel* m_loading;
    QWidget* m_page;
    widgets::desk::QueueToolbar* m_toolbar;
    widgets::QueueReservationsBanner* m_banner;
    widgets::desk::QueueTabs* m_tabs;
    QWidget* m_bodyRow;
    QStackedLayout* m_bodyStack;
    widgets::desk::QueueTable* m_table;
    widgets::desk::QueueCompactList* m_compact;
    widgets::QueuePatientPanel* m_panel = nullptr;
    widgets::desk::QueueStatusBar* m_status;
};

} // namespace screens
