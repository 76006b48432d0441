/*
 * Builds a window for looking through and correcting the learned lines of one paper at a time, and
 * joins its buttons to the dictionary and paper services. The services hold the data: an action
 * passes its change to one of them, and their changed signals bring control back to rebuild(),
 * which works out the picker, the buttons and the rows afresh. The chosen paper id and the filter
 * text are the state kept here between rebuilds. Dialogs and awaited service calls can outlast the
 * screen, so the code that follows them looks at a QPointer to the screen before touching it
 * again.
 */
#include "screens/visits/dictionary_screen.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "l10n/locale_provider.h"
#include "screens/settings/settings_links.h"
#include "screens/visits/dictionary_lines_view.h"
#include "services/failure_text.h"
#include "services/visits/dictionary_service.h"
#include "services/visits/paper_service.h"
#include "theme/app_theme.h"
#include "utils/text_direction.h"
#include "widgets/back_bar.h"
#include "widgets/confirm_dialog.h"
#include "widgets/icon_provider.h"
#include "widgets/icon_tool_button.h"
#include "widgets/message_bar.h"
#include "widgets/owned_dialog.h"
#include "widgets/visit_editor/paper_labels.h"
#include "widgets/workspace/new_window_dialog.h"

#include <QComboBox>
#include <QDate>
#include <QDebug>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace screens {

