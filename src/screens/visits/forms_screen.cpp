/*
 * Shows the clinic's forms as a column of cards and lets them be imported from a JSON file, saved
 * back to one, or deleted. The paper service holds the list: its changed signal drives rebuild(),
 * which replaces the whole column, so no action here edits the cards itself. Import first picks,
 * reads and parses a file, then a coroutine awaits the service; delete asks first and then awaits
 * in the same way. Pickers, dialogs and awaits can outlast the screen, so each of these paths
 * holds a QPointer to it and tests that before using members again.
 */
#include "screens/visits/forms_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "screens/settings/settings_links.h"
#include "services/visits/paper_service.h"
#include "theme/app_theme.h"
#include "utils/text_direction.h"
#include "widgets/back_bar.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/icon_tool_button.h"
#include "widgets/message_bar.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

namespace forms_screen_detail {

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// the enum grows. "failed" leaves the switch and shares the general text with any value not
// listed.
QString importFailureText(const l10n::AppStrings& s, services::PaperAddError error)
{
    switch (error) {
    case services::PaperAddError::full:
        return s.formsFull();
    case services::PaperAddError::duplicate:
        return s.formsNameTaken();
    case services::PaperAddError::empty:
        return s.formsBadFile();
    case services::PaperAddError::failed:
        break;
    }
    return s.somethingWentWrong();
}

} // namespace forms_screen_detail

