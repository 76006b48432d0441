#include "widgets/workspace/workspace_toolbar.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "services/visits/paper_service.h"
#include "services/workspace/layout_service.h"
#include "widgets/icon_provider.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/workspace/posted_action.h"
#include "widgets/workspace/ribbon_button.h"
#include "widgets/workspace/ribbon_group.h"
#include "widgets/workspace/ribbon_scroller.h"
#include "widgets/workspace/ribbon_stack.h"
#include "widgets/workspace/text_ribbon.h"
#include "widgets/workspace/visit_workspace.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

namespace widgets {

namespace {

RibbonButton* ribbonButton(const QString& name, RibbonButton::Options options)
{
    options.onTap = postedAction(std::move(options.onTap));
    auto* button = new RibbonButton(std::move(options));
    button->setObjectName(name);
    return button;
}

// A handler as a button's action: none when the handler is missing or the condition does not hold.
std::function<void()> when(bool condition, const std::function<void()>& handler)
{
    if (!condition || !handler)
        return {};
    return handler;
}

RibbonButton::Options smallCommand(QString icon, QString label, std::function<void()> onTap, bool compact)
{
    RibbonButton::Options o;
    o.icon = std::move(icon);
    o.label = std::move(label);
    o.onTap = std::move(onTap);
    o.compact = compact;
    return o;
}

// A tab of the Home/Text switch: a one-line label that calls back on a press. The switch is one Tab stop, on the
// tab shown; the arrow keys move between its tabs and Enter or Space shows the one that has the keys.
class RibbonTabLabel : public QLabel {
public:
    RibbonTabLabel(const QString& text, bool current, bool compact, std::function<void()> onTap)
        : QLabel(text)
        , m_onTap(std::move(onTap))
    {
        setAlignment(Qt::AlignCenter);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(current ? Qt::TabFocus : Qt::NoFocus);
        const QString primary = AppColors::primary.name();
        // The focus ring is as wide as the frame and padding it replaces, so the label keeps its size.
        const QString ring
            = QStringLiteral(" QLabel:focus { border: 2px solid %1; border-radius: 4px; padding: 1px 5px; }")
                  .arg(primary);
        setStyleSheet(
            (current ? QStringLiteral("QLabel { font-weight: bold; color: %1; background: %2; border: 1px solid "
                                      "%3; border-radius: 4px; padding: 2px 6px; }")
                           .arg(primary, AppColors::withOpacity(AppColors::primary, 0.10).name(QColor::HexArgb),
                               AppColors::withOpacity(AppColors::primary, 0.45).name(QColor::HexArgb))
                     : QStringLiteral("QLabel { border: 1px solid transparent; padding: 2px 6px; }"))
            + ring);
        // 54 px wide in full mode, wider only when the language's word needs it.
        if (!compact)
            setMinimumWidth(54);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->modifiers() & ~Qt::KeypadModifier)
            return QLabel::keyPressEvent(event);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        int step = 0;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (m_onTap)
                m_onTap();
            return;
        case Qt::Key_Down:
            step = 1;
            break;
        case Qt::Key_Up:
            step = -1;
            break;
        case Qt::Key_Right:
            step = rtl ? -1 : 1;
            break;
        case Qt::Key_Left:
            step = rtl ? 1 : -1;
            break;
        default:
            return QLabel::keyPressEvent(event);
        }
        // The switch holds its tabs alone, in the order they are shown.
        const QList<QLabel*> tabs = parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        const qsizetype to = tabs.indexOf(this) + step;
        if (to >= 0 && to < tabs.size())
            tabs.at(to)->setFocus(Qt::OtherFocusReason);
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

WorkspaceToolbar::WorkspaceToolbar(VisitWorkspace* frame, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
{
    setObjectName(QStringLiteral("workspaceToolbar"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(6, 2, 6, 3);
    m_row->setSpacing(4);
    m_scroller = new RibbonScroller(nullptr, this);
    m_scroller->setObjectName(QStringLiteral("ribbonScroller"));
    connect(frame->workspace(), &controllers::WorkspaceController::changed, this, &WorkspaceToolbar::schedule);
    connect(frame, &VisitWorkspace::actionsChanged, this, &WorkspaceToolbar::schedule);
    // The papers read as the workspace opens are mostly the ones already shown: the state tells.
    connect(&services::PaperService::instance(), &services::PaperService::changed, this, &WorkspaceToolbar::schedule);
    connect(
        &services::LayoutService::instance(), &services::LayoutService::changed, this, &WorkspaceToolbar::scheduleFull);
    connect(ClinicFeatures::instance(), &ClinicFeatures::changed, this, &WorkspaceToolbar::scheduleFull);
    rebuild();
}

// A change of the workspace or of its actions rebuilds only when the ribbon would show something else: on a
// tab switch it mostly would not, and making the ribbon again was most of a switch's time.
void WorkspaceToolbar::schedule()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_full || shownState() != m_shown || !followSaving())
                rebuild();
            m_pending = false;
        },
        Qt::QueuedConnection);
}

void WorkspaceToolbar::scheduleFull()
{
    m_full = true;
    schedule();
}

// Everything a build reads but whether the tab in front is saving (followSaving changes the few buttons that
// depend on it in place). The buttons' handlers find the tab in front when pressed, so the tab itself is not part
// of it (but for the Text ribbon, made for one tab).
QString WorkspaceToolbar::shownState() const
{
    const controllers::WorkspaceController* ws = m_frame->workspace();
    const WorkspaceActions& a = m_frame->actions();
    const controllers::VisitEditorController* editor = ws->active();
    QString state;
    for (const bool bit : { ws->ribbon() == models::RibbonMode::compact, ws->ribbonTab() == models::RibbonTab::text,
             editor != nullptr, editor && editor->followUpDate.has_value(),
             editor && editor->vitals.has_value(), a.canComplete, a.freeVisit, bool(a.saveAndEndSession),
             bool(a.saveAndClose), bool(a.endSessionKeepOpen), bool(a.save), bool(a.saveAndPrint),
             bool(a.openActivePatients), bool(a.editPatient), bool(a.showCollections), bool(a.toggleFreeVisit),
             bool(a.orderLabTest), bool(a.pickFollowUp), bool(a.showSuggestions), bool(a.showAiSummary),
             bool(a.openAiChat), bool(a.openDictionary), bool(a.newPaper) })
        state += bit ? QLatin1Char('1') : QLatin1Char('0');
    state += QStringLiteral("|%1|%2|%3|%4|%5")
                 .arg(a.activeNotOpen)
                 .arg(editor ? editor->labOrders.size() : 0)
                 .arg(int(ws->left()))
                 .arg(int(ws->right()))
                 .arg(ws->ribbonTab() == models::RibbonTab::text ? quintptr(editor) : 0);
    // The Insert group's papers, as their buttons show them.
    state += ClinicFeatures::vitalSigns().enabled ? QStringLiteral("|v") : QStringLiteral("|-");
    for (const models::PaperType& paper : services::PaperService::instance().all())
        state += QLatin1Char('|') + paper.id + QLatin1Char(':') + paperIcon(paper) + QLatin1Char(':')
            + paperLabel(m_frame->strings(), paper);
    return state;
}

void WorkspaceToolbar::rebuild()
{
    m_pending = false;
    m_full = false;
    m_shown = shownState();
    m_shownSaving = activeSaving();
    controllers::WorkspaceController* ws = m_frame->workspace();
    const l10n::AppStrings& s = m_frame->strings();
    const bool compact = ws->ribbon() == models::RibbonMode::compact;

    // A button with the keyboard hands it to its successor of the same name: a ribbon made again after a save or a
    // tab switch must not send the focus on to whatever follows in the window.
    QWidget* focused = QApplication::focusWidget();
    const bool onSwitch = focused && m_tabSwitch && m_tabSwitch->isAncestorOf(focused);
    const QString focusedName = focused && isAncestorOf(focused) && (qobject_cast<RibbonButton*>(focused) || onSwitch)
        ? focused->objectName()
        : QString();
    // The program may have given a button the keys without moving the stop (the opening's Add note).
    const auto* focusedButton = qobject_cast<RibbonButton*>(focused);
    const bool focusedIsStop = !focusedName.isEmpty() && focusedButton && focusedButton->isTabStop();
    if (!focusedName.isEmpty())
        focused->clearFocus();

    // Everything but the scroller goes and is made again; the scroller keeps its sideways offset.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != m_scroller) {
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }

    m_tabSwitch = buildTabSwitch(compact);
    m_row->addWidget(m_tabSwitch, 0, Qt::AlignTop);

    QWidget* content = nullptr;
    if (ws->ribbonTab() == models::RibbonTab::text) {
        content = new TextRibbon(ws->active(), s, compact);
        m_insertGroup = nullptr;
    } else {
        content = buildHome(compact);
    }
    m_content = content;
    m_scroller->setContent(content);
    m_row->addWidget(m_scroller, 1, Qt::AlignTop);

    RibbonButton::Options arrow;
    arrow.icon = compact ? QStringLiteral("expand_more") : QStringLiteral("expand_less");
    arrow.label = compact ? s.wsGroupView() : s.wsTidyUp();
    arrow.compact = true;
    arrow.onTap = [ws] { ws->toggleRibbon(); };
    m_modeArrow = ribbonButton(QStringLiteral("ribbonMode"), arrow);
    m_row->addWidget(m_modeArrow, 0, Qt::AlignTop);

    RibbonButton::Options close;
    close.icon = QStringLiteral("close");
    close.label = s.close();
    close.danger = true;
    close.compact = compact;
    QPointer<VisitWorkspace> frame(m_frame);
    close.onTap = [frame] {
        if (frame && frame->actions().closeWorkspace)
            frame->actions().closeWorkspace();
    };
    m_close = ribbonButton(QStringLiteral("ribbonClose"), close);
    m_row->addWidget(m_close, 0, Qt::AlignTop);