namespace dictionary_screen_detail {

// Compares ids alone, so a paper marked custom that carries a built-in id counts as built in.
// rebuild() relies on this to choose between offering a reset and offering removal.
bool isBuiltIn(const QString& id)
{
    // Held in a local so that both iterators below belong to the same list.
    const QList<models::PaperType> builtIn = models::builtInPapers();
    return std::any_of(builtIn.cbegin(), builtIn.cend(), [&id](const models::PaperType& p) { return p.id == id; });
}

// A multi-line edit of one line: the new text, untrimmed, or nothing when cancelled.
std::optional<QString> askLineText(QWidget* parent, const l10n::AppStrings& s, const QString& text)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("dictionaryEditDialog"));
    dialog->setWindowTitle(s.edit());
    auto* title = new QLabel(s.edit(), dialog);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* field = new QPlainTextEdit(text, dialog);
    field->setObjectName(QStringLiteral("dictionaryEditField"));
    auto* cancel = new QPushButton(s.cancel(), dialog);
    cancel->setProperty("variant", QStringLiteral("text"));
    auto* save = new QPushButton(s.save(), dialog);
    save->setObjectName(QStringLiteral("dictionaryEditSave"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->addWidget(title);
    column->addWidget(field, 1);
    column->addLayout(buttons);
    dialog->setMinimumWidth(420);
    field->setFocus();
    // Save ends the dialog with Accepted; cancel or Escape ends it with Rejected and yields
    // nullopt. An emptied field still gives an optional that holds an empty string, so the caller
    // can tell it from a cancel.
    return widgets::execOwnedDialog(dialog, [field](QDialog* d) -> std::optional<QString> {
        if (d->result() != QDialog::Accepted)
            return std::nullopt;
        return field->toPlainText();
    });
}

// The values double as dialog result codes, so their order matters: none is 0, the same as
// QDialog::Rejected, while merge is 1 and replace is 2. Putting another value first would make a
// cancelled dialog read as a choice.
enum class RestoreChoice { none, merge, replace };

// Each of the two restore buttons closes the dialog with its own choice as the result code, and
// that number is turned back into a RestoreChoice at the end. Cancelling leaves the code at 0.
RestoreChoice askRestoreChoice(QWidget* parent, const l10n::AppStrings& s)
{
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("dictionaryRestoreDialog"));
    dialog->setWindowTitle(s.dictionaryRestore());
    auto* title = new QLabel(s.dictionaryRestore(), dialog);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* body = new QLabel(s.dictionarySubtitle(), dialog);
    body->setWordWrap(true);
    auto* cancel = new QPushButton(s.cancel(), dialog);
    cancel->setProperty("variant", QStringLiteral("text"));
    auto* merge = new QPushButton(s.dictionaryRestoreAdd(), dialog);
    merge->setObjectName(QStringLiteral("dictionaryRestoreAdd"));
    auto* replace = new QPushButton(s.dictionaryRestoreReplace(), dialog);
    replace->setObjectName(QStringLiteral("dictionaryRestoreReplace"));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(merge, &QPushButton::clicked, dialog, [dialog] { dialog->done(int(RestoreChoice::merge)); });
    QObject::connect(replace, &QPushButton::clicked, dialog, [dialog] { dialog->done(int(RestoreChoice::replace)); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(merge);
    buttons->addWidget(replace);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    column->addWidget(title);
    column->addWidget(body);
    column->addLayout(buttons);
    const std::optional<int> answer
        = widgets::execOwnedDialog(dialog, [](QDialog* d) -> std::optional<int> { return d->result(); });
    // After this check just 1 or 2 can remain, the codes the two buttons pass to done(), so the
    // cast below lands on a named choice.
    if (!answer || *answer == QDialog::Rejected)
        return RestoreChoice::none;
    return RestoreChoice(*answer);
}

} // namespace dictionary_screen_detail

// Strings and both services are kept as references and must outlive the screen; the user and the
// pickers are its own copies. The widgets are created first and the services connected last,
// because rebuild() touches nearly all the widgets made here.
DictionaryScreen::DictionaryScreen(models::AppUser user, const l10n::AppStrings& strings,
    services::PaperService& papers, services::DictionaryService& dictionary, widgets::JsonFilePickers pickers,
    QWidget* parent)
    : QWidget(parent)
    , m_user(std::move(user))
    , m_strings(strings)
    , m_papers(papers)
    , m_dictionary(dictionary)
    , m_pickers(std::move(pickers))
{
    using widgets::iconToolButton;
    const l10n::AppStrings& s = m_strings;
    setObjectName(QStringLiteral("dictionaryScreen"));
    // Child widgets inherit this direction, so the rows of buttons mirror themselves in a
    // right-to-left language.
    setLayoutDirection(s.direction());
    setAutoFillBackground(true);

    auto* back = new widgets::BackBar(s.close(), s.direction(), this);
    connect(back, &widgets::BackBar::back, this, &DictionaryScreen::closeRequested);
    auto* title = new QLabel(s.dictionaryTitle(), this);
    title->setProperty("textStyle", QStringLiteral("headline"));
    m_backup = iconToolButton(
        this, QStringLiteral("dictionaryBackup"), QStringLiteral("save_alt"), s.dictionaryBackup(), AppColors::primary);
    m_restore = iconToolButton(this, QStringLiteral("dictionaryRestore"), QStringLiteral("restore"),
        s.dictionaryRestore(), AppColors::primary);
    m_clear = iconToolButton(this, QStringLiteral("dictionaryClearAll"), QStringLiteral("delete_sweep"),
        s.dictionaryClearAll(), AppColors::primary);
    connect(m_backup, &QToolButton::clicked, this, &DictionaryScreen::backup);
    connect(m_restore, &QToolButton::clicked, this, &DictionaryScreen::restore);
    connect(m_clear, &QToolButton::clicked, this, &DictionaryScreen::clearAll);
    auto* bar = new QHBoxLayout;
    bar->addWidget(back);
    bar->addWidget(title, 1);
    bar->addWidget(m_backup);
    bar->addWidget(m_restore);
    bar->addWidget(m_clear);

    // Lines from before each person had their own: shown to nobody, only offered to be taken.
    m_shared = new QFrame(this);
    // Whether this card shows is settled in rebuild(), by whether the dictionary service reports a
    // shared file.
    m_shared->setObjectName(QStringLiteral("dictionaryShared"));
    m_shared->setProperty("card", true);
    auto* sharedText = new QLabel(s.dictionarySharedWaiting(), m_shared);
    sharedText->setWordWrap(true);
    m_takeShared = new QPushButton(s.dictionarySharedTake(), m_shared);
    m_takeShared->setObjectName(QStringLiteral("dictionaryTakeShared"));
    connect(m_takeShared, &QPushButton::clicked, this, &DictionaryScreen::takeShared);
    auto* sharedRow = new QHBoxLayout(m_shared);
    sharedRow->setContentsMargins(12, 8, 12, 8);
    sharedRow->addWidget(sharedText, 1);
    sharedRow->addWidget(m_takeShared, 0, Qt::AlignVCenter);

    m_body = new QWidget(this);
    m_picker = new QComboBox(m_body);
    m_picker->setObjectName(QStringLiteral("dictionaryPicker"));
    m_picker->setToolTip(s.wsWindow());
    m_picker->setAccessibleName(s.wsWindow());
    // Bases the width hint on 12 characters instead of the longest entry, so a long paper name
    // cannot force the whole screen wider.
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(12);
    // activated fires when the user picks an entry, not when code changes the index, so refilling
    // the picker in rebuild() does not come back here as a choice. The m_rebuilding test holds
    // that rule as well, should the connected signal ever be changed.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (!m_rebuilding && index >= 0)
            selectPaper(m_picker->itemData(index).toString());
    });
    m_rename = iconToolButton(m_body, QStringLiteral("dictionaryRename"), QStringLiteral("drive_file_rename_outline"),
        s.wsRenameWindow(), AppColors::primary);
    m_reset = iconToolButton(m_body, QStringLiteral("dictionaryReset"), QStringLiteral("settings_backup_restore"),
        s.resetToDefault(), AppColors::primary);
    m_remove = iconToolButton(m_body, QStringLiteral("dictionaryRemove"), QStringLiteral("delete_outline"),
        s.wsDeleteWindow(), theme::AppTheme::errorColor());
    connect(m_rename, &QToolButton::clicked, this, &DictionaryScreen::renamePaper);
    connect(m_reset, &QToolButton::clicked, this, &DictionaryScreen::resetPaper);
    connect(m_remove, &QToolButton::clicked, this, &DictionaryScreen::removePaper);
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(m_picker, 1);
    pickerRow->addWidget(m_rename);
    pickerRow->addWidget(m_reset);
    pickerRow->addWidget(m_remove);

    auto* subtitle = new QLabel(s.dictionarySubtitle(), m_body);
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("font-size: 13px;"));
    m_path = new QLabel(m_body);
    m_path->setObjectName(QStringLiteral("dictionaryPath"));
    m_path->setWordWrap(true);
    m_path->setStyleSheet(QStringLiteral("font-size: 11px;"));
    m_path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden unless the service names a file. The path is read once, here; rebuild() does
    // not refresh it.
    m_path->hide();
    if (const std::optional<QString> path = m_dictionary.filePath()) {
        m_path->setText(s.dictionaryStoredAt() + QLatin1Char(' ') + utils::isolatedLtr(*path));
        m_path->show();
    }
    m_search = new QLineEdit(m_body);
    m_search->setObjectName(QStringLiteral("dictionarySearch"));
    m_search->setPlaceholderText(s.search());
    m_search->addAction(
        widgets::IconProvider::icon(QStringLiteral("search"), AppColors::primary, 20), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &DictionaryScreen::setFilter);

    m_lines = new DictionaryLinesModel(s, this);
    // The row reported by the delegate counts within the filtered and sorted rows of m_lines, not
    // within the service's own list. editLine() and deleteLine() therefore look the entry up in
    // the model.
    auto* delegate = new DictionaryLineDelegate(s, this);
    connect(delegate, &DictionaryLineDelegate::actionTriggered, this,
        [this](int row, DictionaryLineDelegate::Action action) {
            if (action == DictionaryLineDelegate::Action::Edit)
                editLine(row);
            else
                deleteLine(row);
        });
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("dictionaryLines"));
    m_list->setModel(m_lines);
    m_list->setItemDelegate(delegate);
    // Lets the view measure one row and use that size for the rest, which keeps long lists quick.
    // It holds only while the delegate gives rows the same height.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Without tracking, the view receives mouse moves only while a button is held down.
    m_list->setMouseTracking(true);
    m_empty = new QLabel(s.dictionaryEmpty(), m_body);
    m_empty->setObjectName(QStringLiteral("dictionaryEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // Shows either the list or the empty label in the same place; rebuild() picks which. It gets
    // its parent when it is added to the body column below.
    m_listStack = new QStackedLayout;
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_empty);

    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(16, 8, 16, 16);
    bodyColumn->setSpacing(8);
    bodyColumn->addLayout(pickerRow);
    bodyColumn->addWidget(subtitle);
    bodyColumn->addWidget(m_path);
    bodyColumn->addWidget(m_search);
    bodyColumn->addLayout(m_listStack, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 0);
    column->addLayout(bar);
    column->addWidget(m_shared);
    column->addWidget(m_body, 1);
    // Takes up the free height when m_body is hidden, keeping the bar at the top. While the body
    // is visible its stretch of 1 wins over this 0.
    column->addStretch(0);

    // Connected before load() is called below, so that a change signalled during loading already
    // reaches rebuild(). The direct rebuild() fills the screen from whatever the services hold at
    // this moment, without waiting for a signal.
    connect(&m_dictionary, &services::DictionaryService::changed, this, &DictionaryScreen::rebuild);
    connect(&m_papers, &services::PaperService::changed, this, &DictionaryScreen::rebuild);
    rebuild();
    m_dictionary.load();
    m_papers.load();
}