// strings and papers are kept as references and must outlive the screen. The user is a copy, so
// the role that shows or hides the administrator buttons is the one held at construction.
FormsScreen::FormsScreen(models::AppUser user, const l10n::AppStrings& strings, services::PaperService& papers,
    widgets::JsonFilePickers pickers, QWidget* parent)
    : QWidget(parent)
    , m_user(std::move(user))
    , m_strings(strings)
    , m_papers(papers)
    , m_pickers(std::move(pickers))
{
    const l10n::AppStrings& s = m_strings;
    setObjectName(QStringLiteral("formsScreen"));
    setLayoutDirection(s.direction());
    setAutoFillBackground(true);
    const bool admin = m_user.isAdmin();

    auto* back = new widgets::BackBar(s.close(), s.direction(), this);
    // The screen does not close itself: it passes the request on, and whoever opened it decides
    // what closing means.
    connect(back, &widgets::BackBar::back, this, &FormsScreen::closeRequested);
    auto* title = new QLabel(s.formsTitle(), this);
    title->setProperty("textStyle", QStringLiteral("headline"));
    m_importIcon = widgets::iconToolButton(
        this, QStringLiteral("formsImportIcon"), QStringLiteral("upload_file"), s.formsImport(), AppColors::primary);
    m_importIcon->setVisible(admin);
    connect(m_importIcon, &QToolButton::clicked, this, &FormsScreen::importForm);
    auto* bar = new QHBoxLayout;
    bar->addWidget(back);
    bar->addWidget(title, 1);
    bar->addWidget(m_importIcon);

    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it. m_cardColumn likewise gets its owner from addLayout().
    auto* content = new QWidget;
    auto* body = new QLabel(s.formsBody(), content);
    body->setWordWrap(true);
    body->setProperty("textStyle", QStringLiteral("hint"));
    m_empty = new QLabel(s.formsEmpty(), content);
    m_empty->setObjectName(QStringLiteral("formsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setProperty("textStyle", QStringLiteral("hint"));
    m_cardColumn = new QVBoxLayout;
    m_cardColumn->setSpacing(8);
    m_import = new QPushButton(
        widgets::IconProvider::icon(QStringLiteral("upload_file"), AppColors::onPrimary, 20), s.formsImport(), content);
    m_import->setObjectName(QStringLiteral("formsImport"));
    m_import->setVisible(admin);
    connect(m_import, &QPushButton::clicked, this, &FormsScreen::importForm);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(12);
    column->addWidget(body);
    column->addWidget(m_empty);
    column->addLayout(m_cardColumn);
    // The alignment keeps the button at its natural width on the leading side; without it the
    // column would stretch it across the page.
    column->addWidget(m_import, 0, Qt::AlignLeading);
    // Takes the spare height, so that a short list stays at the top instead of spreading out.
    column->addStretch(1);
    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport. The wrapped labels need this, since there is
    // no horizontal bar to reach text that runs past the edge.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(8, 8, 8, 0);
    page->addLayout(bar);
    page->addWidget(scroll, 1);

    // Connected before load(), so that a change signalled during the load is not missed. The
    // direct rebuild() shows what the service already holds, and also settles whether the empty
    // text is visible.
    connect(&m_papers, &services::PaperService::changed, this, &FormsScreen::rebuild);
    rebuild();
    m_papers.load();
}

// The returned frame has no parent yet; the caller must put it in a layout, as rebuild() does, or
// own it.
QWidget* FormsScreen::card(const models::ClinicForm& form)
{
    const l10n::AppStrings& s = m_strings;
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("formCard"));
    frame->setProperty("formId", form.id);
    frame->setFrameShape(QFrame::StyledPanel);
    // The selector names the object because QLabel is itself a QFrame: a plain QFrame rule would
    // draw the border around the labels inside the card too.
    frame->setStyleSheet(
        QStringLiteral("QFrame#formCard { background: white; border: 1px solid %1; border-radius: 12px; }")
            .arg(AppColors::divider.name()));
    auto* icon = new QLabel(frame);
    icon->setPixmap(widgets::IconProvider::icon(QStringLiteral("grid_view"), AppColors::primary, 24).pixmap(24, 24));
    auto* name = new QLabel(form.name, frame);
    name->setObjectName(QStringLiteral("formName"));
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    name->setWordWrap(true);
    // The form's own script decides its direction, whatever the interface language.
    name->setLayoutDirection(utils::isRtlText(form.name) ? Qt::RightToLeft : Qt::LeftToRight);
    // AlignLeading follows the label's own direction set just above, so a right-to-left name
    // starts at the right edge even in a left-to-right interface.
    name->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    auto* sections = new QLabel(s.formsSections(int(form.sections.size())), frame);
    sections->setProperty("textStyle", QStringLiteral("caption"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(name);
    texts->addWidget(sections);
    auto* exportButton = widgets::iconToolButton(
        frame, QStringLiteral("formExport"), QStringLiteral("save_alt"), s.formsExport(), AppColors::primary);
    // The form is captured by value: the list it came from is a local of rebuild() and is gone by
    // the time of a click.
    connect(exportButton, &QToolButton::clicked, this, [this, form] { exportForm(form); });
    auto* deleteButton = widgets::iconToolButton(frame, QStringLiteral("formDelete"), QStringLiteral("delete_outline"),
        s.formsDelete(), theme::AppTheme::errorColor());
    deleteButton->setVisible(m_user.isAdmin());
    connect(deleteButton, &QToolButton::clicked, this, [this, id = form.id] { deleteForm(id); });
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 10, 8, 10);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(exportButton);
    row->addWidget(deleteButton);
    return frame;
}

// Replaces every card. Old cards go through deleteLater() because a change can arrive while a
// click on one of their buttons is still being handled, and deleting the button then would pull it
// from under its own signal. m_cards is emptied at once, so cards() answers only with the new
// ones: going from two forms to three, the column can briefly hold five widgets while m_cards
// holds three.
void FormsScreen::rebuild()
{
    for (QWidget* old : std::as_const(m_cards))
        old->deleteLater();
    m_cards.clear();
    const QList<models::ClinicForm> forms = m_papers.forms();
    for (const models::ClinicForm& form : forms) {
        QWidget* c = card(form);
        m_cardColumn->addWidget(c);
        m_cards << c;
    }
    m_empty->setVisible(forms.isEmpty());
}

void FormsScreen::importForm()
{
    QPointer<FormsScreen> self(this);
    // A picker that is not set counts as one that was cancelled: both give no file and end the
    // import without a message.
    const std::optional<QString> file = m_pickers.jsonFile ? m_pickers.jsonFile(this) : std::nullopt;
    if (!self || !file)
        return;
    QString text;
    try {
        // The limit handed over is 1024 * 1024 = 1,048,576 bytes. Whatever the reader throws as a
        // std::exception is logged in detail but shown only as a bad file.
        text = widgets::readUtf8File(*file, kMaxFormBytes);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[Forms] import read failed: " + QString::fromUtf8(e.what());
        widgets::MessageBar::showError(this, m_strings.formsBadFile());
        return;
    }
    const std::optional<models::ClinicForm> form = models::ClinicForm::fromJson(text);
    if (!form) {
        widgets::MessageBar::showError(this, m_strings.formsBadFile());
        return;
    }
    // The task is not awaited; it runs on by itself. It takes the form by value, so the copy lives
    // in the coroutine and not in this function.
    runImport(*form);
}

// An empty error means the form was added. Exceptions are folded into the same variable as
// "failed", so the outcome is reported in one place after the await.
QCoro::Task<void> FormsScreen::runImport(models::ClinicForm form)
{
    QPointer<FormsScreen> self(this);
    services::PaperService* papers = &m_papers;
    std::optional<services::PaperAddError> error;
    bool refused = false;
    try {
        error = co_await papers->addForm(form);
    } catch (const cloud::CloudError& e) {
        qDebug().noquote() << "[Forms] import failed: " + QString::fromUtf8(e.what());
        refused = e.code() == QLatin1String("permission-denied");
        error = services::PaperAddError::failed;
    } catch (const std::exception& e) {
        qDebug().noquote() << "[Forms] import failed: " + QString::fromUtf8(e.what());
        error = services::PaperAddError::failed;
    }
    // The import itself does not depend on the screen: if the window was closed meanwhile, only
    // the message is dropped.
    if (!self)
        co_return;
    const l10n::AppStrings& s = self->m_strings;
    // "refused" has to be tested before the general text, because a refusal also sets error to
    // failed and would otherwise be shown as an unexplained failure.
    if (!error)
        widgets::MessageBar::showInfo(self, s.formsImported());
    else if (refused)
        widgets::MessageBar::showError(self, s.noPermission());
    else
        widgets::MessageBar::showError(self, forms_screen_detail::importFailureText(s, *error));
}

void FormsScreen::exportForm(const models::ClinicForm& form)
{
    QPointer<FormsScreen> self(this);
    // Unlike a missing file in importForm(), a missing folder does not end the work here: the
    // empty optional goes on to saveIntoFolder(), and the path it returns is what the message
    // shows.
    const std::optional<QString> folder = m_pickers.folder ? m_pickers.folder(this) : std::nullopt;
    if (!self)
        return;
    try {
        // The file is named by the form's id only once it is a valid id: a stored id never reaches a path
        // outside the folder.
        const QString id = models::ClinicForm::fromMap(form.toMap()).value_or(models::ClinicForm()).id;
        // The form is turned into a map and read back, which applies the reader's own checks to
        // the id. A rejected form falls back to a default one; an empty id, or one that differs
        // from the stored id, stops the export. An id "a1" that comes back unchanged gives the
        // file "a1.json".
        if (id.isEmpty() || id != form.id)
            throw std::runtime_error("form id is not a valid file name: " + form.id.toStdString());
        const QString path = widgets::saveIntoFolder(folder, id + QStringLiteral(".json"), form.toJson().toUtf8());
        widgets::MessageBar::showInfo(this, m_strings.backupSavedTo() + QLatin1Char(' ') + path);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[Forms] export failed: " + QString::fromUtf8(e.what());
        widgets::MessageBar::showError(this, m_strings.somethingWentWrong());
    }
}

void FormsScreen::deleteForm(const QString& formId)
{
    QPointer<FormsScreen> self(this);
    // The answer is waited for here, and the screen can be destroyed during that wait, hence the
    // test of self before anything else.
    const bool yes = widgets::ConfirmDialog::ask(this, m_strings.formsDelete(), m_strings.formsDeleteBody(),
        m_strings.cancel(), m_strings.delete_(), m_strings.direction(), widgets::ConfirmDialog::Style::Destructive);
    if (!self || !yes)
        return;
    runDelete(formId);
}

// Success is silent and removes no card here: the card goes when the service signals a change and
// rebuild() runs. The id is taken by value because the caller's reference need not last until the
// await ends.
QCoro::Task<void> FormsScreen::runDelete(QString formId)
{
    QPointer<FormsScreen> self(this);
    services::PaperService* papers = &m_papers;
    try {
        co_await papers->removeForm(formId);
    } catch (const cloud::CloudError& e) {
        // Only a refusal is told: any other failure keeps the card, which says enough.
        qDebug().noquote() << "[Forms] delete failed: " + QString::fromUtf8(e.what());
        // The screen is tested inside the handler, since the await may resume after the window is
        // gone; the log line above needs no screen.
        if (self && e.code() == QLatin1String("permission-denied"))
            widgets::MessageBar::showError(self, self->m_strings.noPermission());
    } catch (const std::exception& e) {
        qDebug().noquote() << "[Forms] delete failed: " + QString::fromUtf8(e.what());
    }
}

// A window of its own over the one that asked, at that window's size; it deletes itself when closed.
void openFormsScreen(QWidget* over, const models::AppUser& user, const l10n::LocaleProvider& locale, cloud::Database)
{
    // The screen keeps a reference to the provider's strings, so the provider must outlive the
    // window.
    auto* screen = new FormsScreen(user, locale.strings(), services::PaperService::instance(),
        widgets::JsonFilePickers::system(), over ? over->window() : nullptr);
    // With a parent, the widget would otherwise be drawn inside that window as a child. The flag
    // makes it a window of its own while the parent still owns it.
    screen->setWindowFlag(Qt::Window);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->setWindowTitle(locale.strings().formsTitle());
    // Closing also deletes, through the attribute set above, so the screen must not be used after
    // closeRequested.
    QObject::connect(screen, &FormsScreen::closeRequested, screen, &QWidget::close);
    if (over)
        screen->resize(over->window()->size());
    screen->show();
}

} // namespace screens