    for (RibbonButton* b : buttons())
        b->installEventFilter(this);
    if (focusedName.isEmpty() || onSwitch) {
        placeTabStop(nullptr);
        if (QWidget* tab = onSwitch ? m_tabSwitch->findChild<QWidget*>(focusedName) : nullptr)
            tab->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (focusedIsStop)
        m_stopName = focusedName;
    placeTabStop(nullptr);
    RibbonButton* again = nullptr;
    for (RibbonButton* b : buttons()) {
        if (b->objectName() == focusedName && b->isEnabled())
            again = b;
    }
    for (RibbonButton* b : buttons()) {
        if (!again && b->isTabStop())
            again = b; // the button went off (Save while saving): the keys stay in the ribbon
    }
    if (again)
        m_scroller->giveFocusInPlace(again);
}

namespace {

void collectRibbonButtons(QWidget* item, QList<RibbonButton*>& out)
{
    if (auto* button = qobject_cast<RibbonButton*>(item)) {
        out << button;
    } else if (auto* stack = qobject_cast<RibbonStack*>(item)) {
        for (QWidget* child : stack->items())
            collectRibbonButtons(child, out);
    } else if (auto* group = qobject_cast<RibbonGroup*>(item)) {
        for (QWidget* child : group->items())
            collectRibbonButtons(child, out);
    }
}

} // namespace

QList<RibbonButton*> WorkspaceToolbar::keyStops() const
{
    QList<RibbonButton*> ordered;
    if (m_content && m_content->layout()) {
        QLayout* row = m_content->layout();
        for (int i = 0; i < row->count(); ++i)
            collectRibbonButtons(row->itemAt(i)->widget(), ordered);
    }
    if (m_modeArrow)
        ordered << m_modeArrow.data();
    if (m_close)
        ordered << m_close.data();
    QList<RibbonButton*> stops;
    for (RibbonButton* b : std::as_const(ordered)) {
        // (Not asked whether shown: the buttons of a build come into sight after the current event.)
        if (b->isEnabled() && !b->options().skipFocus)
            stops << b;
    }
    return stops;
}

// Exactly one button takes Tab: the one wanted, else the one a person left it on, else the first. The first is
// not remembered: while a visit loads its own buttons are off, and the stop would stay on the first paper once
// they come on.
void WorkspaceToolbar::placeTabStop(const RibbonButton* wanted)
{
    const QList<RibbonButton*> stops = keyStops();
    const RibbonButton* stop = stops.contains(wanted) ? wanted : nullptr;
    for (RibbonButton* b : stops) {
        if (!stop && b->objectName() == m_stopName)
            stop = b;
    }
    if (stop)
        m_stopName = stop->objectName();
    else if (!stops.isEmpty())
        stop = stops.first();
    for (RibbonButton* b : buttons())
        b->setTabStop(b == stop);
}

// Left and Right go the way they point (onwards is leftwards in a right-to-left ribbon), Down and Up onwards and
// back, Home and End to the ends; Enter presses the button as Space does.
bool WorkspaceToolbar::walk(RibbonButton* from, int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (from->isEnabled())
            from->click();
        return true;
    }
    const QList<RibbonButton*> stops = keyStops();
    const qsizetype at = stops.indexOf(from);
    if (at < 0 || stops.isEmpty())
        return false;
    qsizetype to = at;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (key) {
    case Qt::Key_Right:
        to = rtl ? at - 1 : at + 1;
        break;
    case Qt::Key_Left:
        to = rtl ? at + 1 : at - 1;
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = stops.size() - 1;
        break;
    // Up and Down keep to the ribbon too (down a stack of small buttons is onwards): left to the toolkit they
    // went on to the next widget of the window, the note's search field, whose suggestions then opened.
    case Qt::Key_Down:
        to = at + 1;
        break;
    case Qt::Key_Up:
        to = at - 1;
        break;
    default:
        return false;
    }
    to = std::clamp<qsizetype>(to, 0, stops.size() - 1);
    if (to != at) {
        placeTabStop(stops.at(to));
        stops.at(to)->setFocus(Qt::OtherFocusReason);
    }
    return true; // at an end the key stops here, and does not scroll the row
}

