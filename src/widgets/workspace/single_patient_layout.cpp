/*
 * Shows the workspace's active visit as one scrolling page, with a bar of things to add and a bar
 * of closing actions under it. Changes of the workspace, of the active tab and of the frame's
 * actions all go to schedule(), which folds a burst of them into one queued rebuild(). That drops
 * what belonged to the previous tab, then refreshes each part from the current one. The order
 * chips, section headers and both bars are made anew each time, while section bodies and the plan
 * card are kept. Chips, pills and section buttons act on the controller or the frame's actions and
 * leave the page to the next rebuild.
 */
#include "widgets/workspace/single_patient_layout.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "config/clinic_features.h"
#include "controllers/visit_block.h"
#include "controllers/visit_editor_controller.h"
#include "controllers/workspace_controller.h"
#include "l10n/app_strings.h"
#include "screens/patient_record/record_rules.h"
#include "utils/date_helpers.h"
#include "widgets/bottom_sheet.h"
#include "widgets/button_text.h"
#include "widgets/drag_scroll.h"
#include "widgets/flow_layout.h"
#include "widgets/font_scale.h"
#include "widgets/icon_provider.h"
#include "widgets/owned_dialog.h"
#include "widgets/progress_ring.h"
#include "widgets/treatments/treatment_plan_panel.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/visit_editor/visit_block_body.h"
#include "widgets/visit_editor/vital_signs_form.h"
#include "widgets/workspace/panel_for.h"
#include "widgets/workspace/posted_action.h"
#include "widgets/workspace/visit_workspace.h"
#include "widgets/workspace/workspace_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace {

// The Arabic comma and a space. It joins allergies, conditions and medications whatever language
// the strings are in.
const QString kSingleListJoin = QStringLiteral("، ");
const QColor kRed(0xC6, 0x28, 0x28);

QString faintColour()
{
    // HexArgb keeps the colour's alpha in the style sheet; plain name() would write an opaque
    // colour.
    return AppColors::mutedText.name(QColor::HexArgb);
}

// Shared by the page's banner and the history sheet, so that both warn in the same look; the
// caller sets the text. The background is written alpha first: 0x1F is 31 of 255, about 12 % of
// the red C62828.
QLabel* allergyLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: #1FC62828; border-radius: 6px; "
                                        "padding: 6px 8px; font-weight: 600; }")
                             .arg(AppColors::errorInk.name()));
    return label;
}

// Expects at least one allergy: both callers check first, as an empty list would leave the heading
// with nothing after it.
QString allergyText(const l10n::AppStrings& s, const QStringList& allergies)
{
    return QStringLiteral("⚠ ") + s.allergies() + QStringLiteral(": ") + allergies.join(kSingleListJoin);
}

// An empty action gives a button that is shown but disabled, so an action that is not available
// keeps its place in the header. An invalid colour, the default, stands for the usual ink at 60 %.
// The button is made without a parent and belongs to the row it is then added to.
QToolButton* smallIcon(const QString& name, const QString& icon, const QString& tooltip, std::function<void()> action,
    const QColor& colour = QColor())
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(IconProvider::icon(icon, colour.isValid() ? colour : AppColors::withOpacity(AppColors::onSurface, 0.6),
        18));
    button->setToolTip(tooltip);
    button->setEnabled(static_cast<bool>(action));
    if (action)
        QObject::connect(button, &QToolButton::clicked, button, postedAction(std::move(action)));
    return button;
}

// A removable chip of the orders row.
QToolButton* chip(const QString& icon, const QString& text, std::function<void()> onRemove)
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("singleOrderChip"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(IconProvider::icon(icon, AppColors::primary, 16));
    // The cross is part of the text, not a button of its own: a click anywhere on the chip removes
    // the entry.
    button->setText(text + QStringLiteral("  ✕"));
    button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 12px; padding: 2px 8px; }")
                              .arg(AppColors::divider.name()));
    QObject::connect(button, &QToolButton::clicked, button, postedAction(std::move(onRemove)));
    return button;
}

// An add-bar entry: a stadium-shaped chip with its avatar (an icon or a mark) and its label.
QToolButton* pill(const QString& avatar, bool avatarIsIcon, const QString& label, std::function<void()> onTap)
{
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("singlePill"));
    // A mark is plain text and is written in front of the label, so such a pill has no icon to set
    // beside it.
    button->setToolButtonStyle(avatarIsIcon ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
    if (avatarIsIcon)
        button->setIcon(IconProvider::icon(avatar, AppColors::primary, 18));
    button->setText(avatarIsIcon ? label : avatar + QStringLiteral(" ") + label);
    // The label alone, for pillLabels(): the text of a pill with a mark begins with that mark.
    button->setProperty("pillLabel", label);
    button->setEnabled(static_cast<bool>(onTap));
    button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 15px; padding: 4px 10px; "
                                         "min-height: 20px; }")
                              .arg(AppColors::divider.name()));
    if (onTap)
        QObject::connect(button, &QToolButton::clicked, button, postedAction(std::move(onTap)));
    return button;
}