// Worked out anew on each call, so the result follows the services as they are now. The order
// matters to selectedPaper(), which falls back to the first entry.
QList<models::PaperType> DictionaryScreen::papers() const
{
    QList<models::PaperType> list;
    QSet<QString> ids;
    for (const models::PaperType& p : m_papers.all()) {
        // A form paper is left out only when it really has a form attached; one without it stays
        // in the list like a text paper.
        if (p.content == models::PaperContent::handwriting || (p.content == models::PaperContent::form && p.form))
            continue;
        list << p;
        ids.insert(p.id);
    }
    // Sorted so that these papers keep the same places from one rebuild to the next, whatever
    // order the service returns.
    QStringList known = m_dictionary.paperIds();
    known.sort();
    for (const QString& id : known) {
        if (ids.contains(id))
            continue;
        // Only an id is known here, so it serves as the name too. Marking the paper custom makes
        // rebuild() offer doctors its removal, or a reset if the id is a built-in one.
        models::PaperType orphan;
        orphan.id = id;
        orphan.name = id;
        orphan.itemType = models::VisitItemType::other;
        orphan.content = models::PaperContent::text;
        orphan.custom = true;
        list << orphan;
        // Also keeps an id that came twice from the service from being listed twice.
        ids.insert(id);
    }
    return list;
}