bool WorkspaceToolbar::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<RibbonButton*>(watched);
    if (!button)
        return QWidget::eventFilter(watched, event);
    // Only a person moves the Tab stop (a click, Tab, a shortcut; the arrows place it themselves): the program
    // giving a button the keys, as the opening does to Add note while the board is still empty, would leave Tab
    // coming back at the far end with the row scrolled past its first buttons.
    if (event->type() == QEvent::FocusIn && !button->isTabStop()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason)
            placeTabStop(button);
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & ~Qt::KeypadModifier) && walk(button, key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* WorkspaceToolbar::buildTabSwitch(bool compact)
{
    controllers::WorkspaceController* ws = m_frame->workspace();
    const l10n::AppStrings& s = m_frame->strings();
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("ribbonTabs"));
    auto* layout = new QBoxLayout(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, box);
    layout->setContentsMargins(0, 2, 0, 0);
    layout->setSpacing(3);
    const auto add = [&](const QString& name, const QString& text, models::RibbonTab tab) {
        auto* label = new RibbonTabLabel(text, ws->ribbonTab() == tab, compact, [ws, tab] { ws->setRibbonTab(tab); });
        label->setObjectName(name);
        layout->addWidget(label);
    };
    add(QStringLiteral("ribbonTabHome"), s.wsRibbonHome(), models::RibbonTab::home);
    add(QStringLiteral("ribbonTabText"), s.messageText(), models::RibbonTab::text);
    if (!compact)
        layout->addStretch(1);
    return box;
}