// Empties a row that is about to be filled again. takeAt() hands over the item but not its widget,
// so both are disposed of here. The widget loses its parent at once, which also hides it, and is
// deleted from the event loop, since the click that led here may still be running inside it. A
// stretch has no widget, and only its item goes. Widgets of a nested layout would not be reached;
// the rows cleared here have none.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Builds the fixed parts of the page once; later rebuilds only fill them. The frame must be there
// with its strings, workspace and actions ready, since they are read before the constructor
// returns.
SinglePatientLayout::SinglePatientLayout(VisitWorkspace* frame, cloud::Database database, QWidget* parent)
    : QWidget(parent)
    , m_frame(frame)
    , m_database(std::move(database))
{
    setObjectName(QStringLiteral("singlePatientLayout"));
    setLayoutDirection(frame->strings().direction());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("singleAppBar"));
    auto* appRow = new QHBoxLayout(appBar);
    appRow->setContentsMargins(14, 10, 14, 10);
    m_title = new QLabel(appBar);
    m_title->setObjectName(QStringLiteral("singleTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    // A font is sized either in points or in pixels, and the getter of the other unit returns -1,
    // so the one in use is scaled. A 13 px font becomes qRound(14.95) = 15 px.
    if (bold.pointSizeF() > 0)
        bold = widgets::scaledFont(bold, 1.15);
    else if (bold.pixelSize() > 0)
        bold.setPixelSize(qRound(bold.pixelSize() * 1.15));
    m_title->setFont(bold);
    // With its width ignored, a long patient name is cut at the edge instead of forcing the window
    // wider; the tooltip holds the whole title.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    appRow->addWidget(m_title, 1);
    column->addWidget(appBar);

    m_emptyText = new QLabel(frame->strings().wsNoActivePatients(), this);
    m_emptyText->setObjectName(QStringLiteral("singleEmpty"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    column->addWidget(m_emptyText, 1);

    m_body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("singleScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // A bar that came and went would change the width of the sections and wrap their text anew.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(10, 8, 10, 8);
    m_list->setSpacing(8);
    m_allergies = allergyLabel(list);
    m_allergies->setObjectName(QStringLiteral("singleAllergies"));
    m_history = new QToolButton(list);
    m_history->setObjectName(QStringLiteral("singleHistory"));
    m_history->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_history->setAutoRaise(true);
    {
        // Labels inside the button, so that its lines follow the reading direction.
        auto* row = new QHBoxLayout(m_history);
        row->setContentsMargins(6, 4, 6, 4);
        auto* icon = new QLabel(m_history);
        icon->setPixmap(IconProvider::icon(QStringLiteral("history"), AppColors::primary, 20).pixmap(20, 20));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(0);
        m_historyTitle = new QLabel(m_history);
        m_historyTitle->setObjectName(QStringLiteral("singleHistoryTitle"));
        m_historyTitle->setStyleSheet(QStringLiteral("font-weight: 600;"));
        m_historyLine = new QLabel(m_history);
        m_historyLine->setObjectName(QStringLiteral("singleHistoryFirstLine"));
        m_historyLine->setStyleSheet(QStringLiteral("color: %1;").arg(faintColour()));
        // The ignored width lets the button shrink below the length of this line.
        m_historyLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        lines->addWidget(m_historyTitle);
        lines->addWidget(m_historyLine);
        auto* more = new QLabel(m_history);
        more->setPixmap(IconProvider::icon(QStringLiteral("expand_more"), AppColors::onSurface, 18).pixmap(18, 18));
        row->addWidget(icon, 0, Qt::AlignVCenter);
        row->addLayout(lines, 1);
        row->addWidget(more, 0, Qt::AlignVCenter);
        // A press on a label or an icon counts as one on the button. This runs after the last
        // label is made, as findChildren() finds only those that exist by now.
        for (QLabel* label : m_history->findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(m_history, &QToolButton::clicked, this, [this] { showHistorySheet(); });
    m_orders = new QWidget(list);
    m_orders->setObjectName(QStringLiteral("singleOrders"));
    new FlowLayout(m_orders, 6);
    auto* sections = new QWidget(list);
    m_sectionColumn = new QVBoxLayout(sections);
    m_sectionColumn->setContentsMargins(0, 0, 0, 0);
    m_sectionColumn->setSpacing(8);
    m_list->addWidget(m_allergies);
    m_list->addWidget(m_history);
    // The plan card goes at index 2 when there is one.
    m_list->addWidget(m_orders);
    m_list->addWidget(sections);
    // A visit with few sections stays packed at the top of the view.
    m_list->addStretch(1);
    m_scroll->setWidget(list);
    bodyColumn->addWidget(m_scroll, 1);

    auto* addScroll = new QScrollArea(m_body);
    addScroll->setObjectName(QStringLiteral("singleAddScroll"));
    addScroll->setFrameShape(QFrame::NoFrame);
    addScroll->setWidgetResizable(true);
    addScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    addScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_addBar = new QWidget;
    m_addBar->setObjectName(QStringLiteral("singleAddBar"));
    auto* addRow = new QHBoxLayout(m_addBar);
    addRow->setContentsMargins(8, 6, 8, 6);
    addRow->setSpacing(6);
    addScroll->setWidget(m_addBar);
    addScroll->setFixedHeight(48);
    // With both scroll bars off, the pills past the edge are reached by dragging the bar.
    enableDragScroll(addScroll);
    bodyColumn->addWidget(addScroll);

    m_bottomBar = new QWidget(m_body);
    m_bottomBar->setObjectName(QStringLiteral("singleBottomBar"));
    // The rule names the bar itself: a bare QWidget rule would draw the line over each button in
    // it as well.
    m_bottomBar->setStyleSheet(
        QStringLiteral("QWidget#singleBottomBar { border-top: 1px solid %1; }").arg(AppColors::divider.name()));
    auto* bottomRow = new QHBoxLayout(m_bottomBar);
    bottomRow->setContentsMargins(10, 8, 10, 8);
    bottomRow->setSpacing(8);
    bodyColumn->addWidget(m_bottomBar);
    column->addWidget(m_body, 1);

    connect(frame->workspace(), &controllers::WorkspaceController::changed, this, &SinglePatientLayout::schedule);
    connect(frame, &VisitWorkspace::actionsChanged, this, &SinglePatientLayout::schedule);
    // Called directly, so the page has its title and bars before anyone sees it. It is not visible
    // yet, so the sections wait for showEvent().
    rebuild();
}


// One queued rebuild stands for any number of changes: three signals in one turn of the event loop
// set m_pending once and rebuild once. Queueing also lets the code that raised the signal finish
// before the widgets of the page are replaced.
void SinglePatientLayout::schedule()
{
    if (m_pending)
        return;
    // Behind the board it waits to be shown: rebuilding every section of a tab nobody sees made each tab switch
    // of the wide workspace pay for a second view. Sections still held from the last showing go at once.
    if (!isVisibleTo(window()) && m_sections.isEmpty()) {
        // No rebuild is queued here; the mark makes the next showEvent() do it, whatever kind of
        // show that is.
        m_stale = true;
        return;
    }
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
}

// A spontaneous show comes from the window system, as when a minimised window returns. The
// sections are still there then, so a rebuild is due only if the page went stale. A show by the
// program always rebuilds: sections are made only while isVisible() is true, which it is by the
// time this event arrives.
void SinglePatientLayout::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown, it makes the sections it does not hold while hidden, and catches up on what changed meanwhile.
    if (!event->spontaneous() || m_stale)
        rebuild();
}

void SinglePatientLayout::rebuild()
{
    // Both marks are cleared before the work, so a change signalled during the rebuild queues
    // another pass instead of being lost.
    m_pending = false;
    m_stale = false;
    const l10n::AppStrings& s = m_frame->strings();
    controllers::VisitEditorController* tab = m_frame->workspace()->active();
    if (tab != m_tab) {
        // The old tab is let go first, or its changes would keep rebuilding a page that shows
        // another one. Before the first tab there is no connection yet, and disconnecting does
        // nothing.
        disconnect(m_tabLink);
        // Sections and the plan belong to the tab they were made for.
        for (QWidget* section : std::as_const(m_sections))
            section->deleteLater();
        m_sections.clear();
        delete m_planCard;
        m_planCard = nullptr;
        m_tab = tab;
        if (tab)
            m_tabLink = connect(tab, &controllers::VisitEditorController::changed, this, &SinglePatientLayout::schedule);
    }
    // The empty text and the body share the column, and exactly one of them is shown.
    m_emptyText->setVisible(!tab);
    m_body->setVisible(tab);
    if (!tab) {
        // The parts in the body keep their last content, which is hidden with it; they are filled
        // again once there is a tab.
        m_title->setText(s.wsEmptyTitle());
        return;
    }
    // A tab with a visitId edits a visit that exists already; without one the visit is new.
    const QString title = (tab->visitId ? s.edit() : s.newVisit()) + QStringLiteral(" — ") + tab->patientName;
    m_title->setToolTip(title);
    m_title->setText(title);
    rebuildHeader(tab);
    rebuildPlanCard(tab);
    rebuildOrders(tab);
    rebuildSections(tab);
    rebuildAddBar(tab);
    rebuildBottomBar(tab);
}

void SinglePatientLayout::rebuildHeader(controllers::VisitEditorController* tab)
{
    const l10n::AppStrings& s = m_frame->strings();
    const bool allergic = tab->patient && !tab->patient->allergies.isEmpty();
    m_allergies->setVisible(allergic);
    if (allergic)
        m_allergies->setText(allergyText(s, tab->patient->allergies));
    // A summary is enough to offer the history even while no patient is loaded; the sheet then
    // shows the last visit alone.
    m_history->setVisible(tab->patient || tab->lastVisitSummary);
    m_historyTitle->setText(
        tab->lastVisitDay ? s.lastVisit() + QStringLiteral(" · ") + *tab->lastVisitDay : s.patientHistory());
    // The button has room for one line: of a summary "A\nB" only "A" is shown, and the sheet has
    // the rest.
    const QString first
        = tab->lastVisitSummary ? tab->lastVisitSummary->section(QLatin1Char('\n'), 0, 0).trimmed() : QString();
    m_historyLine->setVisible(!first.isEmpty());
    // The text is shortened at a fixed 360 px, not at the label's present width, so a resize needs
    // no new text. The tooltip keeps the first line whole.
    m_historyLine->setText(m_historyLine->fontMetrics().elidedText(first, Qt::ElideRight, 360));
    m_historyLine->setToolTip(first);
    // A tool button's own size hint knows its icon and text, not a layout set inside it, so the
    // height is taken from that layout. This comes last, after the first line has been shown or
    // hidden, because that changes the height.
    m_history->setFixedHeight(m_history->layout()->sizeHint().height());
}

// The sheet is filled once, from the tab as it is at the click, and does not follow later changes.
// Groups with nothing in them are left out, heading included.
void SinglePatientLayout::showHistorySheet()
{
    controllers::VisitEditorController* tab = m_tab;
    if (!tab)
        return;
    const l10n::AppStrings& s = m_frame->strings();
    auto* sheet = new BottomSheet(this);
    sheet->setObjectName(QStringLiteral("singleHistorySheet"));
    sheet->setLayoutDirection(s.direction());
    auto* title = new QLabel(s.patientHistory(), sheet);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    sheet->body()->addWidget(title);
    // Adds a heading and its text. The height is capped by a number of lines: at a line spacing of
    // 16 px, two lines allow 16 * 2 + 4 = 36 px and twelve allow 196 px. Shorter text keeps its
    // natural height.
    const auto line = [&](const QString& label, const QString& text, int maxLines) {
        auto* heading = new QLabel(label, sheet);
        heading->setStyleSheet(QStringLiteral("font-weight: 600; color: %1;").arg(faintColour()));
        auto* body = new QLabel(text, sheet);
        body->setWordWrap(true);
        body->setMaximumHeight(body->fontMetrics().lineSpacing() * maxLines + 4);
        body->setObjectName(QStringLiteral("singleHistoryLine"));
        sheet->body()->addWidget(heading);
        sheet->body()->addWidget(body);
    };
    if (tab->patient && !tab->patient->allergies.isEmpty()) {
        QLabel* banner = allergyLabel(sheet);
        banner->setText(allergyText(s, tab->patient->allergies));
        sheet->body()->addWidget(banner);
    }
    if (tab->patient && !tab->patient->chronicConditions.isEmpty())
        line(s.chronicConditions(), tab->patient->chronicConditions.join(kSingleListJoin), 2);
    if (tab->patient && !tab->patient->activeMedications.isEmpty())
        line(s.activeMedications(), tab->patient->activeMedications.join(kSingleListJoin), 2);
    if (tab->lastVisitSummary)
        line(s.lastVisit() + (tab->lastVisitDay ? QStringLiteral(" (") + *tab->lastVisitDay + QStringLiteral(")") : QString()),
            *tab->lastVisitSummary, 12);
    sheet->body()->addStretch(1);
    ownedDialogAccepted(sheet);
}

void SinglePatientLayout::rebuildPlanCard(controllers::VisitEditorController* tab)
{
    const l10n::AppStrings& s = m_frame->strings();
    const bool dental = Vertical::isDental();
    // In a dental clinic the card is there unless a block of the tab already has the treatment
    // plan as its content, which would show the plan twice. Elsewhere the procedures feature alone
    // decides.
    bool wanted = dental ? true : ClinicFeatures::proceduresEnabled;
    if (dental) {
        for (const controllers::VisitBlock* block : tab->blocks()) {
            if (block->paper.content == models::PaperContent::treatmentPlan)
                wanted = false;
        }
    }
    if (!wanted) {
        // Deleting the card also takes it out of m_list. The pointer has to be cleared with it,
        // since it is what tells the next rebuild to make a new card.
        delete m_planCard;
        m_planCard = nullptr;
        return;
    }
    const TreatmentPlanInputs inputs = planInputsFor(*tab);
    // A card that exists only gets the new inputs, so it stays open or closed as it was. The cast
    // holds because m_planCard is made only further down in this method, with a TreatmentPlanPanel
    // inside.
    if (m_planCard) {
        static_cast<TreatmentPlanPanel*>(m_planCard->content())->setInputs(inputs);
        return;
    }
    auto* plan = new TreatmentPlanPanel(m_database, s, inputs);
    followPlanTouches(plan, tab);
    // The card can outlive the tab. QPointer turns null when the tab is destroyed, so a late
    // signal finds nothing to call instead of a dead controller; the other lambdas that hold a tab
    // or a block do the same.
    QPointer<controllers::VisitEditorController> bound(tab);
    // The dental card's open state lives in the tab; the medical one starts closed every time.
    m_planCard = new WorkspacePalette(dental ? s.treatmentPlan() : s.procedures(),
        QStringLiteral("format_list_numbered"), plan, dental && tab->showDental);
    m_planCard->setObjectName(QStringLiteral("singlePlanCard"));
    if (dental) {
        connect(m_planCard, &WorkspacePalette::toggled, this, [bound](bool open) {
            if (bound)
                bound->setShowDental(open);
        });
    }
    // Index 2 follows the allergy banner and the history button, which keep their places in the
    // layout even while hidden. A widget added before them in the constructor would shift it.
    m_list->insertWidget(2, m_planCard);
}

void SinglePatientLayout::rebuildOrders(controllers::VisitEditorController* tab)
{
    const l10n::AppStrings& s = m_frame->strings();
    clearLayout(m_orders->layout());
    QPointer<controllers::VisitEditorController> bound(tab);
    // Each chip holds a copy of its order, not a reference into the list, which may have changed
    // by the time of the click. An order with a lab reads "name → lab", one without it just
    // "name".
    for (const controllers::VisitLabOrder& order : tab->labOrders) {
        m_orders->layout()->addWidget(chip(QStringLiteral("science"),
            order.labName ? order.name + QStringLiteral(" → ") + *order.labName : order.name, [bound, order] {
                if (bound)
                    bound->removeLabOrder(order);
            }));
    }
    // The follow-up is either a chip here or a pill in the add bar, which offers it only while no
    // date is set.
    if (tab->followUpDate) {
        m_orders->layout()->addWidget(chip(QStringLiteral("event_repeat"),
            s.followUp() + QStringLiteral(": ") + utils::showDay(*tab->followUpDate), [bound] {
                if (bound)
                    bound->setFollowUp(std::nullopt);
            }));
    }
    // An empty row is hidden, or the list would still leave its spacing around it.
    m_orders->setVisible(!tab->labOrders.isEmpty() || tab->followUpDate);
}

// Brings m_sections in line with the tab's blocks. Sections whose block is gone are dropped, the
// column is emptied, and the sections are then added in the order of blocks(), new ones being made
// on the way. Going from A, B, C to C, A, D drops B, keeps the widgets of A and C, and makes D. A
// hidden page counts as a tab without blocks, so it drops them all.
void SinglePatientLayout::rebuildSections(controllers::VisitEditorController* tab)
{
    // While hidden (the board shows instead) it holds no sections: a text entry made on a hidden page would lay
    // the block's shared document out at the entry's tiny unshown width, under the board's eyes.
    const QList<controllers::VisitBlock*> blocks = isVisible() ? tab->blocks() : QList<controllers::VisitBlock*>();
    for (auto it = m_sections.begin(); it != m_sections.end();) {
        // The key is compared only as an address. Its block may be gone already, so nothing may be
        // read through it here.
        if (!blocks.contains(const_cast<controllers::VisitBlock*>(it.key()))) {
            it.value()->setParent(nullptr);
            it.value()->deleteLater();
            it = m_sections.erase(it);
        } else {
            ++it;
        }
    }
    // Only the layout's items are deleted. The section widgets keep their parent and are added
    // again below, in the present order of the blocks.
    while (QLayoutItem* item = m_sectionColumn->takeAt(0))
        delete item;
    for (controllers::VisitBlock* block : blocks) {
        QWidget* section = m_sections.value(block);
        if (!section) {
            section = makeSection(tab, block);
            m_sections.insert(block, section);
        } else {
            // The header follows the tab (printing waits for a save); the body stays.
            auto* column = static_cast<QVBoxLayout*>(section->layout());
            // Item 0 is the header, as makeSection() adds it first. The holder with the body comes
            // after it and is not touched, so a text entry keeps its focus and cursor through a
            // rebuild.
            QLayoutItem* old = column->takeAt(0);
            if (old->widget()) {
                old->widget()->setParent(nullptr);
                old->widget()->deleteLater();
            }
            delete old;
            column->insertWidget(0, makeSectionHeader(tab, block));
        }
        m_sectionColumn->addWidget(section);
    }
}

QWidget* SinglePatientLayout::makeSectionHeader(controllers::VisitEditorController* tab, controllers::VisitBlock* block)
{
    const l10n::AppStrings& s = m_frame->strings();
    const WorkspaceActions& a = m_frame->actions();
    QPointer<controllers::VisitEditorController> bound(tab);
    QPointer<controllers::VisitBlock> target(block);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("singleSectionHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 6, 6, 4);
    row->setSpacing(4);
    const bool summary = block->paper.id == QStringLiteral("summary");
    const bool vitals = block->paper.content == models::PaperContent::vitals;
    const bool panel = block->paper.isPanel();
    // The summary and the vital signs have names of their own; other papers, panels included, take
    // theirs from paperLabel().
    const QString label = summary ? s.whatHappened() : vitals ? s.vitalSigns() : paperLabel(s, block->paper);

    auto* mark = new QLabel(header);
    if (summary || vitals)
        mark->setPixmap(IconProvider::icon(summary ? QStringLiteral("description") : QStringLiteral("favorite"),
            AppColors::primary, 20)
                            .pixmap(20, 20));
    else
        mark->setText(screens::record::itemTypeSymbol(block->paper.itemType));
    row->addWidget(mark);
    auto* name = new QLabel(label, header);
    name->setObjectName(QStringLiteral("singleSectionTitle"));
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);

    // Switching between typing and handwriting is offered only where both are possible: not for
    // the vital signs, a panel, a paper for phone handwriting or a block that carries a clinic
    // form.
    const bool switchable = !vitals && !panel && !models::isPhoneHandwritingPaper(block->paper)
                            && !block->carriesClinicForm();
    if (switchable) {
        // The tooltip names the mode a click leads to, while the colour tells the present one: in
        // draw mode the pencil is in the primary colour and offers the keyboard.
        auto* mode = smallIcon(QStringLiteral("singleModeToggle"), QStringLiteral("edit"),
            block->drawMode ? s.keyboard() : s.handwriting(),
            [bound, target] {
                if (bound && target)
                    bound->toggleDrawMode(target);
            },
            block->drawMode ? AppColors::primary : QColor());
        row->addWidget(mode);
    }
    if (!vitals && !panel) {
        // Stays empty while the tab is saving or when there is no print handler, which smallIcon()
        // turns into a disabled button. The header made by a later rebuild, with the save over,
        // has it enabled.
        std::function<void()> print;
        if (!tab->saving && a.printBlock) {
            // The handler is copied because the button outlives this call, and the frame's actions
            // may be replaced before the click.
            const auto handler = a.printBlock;
            print = [handler, target, label] {
                if (target)
                    handler(target, label);
            };
        }
        row->addWidget(smallIcon(QStringLiteral("singlePrint"), QStringLiteral("print"), s.print(), print));
    }
    // Removal goes one of three ways: the vital signs through the controller's own call, another
    // block through the frame's removeBlock when it is set, and otherwise straight out of the tab.
    std::function<void()> remove;
    if (vitals) {
        remove = [bound] {
            if (bound)
                bound->removeVitals();
        };
    } else if (a.removeBlock) {
        // A section with writing asks first, as the board does.
        const auto handler = a.removeBlock;
        remove = [handler, bound, target] {
            if (bound && target)
                handler(bound, target);
        };
    } else {
        remove = [bound, target] {
            if (bound && target)
                bound->removeItem(target);
        };
    }
    row->addWidget(smallIcon(QStringLiteral("singleDelete"), QStringLiteral("delete_outline"), s.delete_(), remove, kRed));
    return header;
}

QWidget* SinglePatientLayout::makeSection(controllers::VisitEditorController* tab, controllers::VisitBlock* block)
{
    const l10n::AppStrings& s = m_frame->strings();
    auto* section = new QFrame;
    section->setObjectName(QStringLiteral("singleSection"));
    // A QLabel is a QFrame too: without the object name, the rule would put a white box with a
    // border round each label of the section.
    section->setStyleSheet(QStringLiteral("QFrame#singleSection { background: white; border: 1px solid %1; "
                                          "border-radius: 10px; }")
                               .arg(AppColors::divider.name()));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(2);
    // The header must stay the first item of this column, as rebuildSections() replaces item 0.
    column->addWidget(makeSectionHeader(tab, block));
    QWidget* body = nullptr;
    if (block->paper.content == models::PaperContent::vitals) {
        // Unscrolled: the section list scrolls.
        body = vitalSignsFormFor(s, tab);
    } else if (block->paper.isPanel()) {
        const WorkspaceActions& a = m_frame->actions();
        // Without a panelFor handler, or when it returns null, the section consists of its header
        // alone.
        body = a.panelFor ? a.panelFor(tab, block->paper, section) : nullptr;
    } else {
        VisitBlockBodyOptions options;
        options.expand = false;
        if (block->paper.id == QStringLiteral("summary")) {
            options.hintText = s.whatHappenedHint();
            options.minLines = 5;
            // Only a new visit asks for the focus in its summary; a visit opened for editing does
            // not.
            options.autofocus = !tab->visitId;
        } else {
            options.hintText = s.enterDetails();
            options.minLines = 4;
            options.handwritingOnly = models::isPhoneHandwritingPaper(block->paper);
        }
        body = new VisitBlockBody(tab, block, s, options);
    }
    if (body) {
        // The column has no side margins, since the header brings its own; the holder insets the
        // body by 10 px on either side.
        auto* holder = new QWidget(section);
        auto* inset = new QVBoxLayout(holder);
        inset->setContentsMargins(10, 0, 10, 0);
        inset->addWidget(body);
        column->addWidget(holder);
    }
    return section;
}

// Offers what can be added to the visit. The summary and the vital signs exist once in a visit, so
// their pills go when the block is there; the item types and papers stay on offer whatever the
// visit holds.
void SinglePatientLayout::rebuildAddBar(controllers::VisitEditorController* tab)
{
    const l10n::AppStrings& s = m_frame->strings();
    const WorkspaceActions& a = m_frame->actions();
    auto* row = static_cast<QHBoxLayout*>(m_addBar->layout());
    clearLayout(row);
    const bool dental = Vertical::isDental();
    QPointer<controllers::VisitEditorController> bound(tab);
    const auto add = [row](QToolButton* button) { row->addWidget(button); };
    if (!dental && !tab->showSummary()) {
        add(pill(QStringLiteral("description"), true, s.whatHappened(), [bound] {
            if (bound)
                bound->openSummary();
        }));
    }
    // A visit that has vital signs recorded keeps the pill even where the feature is turned off,
    // so that they can still be opened.
    if (!tab->vitalsBlock() && (ClinicFeatures::vitalSigns().enabled || tab->vitals)) {
        add(pill(QStringLiteral("favorite"), true, s.vitalSigns(), [bound] {
            if (bound)
                bound->openVitals();
        }));
    }
    for (const models::VisitItemType type : models::visitItemTypesFor(dental)) {
        add(pill(screens::record::itemTypeSymbol(type), false, visitTypeLabel(s, type), [bound, type] {
            if (bound)
                bound->addItem(type);
        }));
    }
    for (const models::PaperType& paper : models::builtInPapers()) {
        // Handwriting and attachments are offered everywhere, the x-ray only outside dentistry,
        // the tooth chart and the treatment plan only in it. A built-in paper with another id gets
        // no pill.
        const bool offered = paper.id == QStringLiteral("handwriting") || paper.id == QStringLiteral("attachments")
                             || (!dental && paper.id == QStringLiteral("xray"))
                             || (dental
                                 && (paper.id == QStringLiteral("tooth-chart")
                                     || paper.id == QStringLiteral("treatment-plan")));
        if (!offered)
            continue;
        add(pill(paperIcon(paper), true, paperLabel(s, paper), [bound, paper] {
            if (bound)
                bound->addPaper(paper);
        }));
    }
    // Makes a handler that looks its action up at the click and not now, so one that was replaced
    // since is called in its present form. It is checked again at that point, as the frame may be
    // gone or the action cleared.
    const auto action = [this](auto pick) {
        QPointer<VisitWorkspace> frame(m_frame);
        return [frame, pick] {
            if (frame && pick(frame->actions()))
                pick(frame->actions())();
        };
    };
    // Without an action an empty function is passed on purpose: the lambda from action() would
    // count as set, and the pill would be enabled with nothing behind it.
    add(pill(QStringLiteral("science"), true, dental ? s.orderLabCase() : s.orderLabTest(),
        a.orderLabTest ? action([](const WorkspaceActions& x) { return x.orderLabTest; }) : std::function<void()>()));
    if (!tab->followUpDate) {
        add(pill(QStringLiteral("event_repeat"), true, s.followUp(),
            a.pickFollowUp ? action([](const WorkspaceActions& x) { return x.pickFollowUp; })
                           : std::function<void()>()));
    }
    // Keeps the pills together at the start edge when they do not fill the bar.
    row->addStretch(1);
}

void SinglePatientLayout::rebuildBottomBar(controllers::VisitEditorController* tab)
{
    const l10n::AppStrings& s = m_frame->strings();
    const WorkspaceActions& a = m_frame->actions();
    auto* row = static_cast<QHBoxLayout*>(m_bottomBar->layout());
    clearLayout(row);
    const bool saving = tab->saving;
    // A square button without a handler still stands in the bar, disabled, so the others keep
    // their places. While a save runs it is disabled too, so a second click cannot start another
    // one.
    const auto square = [&](const QString& name, const QString& icon, const QString& tooltip,
                            const std::function<void()>& handler) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setIcon(IconProvider::icon(icon, AppColors::primary, 20));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(tooltip);
        button->setFixedSize(40, 40);
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: 1px solid %1; border-radius: 8px; }").arg(AppColors::divider.name()));
        button->setEnabled(!saving && handler);
        if (handler)
            connect(button, &QToolButton::clicked, button, postedAction(handler));
        row->addWidget(button);
    };
    square(QStringLiteral("singleSuggest"), QStringLiteral("lightbulb"), s.aiSuggestion(), a.showSuggestions);
    square(QStringLiteral("singleSaveAndPrint"), QStringLiteral("print"), s.saveAndPrint(), a.saveAndPrint);
    // When the session can be completed, a plain Save stands beside the wide button, which then
    // saves and ends the session. Otherwise the wide button is itself the Save, and a second one
    // would only repeat it.
    if (a.canComplete) {
        auto* save = new QPushButton(s.save());
        save->setObjectName(QStringLiteral("singleSave"));
        save->setEnabled(!saving && a.save);
        if (a.save)
            connect(save, &QPushButton::clicked, save, postedAction(a.save));
        row->addWidget(save);
    }
    // Each case looks only at its own handler: with canComplete set but no saveAndEndSession the
    // wide button is disabled, even if a.save is there.
    const std::function<void()> finish = a.canComplete ? a.saveAndEndSession : a.save;
    auto* wide = new QPushButton(buttonText(a.canComplete ? s.saveAndComplete() : s.save()));
    wide->setObjectName(QStringLiteral("singleFinish"));
    wide->setProperty("primary", true);
    wide->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 9px; "
                                       "font-weight: 600; } QPushButton:disabled { background: %2; }")
                            .arg(AppColors::primary.name(),
                                AppColors::withOpacity(AppColors::primary, 0.45).name(QColor::HexArgb)));
    wide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The ring takes the place of the check mark while saving. It is placed by hand, as the button
    // has no layout, and it goes when the next rebuild makes a new button.
    if (saving) {
        auto* ring = new ProgressRing(wide);
        ring->setFixedSize(18, 18);
        ring->move(10, 10);
        ring->setObjectName(QStringLiteral("singleFinishRing"));
    } else {
        wide->setIcon(IconProvider::icon(QStringLiteral("check"), Qt::white, 18));
    }
    wide->setEnabled(!saving && finish);
    if (finish)
        connect(wide, &QPushButton::clicked, wide, postedAction(finish));
    row->addWidget(wide, 1);
}

// Gives the labels in the order they stand in the bar, without the marks. The stretch at the end
// is an item without a widget and is passed over.
QStringList SinglePatientLayout::pillLabels() const
{
    QStringList labels;
    for (int i = 0; i < m_addBar->layout()->count(); ++i) {
        if (QWidget* w = m_addBar->layout()->itemAt(i)->widget())
            labels << w->property("pillLabel").toString();
    }
    return labels;
}

// The page is returned without a parent, so it belongs to the caller until a layout or a parent
// takes it over.
QWidget* makeSinglePatientLayout(VisitWorkspace* frame, cloud::Database database)
{
    return new SinglePatientLayout(frame, std::move(database));
}

} // namespace widgets