// Looks the stored id up in the current list each time instead of keeping a paper, so name changes
// are picked up. If the id is unset or no longer listed, the first paper is returned, while
// m_selectedId keeps its value and takes effect again if that paper comes back. Nothing is
// returned only when there are no papers.
std::optional<models::PaperType> DictionaryScreen::selectedPaper() const
{
    const QList<models::PaperType> list = papers();
    if (list.isEmpty())
        return std::nullopt;
    if (m_selectedId) {
        for (const models::PaperType& p : list) {
            if (p.id == *m_selectedId)
                return p;
        }
    }
    return list.first();
}

// The id is not checked here; an unknown one makes selectedPaper() fall back to the first paper.
void DictionaryScreen::selectPaper(const QString& paperId)
{
    m_selectedId = paperId;
    rebuild();
}

// Trimmed and lowercased once, then compared with each line's lowercased text. Typing "  Asp "
// stores "asp", which finds "Take ASPIRIN". Typing only spaces stores an empty filter, which shows
// every line.
void DictionaryScreen::setFilter(const QString& text)
{
    m_filter = text.trimmed().toLower();
    rebuild();
}

// Derives the visible state from the services, the chosen id and the filter, so it can be called
// at any time and repeatedly. It changes no service data.
void DictionaryScreen::rebuild()
{
    const QList<models::PaperType> list = papers();
    m_body->setVisible(!list.isEmpty());
    m_shared->setVisible(m_dictionary.sharedFilePath().has_value());
    const std::optional<models::PaperType> selected = selectedPaper();

    // clear() and addItem() move the picker's current index, so the flag marks these moves as not
    // being the user's choice until the selection has been put back.
    m_rebuilding = true;
    m_picker->clear();
    for (const models::PaperType& p : list) {
        // The number counts the paper's lines before filtering: a paper with 12 lines shows 12
        // even when the search leaves 3 of them in the list.
        const QString label = widgets::paperLabel(m_strings, p) + QStringLiteral("  \u00B7  ")
            + QString::number(m_dictionary.entriesFor(p.id).size());
        m_picker->addItem(label, p.id);
    }
    // Found by id, because the visible label includes a count and two papers may share a name.
    if (selected)
        m_picker->setCurrentIndex(m_picker->findData(selected->id));
    m_rebuilding = false;

    // Only doctors and administrators change the clinic's papers; the paper service holds the same rule.
    const bool mayChangePapers = m_user.isDoctor();
    // Together these decide the buttons for a doctor. A custom paper with a built-in id can be
    // reset, a custom paper with any other id can be removed, and a paper that is not custom
    // offers neither. So reset and remove never show at the same time, while rename is there for
    // any selected paper.
    const bool custom = selected && selected->custom;
    const bool builtIn = selected && dictionary_screen_detail::isBuiltIn(selected->id);
    m_rename->setVisible(mayChangePapers && selected);
    m_reset->setVisible(mayChangePapers && custom && builtIn);
    m_remove->setVisible(mayChangePapers && custom && !builtIn);

    QList<models::DictionaryEntry> shown;
    if (selected) {
        for (const models::DictionaryEntry& e : m_dictionary.entriesFor(selected->id)) {
            if (m_filter.isEmpty() || e.text.toLower().contains(m_filter))
                shown << e;
        }
    }
    // Most used first; the stable sort keeps the service's order among equals. Lines a, b and c
    // with 5, 2 and 5 uses come out as a, c, b.
    std::stable_sort(shown.begin(), shown.end(),
        [](const models::DictionaryEntry& a, const models::DictionaryEntry& b) { return a.uses > b.uses; });
    m_lines->setEntries(shown);
    // The cast gives both branches a common pointer type, since QLabel* and QListView* do not
    // convert to each other. The label appears for a paper without lines and equally for a search
    // without matches.
    m_listStack->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget*>(m_empty) : m_list);
}

