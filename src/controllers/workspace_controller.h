#pragma once

#include "models/paper_type.h"
#include "models/workspace_layout.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

namespace services {
class LayoutService;
}

namespace controllers {

class VisitEditorController;

// Where a new tab comes from and what dresses it; members left empty take the clinic's own.
struct WorkspaceBackends {
    services::LayoutService* layouts = nullptr;
    // Makes the editor of a newly opened patient (doctor, patient, name, queue entry).
    std::function<VisitEditorController*(QString, QString, QString, std::optional<QString>)> makeEditor;
    std::function<QList<models::PaperType>()> customPapers;
    // Starts a tab's loading; by default its init().
    std::function<QCoro::Task<void>(VisitEditorController*)> initEditor;
    // Whether the clinic is of the dental edition (the default board); by default the running edition.
    std::function<bool()> dental;
};

// The visit workspace's state: the open tabs (one editor per patient, owned here), the active one, the side
// panels, the ribbon, the view, the layout last applied, and the board shape every tab is dressed with when
// it is opened or brought to the front, so that the tabs of a day converge on one board. Plain state that
// notifies; the screen and its parts read it and call its operations.
class WorkspaceController : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinPanelWidth = 180;
    static constexpr double kMaxPanelWidth = 420;

    using Backends = WorkspaceBackends;

    explicit WorkspaceController(
        VisitEditorController* first = nullptr, Backends backends = {}, QObject* parent = nullptr);
    ~WorkspaceController() override;

    QList<VisitEditorController*> tabs() const { return m_tabs; }
    int activeIndex() const { return m_activeIndex; }
    VisitEditorController* active() const;
    bool isEmpty() const { return m_tabs.isEmpty(); }
    bool hasUnsavedWork() const;
    std::optional<int> indexOfPatient(const QString& patientId) const;
    int indexOf(const VisitEditorController* tab) const { return int(m_tabs.indexOf(tab)); }
    // Tabs whose opening (the editor's reads, then the board dressed for what they found) is still under way.
    int openingTabs() const { return m_openingTabs; }

    bool openPatient(QString doctorId, QString patientId, QString patientName, bool activate = true,
        std::optional<QString> queueEntryId = std::nullopt);
    void select(int index);
    void closeTab(int index);
    bool replaceTab(int index, VisitEditorController* editor);

    models::PanelState left() const { return m_left; }
    models::PanelState right() const { return m_right; }
    double leftWidth() const { return m_leftWidth; }
    double rightWidth() const { return m_rightWidth; }
    models::RibbonMode ribbon() const { return m_ribbon; }
    models::RibbonTab ribbonTab() const { return m_ribbonTab; }
    models::BoardView view() const { return m_view; }
    std::optional<models::WorkspaceLayout> applied() const { return m_applied; }

    void setLeft(models::PanelState state);
    void setRight(models::PanelState state);
    void cycleLeft();
    void cycleRight();
    void setPanelWidth(std::optional<double> left, std::optional<double> right);
    void toggleFocus();
    void setRibbon(models::RibbonMode mode);
    void toggleRibbon();
    void setRibbonTab(models::RibbonTab tab);
    void setView(models::BoardView view);
    void toggleView();
    void adoptWidth(bool wide);

    // Whether a space can hold the full workspace: shorter side at least 500, longer side at least 800.
    static bool fits(const QSizeF& size);

    QList<models::StartingBlock> startingBlocks() const { return _startingShape(); }
    void apply(const models::WorkspaceLayout& layout);
    models::WorkspaceLayout capture(const QString& name) const;
    QCoro::Task<void> saveLayout(int slot, QString name);
    void restoreLastBoard();

    // The shape of a tab: its blocks in board order as starting blocks.
    static QList<models::StartingBlock> shapeOf(const VisitEditorController* tab);
    // The built-in board of an edition.
    static QList<models::StartingBlock> defaultBoard(bool dental);

    // Remembers the board, disposes every tab (a saving one when its save ends) and stops notifying.
    void dispose();

signals:
    void changed();

private:
    QList<models::StartingBlock> _startingShape() const;
    void _rememberBoard(VisitEditorController* tab = nullptr);
    void _dressBoard(
        VisitEditorController* tab, const QList<models::StartingBlock>& shape, bool dropBlankExtras = false);
    void _onTabChanged();
    void _listen(VisitEditorController* tab);
    void _retire(VisitEditorController* tab);
    void _startInit(VisitEditorController* tab, bool dressAfter);
    services::LayoutService& _layouts() const;
    bool _dental() const;
    void _notify();
    static models::PanelState _next(models::PanelState state);

    Backends m_backends;
    QList<VisitEditorController*> m_tabs;
    int m_activeIndex = 0;
    int m_openingTabs = 0;
    models::PanelState m_left = models::PanelState::open;
    models::PanelState m_right = models::PanelState::open;
    double m_leftWidth = 250;
    double m_rightWidth = 268;
    models::RibbonMode m_ribbon = models::RibbonMode::full;
    models::RibbonTab m_ribbonTab = models::RibbonTab::home;
    models::BoardView m_view = models::BoardView::board;
    std::optional<models::WorkspaceLayout> m_applied;
    QList<models::StartingBlock> m_remembered;
    QList<models::StartingBlock> m_pendingDefault;
    bool m_rememberOnChange = false;
    models::PanelState m_focusLeft = models::PanelState::open;
    models::PanelState m_focusRight = models::PanelState::open;
    bool m_disposed = false;
};

} // namespace controllers
