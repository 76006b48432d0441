/*
 * Shows one patient's visit in an editor, under a bar with buttons to add a paper, to save, and to
 * save and end the session. The controller holds the visit's blocks and does the saving; the
 * screen supplies what a save has to tell or ask, as callbacks in the save options that open
 * message bars and dialogs. Construction also starts a load that nobody awaits, which gives an
 * empty visit its first paper and then marks the editor clean. Loads, saves and callbacks can
 * outlast the window, so they reach it through a QPointer.
 */
#include "screens/visits/visit_editor_screen.h"

#include "controllers/visit_editor_controller.h"
#include "l10n/app_strings.h"
#include "platform/cloud/cloud_app.h"
#include "screens/queue/end_of_session_dialog.h"
#include "services/visits/paper_service.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/treatments/finish_procedures_dialog.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/visit_editor/visit_editor_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

VisitEditorScreen::VisitEditorScreen(const l10n::AppStrings& strings, VisitEditorScreenInput input, QWidget* parent)
    : QWidget(parent)
    , m_strings(strings)
{
    setObjectName(QStringLiteral("visitEditorScreen"));
    setLayoutDirection(strings.direction());
    // The controller is a child of the screen, which therefore deletes it; the destructor only has
    // to dispose of it first.
    m_editor = new controllers::VisitEditorController(
        input.doctorId, input.patientId, input.patientName, input.queueEntryId, std::nullopt, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("visitEditorBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    auto* title = new QLabel(input.patientName, bar);
    QFont big = title->font();
    // Scales the user's own font rather than fixing a size: 10 points become 13.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    title->setFont(big);
    row->addWidget(title, 1);
    m_add = new QToolButton(bar);
    m_add->setObjectName(QStringLiteral("visitEditorAddPaper"));
    m_add->setIcon(widgets::IconProvider::icon(QStringLiteral("note_add"), QColor(0x19, 0x76, 0xD2), 22));
    m_add->setText(strings.wsNewWindow());
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setMenu(new QMenu(m_add));
    // The menu is filled each time it opens, not once here, so papers that arrive after
    // construction are listed too.
    connect(m_add->menu(), &QMenu::aboutToShow, this, [this] { fillPaperMenu(); });
    row->addWidget(m_add);
    m_save = new QPushButton(strings.saveVisit(), bar);
    m_save->setObjectName(QStringLiteral("visitEditorSave"));
    row->addWidget(m_save);
    // A button reads "&" as the mark of its shortcut letter; the text's own "&" is doubled to show.
    m_endSession
        = new QPushButton(QString(strings.wsSaveAndClose()).replace(QLatin1Char('&'), QStringLiteral("&&")), bar);
    m_endSession->setObjectName(QStringLiteral("visitEditorEndSession"));
    // Without a queue entry there is no session to end. This is settled once, from the input.
    m_endSession->setEnabled(input.queueEntryId.has_value());
    row->addWidget(m_endSession);
    column->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_view = new widgets::VisitEditorView(m_editor, strings, scroll);
    scroll->setWidget(m_view);
    column->addWidget(scroll, 1);

    connect(m_save, &QPushButton::clicked, this, [this] { save(false); });
    connect(m_endSession, &QPushButton::clicked, this, [this] { save(true); });
    // The button follows the controller's saving flag, so it cannot start a second save while one
    // is running.
    connect(m_editor, &controllers::VisitEditorController::changed, this,
        [this] { m_save->setEnabled(!m_editor->saving); });

    // A new visit starts on the summary paper of the medical edition, or a note.
    [](QPointer<VisitEditorScreen> self) -> QCoro::Task<void> {
        // The lambda captures nothing and gets the screen as a parameter: parameters are copied
        // into the coroutine, while the lambda object itself is gone at the end of this statement,
        // before the load finishes.
        try {
            co_await self->m_editor->init();
        } catch (const std::exception&) {
        }
        if (!self)
            co_return;
        // A visit that loaded with papers keeps them as they are. After a failed load the same
        // test applies, so the doctor still gets something to write on.
        if (self->m_editor->blocks().isEmpty())
            self->m_editor->addPaper(controllers::VisitEditorController::summaryPaper());
        // Comes after addPaper(), so that the starting paper does not count as an unsaved change.
        self->m_editor->_markClean();
    }(QPointer<VisitEditorScreen>(this));
    if (cloud::CloudApp::find()) // the clinic's own papers and forms, once a clinic is connected
        services::PaperService::instance().load();
}

VisitEditorScreen::~VisitEditorScreen()
{
    // Called while the controller is still whole; the base class deletes it as a child only after
    // this body has run.
    m_editor->dispose();
}

void VisitEditorScreen::fillPaperMenu()
{
    QMenu* menu = m_add->menu();
    // Clearing also deletes the actions the menu owns, and their connections with them, so
    // repeated openings do not pile up handlers.
    menu->clear();
    QList<models::PaperType> papers = services::PaperService::instance().all();
    for (const models::PaperType& paper : papers) {
        // Panels are left out, except the one whose content is vitals.
        if (paper.isPanel() && paper.content != models::PaperContent::vitals)
            continue;
        QAction* action = menu->addAction(widgets::IconProvider::icon(widgets::paperIcon(paper), QColor(), 20),
            widgets::paperLabel(m_strings, paper));
        // The paper is copied into the handler because the list is a local of this function.
        connect(action, &QAction::triggered, this, [this, paper] { m_editor->addPaper(paper); });
    }
}

void VisitEditorScreen::save(bool completeSession)
{
    controllers::VisitSaveOptions options;
    options.completeSession = completeSession;
    QPointer<VisitEditorScreen> self(this);
    // The callbacks are called later, from within the controller's save, so they test the screen
    // each time instead of relying on it being there.
    options.notify = [self](QString message, bool error) {
        if (self)
            widgets::MessageBar::showMessage(
                self, error ? widgets::MessageBar::Kind::Error : widgets::MessageBar::Kind::Info, message);
    };
    const l10n::AppStrings* strings = &m_strings;
    options.askFinishProcedures = [self, strings](QList<models::Treatment> open) -> std::optional<bool> {
        // No screen means nobody to ask: the empty optional says there was no answer, which is
        // different from an answer of false.
        if (!self)
            return std::nullopt;
        return widgets::showFinishProceduresDialog(self, *strings, open);
    };
    options.askEndOfSession
        = [self, strings](QList<models::Treatment> unpaid, QString currency) -> std::optional<SessionOutcome> {
        if (!self)
            return std::nullopt;
        return showEndSessionDialog(self, *strings, currency, unpaid);
    };
    [](QPointer<VisitEditorScreen> self, controllers::VisitSaveOptions options) -> QCoro::Task<void> {
        // Taken before the await, while the screen is surely alive. It refers to the strings
        // object, not to the screen, so it stays usable even if the window closes during the save.
        const l10n::AppStrings& s = self->m_strings;
        controllers::VisitSaveOutcome outcome = controllers::VisitSaveOutcome::failed;
        try {
            // The options are a parameter of this coroutine, so the callbacks in them live until
            // the save has ended. An exception is reported like an ordinary failed outcome.
            outcome = co_await self->m_editor->save(s, options);
        } catch (const std::exception&) {
            outcome = controllers::VisitSaveOutcome::failed;
        }
        if (!self)
            co_return;
        using O = controllers::VisitSaveOutcome;
        switch (outcome) {
        case O::saved:
        case O::sessionCompleted:
            widgets::MessageBar::showInfo(self, s.visitSaved());
            break;
        case O::nothingToSave:
            widgets::MessageBar::showInfo(self, s.wsNothingToWriteOn());
            break;
        case O::duplicate:
            widgets::MessageBar::showError(self, s.visitAlreadyExistsToday());
            break;
        case O::failed:
            widgets::MessageBar::showError(self, s.wsSaveWillFinishLater());
            break;
        // The user stopped the save, so there is nothing to tell.
        case O::cancelled:
            break;
        }
    }(self, std::move(options));
}

} // namespace screens