// A row outside the current model is ignored, as is a call when there is no paper.
void DictionaryScreen::editLine(int row)
{
    const std::optional<models::PaperType> paper = selectedPaper();
    if (!paper || row < 0 || row >= m_lines->rowCount())
        return;
    // Copied, together with the paper, before the dialog opens. A rebuild while it is open can
    // refill the model, and the same row number could then mean a different line.
    const models::DictionaryEntry entry = m_lines->entryAt(row);
    QPointer<DictionaryScreen> self(this);
    const std::optional<QString> text = dictionary_screen_detail::askLineText(this, m_strings, entry.text);
    if (!self || !text)
        return;
    // The text goes on exactly as typed, even when empty; what becomes of it is left to the
    // service.
    m_dictionary.edit(paper->id, entry, *text);
}

// Removes at once, without asking. entryAt() returns a copy, so the entry passed on stays intact
// even if the removal sets off a rebuild that refills the model.
void DictionaryScreen::deleteLine(int row)
{
    const std::optional<models::PaperType> paper = selectedPaper();
    if (!paper || row < 0 || row >= m_lines->rowCount())
        return;
    m_dictionary.remove(paper->id, m_lines->entryAt(row));
}

// Shared by rename, reset and remove: awaits the change and turns an exception into one error
// message. The function is taken by value so that it lives in the coroutine's frame until the
// change ends. Callers drop the returned task, which does not stop the work, so failures must be
// handled in here.
QCoro::Task<void> DictionaryScreen::runPaperChange(std::function<QCoro::Task<void>()> change)
{
    QPointer<DictionaryScreen> self(this);
    QString failure;
    try {
        co_await change();
    } catch (const cloud::CloudError& e) {
        // The active exception can be fetched only inside the handler; after it,
        // current_exception() would be null. Cloud errors get a message drawn from the failure
        // itself, other exceptions a general one.
        failure = services::failureMessage(std::current_exception(), m_strings);
        qDebug().noquote() << "[Dictionary] paper change failed: " + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        failure = m_strings.somethingWentWrong();
        qDebug().noquote() << "[Dictionary] paper change failed: " + QString::fromUtf8(e.what());
    }
    // The screen may have been closed during the wait. Success leaves the text empty and shows no
    // message.
    if (self && !failure.isEmpty())
        widgets::MessageBar::showError(self, failure);
}