bool WorkspaceToolbar::activeSaving() const
{
    const controllers::VisitEditorController* editor = m_frame->workspace()->active();
    return editor && editor->saving;
}

// The Visit and Assist commands, which wait while the tab in front saves (Finish spins meanwhile).
QHash<QString, RibbonButton::Options> WorkspaceToolbar::saveBoundCommands(bool compact) const
{
    const l10n::AppStrings& s = m_frame->strings();
    const WorkspaceActions& a = m_frame->actions();
    const bool saving = activeSaving();
    const bool ready = m_frame->workspace()->active() && !saving;
    QHash<QString, RibbonButton::Options> out;
    RibbonButton::Options finish
        = smallCommand(QStringLiteral("check_circle"), a.canComplete ? s.wsSaveAndClose() : s.wsSaveAndCloseTab(),
            when(ready, a.canComplete ? a.saveAndEndSession : a.saveAndClose), compact);
    finish.large = true;
    finish.filled = true;
    finish.busy = saving;
    out.insert(QStringLiteral("ribbonFinish"), finish);
    out.insert(
        QStringLiteral("ribbonSave"), smallCommand(QStringLiteral("save"), s.save(), when(ready, a.save), compact));
    out.insert(QStringLiteral("ribbonSaveAndPrint"),
        smallCommand(QStringLiteral("print"), s.saveAndPrint(), when(ready, a.saveAndPrint), compact));
    RibbonButton::Options endSession = smallCommand(QStringLiteral("event_available"), s.wsEndSession(),
        when(ready && a.canComplete, a.endSessionKeepOpen), compact);
    endSession.tooltip = s.wsEndSessionHint();
    out.insert(QStringLiteral("ribbonEndSession"), endSession);
    out.insert(QStringLiteral("ribbonSuggestion"),
        smallCommand(QStringLiteral("lightbulb"), s.aiSuggestion(), when(ready, a.showSuggestions), compact));
    out.insert(QStringLiteral("ribbonAiSummary"),
        smallCommand(QStringLiteral("summarize"), s.aiSummary(), when(ready, a.showAiSummary), compact));
    out.insert(QStringLiteral("ribbonAiChat"),
        smallCommand(QStringLiteral("forum"), s.aiChat(), when(ready, a.openAiChat), compact));
    return out;
}

// A save starting or ending in the tab in front (above all the outgoing tab's save on every switch) changes only
// the commands bound to it: they take their new state in place, where making the ribbon again was the longest
// part of a switch. False when a build is needed instead: a button of them has the keyboard (its successor of a
// build keeps it), or the ribbon shown has none of them.
bool WorkspaceToolbar::followSaving()
{
    const bool saving = activeSaving();
    if (saving == m_shownSaving)
        return true;
    const QHash<QString, RibbonButton::Options> bound
        = saveBoundCommands(m_frame->workspace()->ribbon() == models::RibbonMode::compact);
    QList<std::pair<RibbonButton*, RibbonButton::Options>> changes;
    for (auto it = bound.begin(); it != bound.end(); ++it) {
        RibbonButton* b = button(it.key());
        if (!b) {
            // The Text ribbon has none of them.
            if (m_frame->workspace()->ribbonTab() == models::RibbonTab::text)
                continue;
            return false;
        }
        if (b->hasFocus())
            return false;
        RibbonButton::Options o = it.value();
        o.onTap = postedAction(std::move(o.onTap));
        changes.append({ b, std::move(o) });
    }
    for (auto& [b, o] : changes)
        b->setOptions(std::move(o));
    m_shownSaving = saving;
    placeTabStop(nullptr);
    return true;
}

QWidget* WorkspaceToolbar::buildHome(bool compact)
{
    controllers::WorkspaceController* ws = m_frame->workspace();
    const l10n::AppStrings& s = m_frame->strings();
    const WorkspaceActions& a = m_frame->actions();
    controllers::VisitEditorController* editor = ws->active();
    QPointer<controllers::WorkspaceController> front(ws);
    const QHash<QString, RibbonButton::Options> bound = saveBoundCommands(compact);
    const auto small = [compact](QString icon, QString label, std::function<void()> onTap) {
        return smallCommand(std::move(icon), std::move(label), std::move(onTap), compact);
    };
    const auto boundButton = [&bound](const QString& name) { return ribbonButton(name, bound.value(name)); };
    const auto stack = [compact](const QList<QWidget*>& items) { return new RibbonStack(items, compact); };

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ribbonHome"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // 1. Visit.
    row->addWidget(new RibbonGroup(s.wsGroupVisit(),
                       { boundButton(QStringLiteral("ribbonFinish")),
                           stack({ boundButton(QStringLiteral("ribbonSave")),
                               boundButton(QStringLiteral("ribbonSaveAndPrint")) }),
                           stack({ boundButton(QStringLiteral("ribbonEndSession")) }) },
                       compact),
        0, Qt::AlignTop);

    // 2. Patients.
    RibbonButton::Options patients
        = small(QStringLiteral("groups"), s.activePatients(), when(true, a.openActivePatients));
    patients.large = true;
    patients.selected = a.activeNotOpen > 0;
    patients.count = a.activeNotOpen;
    row->addWidget(new RibbonGroup(s.wsGroupPatients(),
                       { ribbonButton(QStringLiteral("ribbonActivePatients"), patients) }, compact),
        0, Qt::AlignTop);

    // 3. Patient.
    row->addWidget(new RibbonGroup(s.patientInfo(),
                       { ribbonButton(QStringLiteral("ribbonPatientProfile"),
                           small(QStringLiteral("badge"), s.patientProfile(), when(editor, a.editPatient))) },
                       compact),
        0, Qt::AlignTop);

    // 4. Money: the free/paid button names the visit's state; its tooltip names what a press does.
    RibbonButton::Options collections
        = small(QStringLiteral("receipt_long"), s.collections(), when(true, a.showCollections));
    collections.tooltip = s.collectionsHint();
    RibbonButton::Options free = small(a.freeVisit ? QStringLiteral("money_off") : QStringLiteral("payments"),
        a.freeVisit ? s.freeVisitType() : s.paidVisitType(), when(true, a.toggleFreeVisit));
    free.tooltip = a.freeVisit ? s.markVisitPaid() : s.markVisitFree();
    free.selected = a.freeVisit;
    row->addWidget(new RibbonGroup(s.reportTypeMoney(),
                       { stack({ ribbonButton(QStringLiteral("ribbonCollections"), collections),
                           ribbonButton(QStringLiteral("ribbonFreeVisit"), free) }) },
                       compact),
        0, Qt::AlignTop);

    // 5. Insert.
    m_insertGroup = buildInsertGroup(compact);
    row->addWidget(m_insertGroup, 0, Qt::AlignTop);

    // 6. Orders.
    const int orders = editor ? int(editor->labOrders.size()) : 0;
    const QString labLabel = orders > 0 ? s.labOrderEdit() : Vertical::isDental() ? s.orderLabCase() : s.orderLabTest();
    RibbonButton::Options lab = small(QStringLiteral("science"), labLabel, when(editor, a.orderLabTest));
    lab.selected = orders > 0;
    lab.count = orders;
    RibbonButton::Options followUp = small(QStringLiteral("event_repeat"), s.followUp(), when(editor, a.pickFollowUp));
    followUp.selected = editor && editor->followUpDate.has_value();
    row->addWidget(new RibbonGroup(s.wsGroupOrders(),
                       { stack({ ribbonButton(QStringLiteral("ribbonLabOrder"), lab),
                           ribbonButton(QStringLiteral("ribbonFollowUp"), followUp) }) },
                       compact),
        0, Qt::AlignTop);

    // 7. Assist.
    row->addWidget(
        new RibbonGroup(s.wsGroupAssist(),
            { stack({ boundButton(QStringLiteral("ribbonSuggestion")), boundButton(QStringLiteral("ribbonAiSummary")),
                boundButton(QStringLiteral("ribbonAiChat")) }) },
            compact),
        0, Qt::AlignTop);

    // 8. View.
    RibbonButton::Options queue = small(QStringLiteral("view_sidebar"), s.queue(), [ws] { ws->cycleLeft(); });
    queue.selected = ws->left() == models::PanelState::open;
    RibbonButton::Options tools = small(QStringLiteral("dashboard"), s.wsTools(), [ws] { ws->cycleRight(); });
    tools.selected = ws->right() == models::PanelState::open;
    RibbonButton::Options layouts
        = small(QStringLiteral("space_dashboard"), s.wsLayout(), [this] { openLayoutMenu(); });
    layouts.tooltip = s.wsLayout();
    RibbonButton::Options focus = small(QStringLiteral("fullscreen"), s.wsFocus(), [ws] { ws->toggleFocus(); });
    focus.selected = ws->left() == models::PanelState::hidden && ws->right() == models::PanelState::hidden;
    RibbonButton::Options tidy = small(QStringLiteral("auto_fix_high"), s.wsTidyUp(), when(editor, [front] {
        if (front && front->active())
            front->active()->tidyBlocks();
    }));
    RibbonButton::Options dictionary
        = small(QStringLiteral("menu_book"), s.dictionaryTitle(), when(true, a.openDictionary));
    row->addWidget(new RibbonGroup(s.wsGroupView(),
                       { stack({ ribbonButton(QStringLiteral("ribbonQueuePanel"), queue),
                             ribbonButton(QStringLiteral("ribbonToolsPanel"), tools) }),
                           stack({ ribbonButton(QStringLiteral("ribbonLayouts"), layouts),
                               ribbonButton(QStringLiteral("ribbonFocus"), focus) }),
                           stack({ ribbonButton(QStringLiteral("ribbonTidyUp"), tidy),
                               ribbonButton(QStringLiteral("ribbonDictionary"), dictionary) }) },
                       compact),
        0, Qt::AlignTop);
    row->addStretch(1);
    return content;
}