void DictionaryScreen::renamePaper()
{
    const std::optional<models::PaperType> paper = selectedPaper();
    if (!paper)
        return;
    QPointer<DictionaryScreen> self(this);
    // A paper without a name of its own starts the dialog with the label the picker shows for it,
    // so the field does not open blank.
    const QString initial = paper->name.isEmpty() ? widgets::paperLabel(m_strings, *paper) : paper->name;
    const std::optional<QString> name
        = widgets::showNewWindowDialog(this, m_strings, initial, std::nullopt, m_strings.wsRenameWindow());
    if (!self || !name)
        return;
    // The change captures the service pointer and copies of the paper and name, not the screen, so
    // it does not depend on the screen while it runs.
    services::PaperService* papers = &m_papers;
    const models::PaperType target = *paper;
    const QString newName = *name;
    runPaperChange([papers, target, newName] { return papers->rename(target, newName); });
}

// Runs without a confirmation and goes through runPaperChange() like a rename.
void DictionaryScreen::resetPaper()
{
    const std::optional<models::PaperType> paper = selectedPaper();
    if (!paper)
        return;
    services::PaperService* papers = &m_papers;
    const models::PaperType target = *paper;
    runPaperChange([papers, target] { return papers->resetName(target); });
}

void DictionaryScreen::removePaper()
{
    const std::optional<models::PaperType> paper = selectedPaper();
    if (!paper)
        return;
    QPointer<DictionaryScreen> self(this);
    const bool yes = widgets::ConfirmDialog::ask(this, m_strings.wsDeleteWindow(), m_strings.wsDeleteWindowBody(),
        m_strings.cancel(), m_strings.delete_(), m_strings.direction(), widgets::ConfirmDialog::Style::Destructive);
    if (!self || !yes)
        return;
    services::PaperService* papers = &m_papers;
    const models::PaperType target = *paper;
    // Forgotten before the removal starts, so a rebuild it triggers no longer looks for this
    // paper. The change may still be pending when rebuild() is called below, so the view moves to
    // the first listed paper right away and stays there if the removal fails.
    m_selectedId.reset();
    runPaperChange([papers, target] { return papers->remove(target); });
    rebuild();
}

// Neither the selected paper nor the search narrows this down: no paper id and no filter is passed
// on.
void DictionaryScreen::clearAll()
{
    QPointer<DictionaryScreen> self(this);
    const bool yes
        = widgets::ConfirmDialog::ask(this, m_strings.dictionaryClearAll(), m_strings.dictionaryClearConfirm(),
            m_strings.cancel(), m_strings.delete_(), m_strings.direction(), widgets::ConfirmDialog::Style::Destructive);
    if (!self || !yes)
        return;
    m_dictionary.clear();
}

void DictionaryScreen::backup()
{
    // Year, month, day order makes the backups sort by age when listed by name. Two backups on the
    // same day get the same name.
    const QString name = QStringLiteral("orvane-dictionary-")
        + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".json");
    // Taken before the folder picker opens, so the file holds the lines as they were when the
    // button was pressed.
    const QByteArray text = m_dictionary.toBackup().toUtf8();
    QPointer<DictionaryScreen> self(this);
    // A missing picker and a cancelled one both give an empty optional. Unlike in restore(), that
    // does not end the action here: the empty value is handed to saveIntoFolder(), and the path it
    // returns is shown to the user.
    const std::optional<QString> folder = m_pickers.folder ? m_pickers.folder(this) : std::nullopt;
    if (!self)
        return;
    try {
        const QString path = widgets::saveIntoFolder(folder, name, text);
        widgets::MessageBar::showInfo(this, m_strings.backupSavedTo() + QLatin1Char(' ') + path);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[Dictionary] backup failed: " + QString::fromUtf8(e.what());
        widgets::MessageBar::showError(this, m_strings.somethingWentWrong());
    }
}

// Runs in three steps: choose a file, read it, then ask whether to add or replace. Reading comes
// before the question, so a file that cannot be read is reported without asking for a decision
// first.
void DictionaryScreen::restore()
{
    QPointer<DictionaryScreen> self(this);
    const std::optional<QString> file = m_pickers.jsonFile ? m_pickers.jsonFile(this) : std::nullopt;
    if (!self || !file)
        return;
    QString text;
    try {
        // The limit passed along is 32 * 1024 * 1024, or 33,554,432 bytes. A failed read arrives
        // as an exception and is reported as a bad file.
        text = widgets::readUtf8File(*file, kMaxBackupBytes);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[Dictionary] restore read failed: " + QString::fromUtf8(e.what());
        widgets::MessageBar::showError(this, m_strings.dictionaryBadFile());
        return;
    }
    const dictionary_screen_detail::RestoreChoice choice = dictionary_screen_detail::askRestoreChoice(this, m_strings);
    // Checked a second time, since the screen could also have been closed during this dialog.
    if (!self || choice == dictionary_screen_detail::RestoreChoice::none)
        return;
    runRestore(text, choice == dictionary_screen_detail::RestoreChoice::replace);
}

// Takes the text by value, so it stays alive in the coroutine's frame after restore() has
// returned. The count stays unset if the service throws, and that is what marks a failure further
// down.
QCoro::Task<void> DictionaryScreen::runRestore(QString text, bool replace)
{
    QPointer<DictionaryScreen> self(this);
    services::DictionaryService* dictionary = &m_dictionary;
    std::optional<int> read;
    try {
        read = co_await dictionary->restore(text, replace);
    } catch (const std::exception& e) {
        // A backup with a wrongly typed entry is no backup: nothing of it is taken.
        qDebug().noquote() << "[Dictionary] restore failed: " + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Tests whether a count arrived, not how large it is: a restore that read 0 lines still
    // reports success.
    if (!read)
        widgets::MessageBar::showError(self, self->m_strings.dictionaryBadFile());
    else
        widgets::MessageBar::showInfo(self, self->m_strings.dictionaryRestored(*read));
}

// A plain slot around the coroutine, so the button and other callers have no task to deal with.
void DictionaryScreen::takeShared()
{
    runTakeShared();
}

QCoro::Task<void> DictionaryScreen::runTakeShared()
{
    QPointer<DictionaryScreen> self(this);
    services::DictionaryService* dictionary = &m_dictionary;
    // The id is copied into the coroutine's frame, so it remains valid through the wait even if
    // the screen is closed.
    const QString uid = m_user.id;
    const l10n::AppStrings& s = m_strings;
    std::optional<int> taken;
    QString failure;
    try {
        // An empty result is reported as a bad file, while a count of 0 is not treated as a
        // failure.
        taken = co_await dictionary->claimShared(uid);
        if (!taken)
            failure = s.dictionaryBadFile();
    } catch (const cloud::CloudError& e) {
        failure = services::failureMessage(std::current_exception(), s);
        qDebug().noquote() << "[Dictionary] taking the shared lines failed: " + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        failure = s.somethingWentWrong();
        qDebug().noquote() << "[Dictionary] taking the shared lines failed: " + QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // Called after success and failure alike, so the card is shown or hidden by whether a shared
    // file is still reported now.
    self->rebuild();
    if (!failure.isEmpty())
        widgets::MessageBar::showError(self, failure);
    else
        widgets::MessageBar::showInfo(self, s.dictionaryRestored(*taken));
}

// A window of its own over the one that asked, at that window's size; it deletes itself when closed.
void openDictionaryScreen(
    QWidget* over, const models::AppUser& user, const l10n::LocaleProvider& locale, cloud::Database)
{
    // With a window to open over, that window becomes the parent and destroys the screen along
    // with itself; without one, the screen stands alone.
    auto* screen = new DictionaryScreen(user, locale.strings(), services::PaperService::instance(),
        services::DictionaryService::instance(), widgets::JsonFilePickers::system(), over ? over->window() : nullptr);
    // Without this flag a widget with a parent would be drawn inside that parent instead of
    // opening as a separate window.
    screen->setWindowFlag(Qt::Window);
    screen->setAttribute(Qt::WA_DeleteOnClose);
    screen->setWindowTitle(locale.strings().dictionaryTitle());
    // The screen itself only signals that it wants to close. Here that becomes close(), which,
    // through WA_DeleteOnClose, also deletes it.
    QObject::connect(screen, &DictionaryScreen::closeRequested, screen, &QWidget::close);
    if (over)
        screen->resize(over->window()->size());
    screen->show();
}

} // namespace screens