QWidget* WorkspaceToolbar::buildInsertGroup(bool compact)
{
    const l10n::AppStrings& s = m_frame->strings();
    controllers::VisitEditorController* editor = m_frame->workspace()->active();
    QPointer<controllers::WorkspaceController> front(m_frame->workspace());
    QPointer<VisitWorkspace> frame(m_frame);
    QList<QWidget*> buttons;
    for (const models::PaperType& paper : services::PaperService::instance().all()) {
        if (paper.content == models::PaperContent::vitals && !ClinicFeatures::vitalSigns().enabled
            && !(editor && editor->vitals))
            continue;
        RibbonButton::Options o;
        o.icon = paperIcon(paper);
        o.label = paperLabel(s, paper);
        o.compact = compact;
        if (editor) {
            o.onTap = [front, frame, paper] {
                controllers::VisitEditorController* tab = front ? front->active() : nullptr;
                if (!tab)
                    return;
                const controllers::VisitBlock* added = tab->addPaper(paper);
                if (frame)
                    frame->focusBlock(tab, added);
            };
        }
        buttons << ribbonButton(QStringLiteral("ribbonPaper_") + paper.id, o);
    }
    RibbonButton::Options add;
    add.icon = QStringLiteral("add_box");
    add.label = s.wsNewWindow();
    add.compact = compact;
    add.onTap = when(true, m_frame->actions().newPaper);
    buttons << ribbonButton(QStringLiteral("ribbonNewWindow"), add);
    QList<QWidget*> stacks;
    for (int i = 0; i < buttons.size(); i += 2) {
        QList<QWidget*> pair { buttons.at(i) };
        if (i + 1 < buttons.size())
            pair << buttons.at(i + 1);
        stacks << new RibbonStack(pair, compact);
    }
    auto* group = new RibbonGroup(s.wsGroupInsert(), stacks, compact);
    group->setObjectName(QStringLiteral("ribbonInsert"));
    return group;
}

RibbonButton* WorkspaceToolbar::button(const QString& name) const
{
    for (RibbonButton* b : buttons()) {
        if (b->objectName() == name)
            return b;
    }
    return nullptr;
}

QList<RibbonButton*> WorkspaceToolbar::buttons() const
{
    QList<RibbonButton*> out;
    if (m_content)
        out = m_content->findChildren<RibbonButton*>();
    if (m_modeArrow)
        out << m_modeArrow.data();
    if (m_close)
        out << m_close.data();
    return out;
}

QList<QStringList> WorkspaceToolbar::insertStacks() const
{
    QList<QStringList> out;
    if (!m_insertGroup)
        return out;
    for (QWidget* item : static_cast<RibbonGroup*>(m_insertGroup.data())->items()) {
        QStringList labels;
        for (QWidget* child : static_cast<RibbonStack*>(item)->items())
            labels << static_cast<RibbonButton*>(child)->options().label;
        out << labels;
    }
    return out;
}

std::unique_ptr<QMenu> WorkspaceToolbar::layoutMenu()
{
    const l10n::AppStrings& s = m_frame->strings();
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("ribbonLayoutMenu"));
    menu->setLayoutDirection(layoutDirection());
    QPointer<VisitWorkspace> frame(m_frame);
    QPointer<controllers::WorkspaceController> ws(m_frame->workspace());
    QMenu* raw = menu.get();
    const QList<std::optional<models::WorkspaceLayout>> slots_ = services::LayoutService::instance().layoutSlots();
    for (int i = 0; i < slots_.size(); ++i) {
        const std::optional<models::WorkspaceLayout> layout = slots_.at(i);
        const auto saveHere = [frame, i] {
            if (frame && frame->actions().saveLayout)
                frame->actions().saveLayout(i);
        };
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("layoutSlot%1").arg(i));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 2, 4, 2);
        auto* choose = new QToolButton(row);
        choose->setObjectName(QStringLiteral("layoutChoose"));
        choose->setAutoRaise(true);
        choose->setToolButtonStyle(Qt::ToolButtonTextOnly);
        choose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        choose->setMinimumWidth(180);
        const QString name = layout ? layout->name : s.wsLayoutEmpty();
        choose->setText(choose->fontMetrics().elidedText(name, Qt::ElideRight, 220));
        choose->setToolTip(name);
        if (!layout)
            choose->setStyleSheet(QStringLiteral("color: %1;")
                                      .arg(AppColors::mutedText.name(QColor::HexArgb)));
        auto* save = new QToolButton(row);
        save->setObjectName(QStringLiteral("layoutSaveHere"));
        save->setAutoRaise(true);
        save->setIcon(IconProvider::icon(QStringLiteral("save"), AppColors::primary));
        save->setToolTip(s.wsSaveLayoutHere());
        line->addWidget(choose, 1);
        line->addWidget(save);
        auto* action = new QWidgetAction(raw);
        action->setDefaultWidget(row);
        raw->addAction(action);
        // A filled slot applies; an empty one stores the current arrangement there.
        QObject::connect(choose, &QToolButton::clicked, raw, [raw, ws, layout, saveHere] {
            raw->close();
            if (layout) {
                if (ws)
                    ws->apply(*layout);
            } else {
                saveHere();
            }
        });
        QObject::connect(save, &QToolButton::clicked, raw, [raw, saveHere] {
            raw->close();
            saveHere();
        });
    }
    return menu;
}

void WorkspaceToolbar::openLayoutMenu()
{
    RibbonButton* anchor = button(QStringLiteral("ribbonLayouts"));
    std::unique_ptr<QMenu> menu = layoutMenu();
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->exec(at);
}

void WorkspaceToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(QPen(AppColors::divider, 1));
    p.drawLine(0, height() - 1, width(), height() - 1);
}

} // namespace widgets
