/*
 * Offers ready lines under a search entry and appends the chosen or typed one to a visit block. A
 * text change runs refresh, which works out the choices, fills the list and places the drop-down.
 * Keys reach the event filter before the entry, so the arrows can move a mark in the list while
 * typing goes on. A marked or tapped row goes through pick and a plain Enter goes straight in, and
 * both end in commit. Rows of the list match m_choices by index, and the popup, list and model
 * stay null until refresh first has something to show.
 */
#include "widgets/visit_editor/suggest_field.h"

#include "controllers/visit_editor_controller.h"
#include "data/medicine_library.h"
#include "l10n/app_strings.h"
#include "services/visits/dictionary_service.h"
#include "widgets/icon_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPalette>
#include <QSet>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

namespace widgets {

// The block is read here for its paper, so it must not be null. Afterwards it and the controller
// are held by guarded pointers, which refresh and commit check since either may be gone by then.
// Without a dictionary the shared instance serves.
SuggestField::SuggestField(controllers::VisitEditorController* controller, controllers::VisitBlock* block,
    const l10n::AppStrings& strings, services::DictionaryService* dictionary, QWidget* parent)
    : QFrame(parent)
    , m_controller(controller)
    , m_block(block)
    , m_dictionary(dictionary ? dictionary : &services::DictionaryService::instance())
{
    setObjectName(QStringLiteral("suggestField"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("suggestEntry"));
    const bool medicine = block->paper.itemType == models::VisitItemType::medicine;
    m_entry->setPlaceholderText(medicine ? strings.searchMedicine() : strings.search());
    m_entry->addAction(IconProvider::icon(QStringLiteral("search"), QColor(), 18), QLineEdit::LeadingPosition);
    row->addWidget(m_entry);

    connect(m_entry, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_entry, &QLineEdit::returnPressed, this, [this] { commit(m_entry->text(), true); });
    // A field without the focus has no drop-down to bring up to date; it reads the dictionary
    // afresh on its next focus.
    connect(m_dictionary, &services::DictionaryService::changed, this, [this] {
        if (m_entry->hasFocus())
            refresh();
    });
    m_entry->installEventFilter(this);
}

SuggestField::~SuggestField() = default;

QWidget* SuggestField::popup() const
{
    return m_popup;
}

void SuggestField::makePopup()
{
    if (m_popup)
        return;
    // A window of its own that never takes the focus, so typing stays in the entry. Made when first needed:
    // a note of forty papers would otherwise open forty windows.
    m_popup = new QFrame(this, Qt::ToolTip | Qt::FramelessWindowHint);
    m_popup->setObjectName(QStringLiteral("suggestPopup"));
    m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
    m_popup->setFrameShape(QFrame::StyledPanel);
    auto* popupColumn = new QVBoxLayout(m_popup);
    popupColumn->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(m_popup);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The popup never becomes the active window; the marked row must still read as marked.
    QPalette marks = m_list->palette();
    for (const QPalette::ColorRole role : { QPalette::Highlight, QPalette::HighlightedText })
        marks.setColor(QPalette::Inactive, role, marks.color(QPalette::Active, role));
    m_list->setPalette(marks);
    m_list->setUniformItemSizes(false);
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideRight);
    m_model = new QStandardItemModel(m_popup);
    m_list->setModel(m_model);
    popupColumn->addWidget(m_list);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) { pick(index.row()); });
}

// The guard comes first because highlight uses the list, which exists only once the popup does.
void SuggestField::hidePopup()
{
    if (!m_popup)
        return;
    highlight(-1);
    m_popup->hide();
}

// Texts are compared in lower case, and learned lines go first, so a medicine line equal to a
// learned one is dropped and the count is kept. For "am", with learned "Amoxil" and "Co-amoxiclav"
// returned and medicines "amoxil", "Ampicillin" and "Co-amilofruse", the result is Amoxil,
// Ampicillin, Co-amoxiclav, Co-amilofruse.
QList<SuggestChoice> SuggestField::choicesFor(const services::DictionaryService& dictionary,
    const QStringList& medicines, const models::PaperType& paper, const QString& query)
{
    const QString trimmed = query.trimmed();
    QSet<QString> seen;
    QList<SuggestChoice> out;
    // With nothing typed only the dictionary's top lines for this paper are offered, even on a
    // medicine paper.
    if (trimmed.isEmpty()) {
        for (const models::DictionaryEntry& e : dictionary.topFor(paper.id, kLimit)) {
            const QString key = e.text.toLower();
            if (seen.contains(key))
                continue;
            seen.insert(key);
            out << SuggestChoice { e.text, e.uses };
        }
        return out;
    }
    const QString q = trimmed.toLower();
    QList<SuggestChoice> a, b, c, d;
    for (const models::DictionaryEntry& e : dictionary.suggest(paper.id, trimmed, kLimit)) {
        const QString key = e.text.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        (key.startsWith(q) ? a : c) << SuggestChoice { e.text, e.uses };
    }
    if (paper.itemType == models::VisitItemType::medicine) {
        for (const QString& line : medicines) {
            const QString key = line.toLower();
            if (seen.contains(key))
                continue;
            if (key.startsWith(q))
                b << SuggestChoice { line, std::nullopt };
            else if (key.contains(q))
                d << SuggestChoice { line, std::nullopt };
            // Ten prefix matches already fill everything after the learned prefix lines, so later
            // medicines could not make the final cut.
            if (b.size() >= kLimit)
                break;
        }
    }
    out = a + b + c + d;
    return out.mid(0, kLimit);
}

void SuggestField::refresh()
{
    if (!m_block)
        return;
    m_choices = choicesFor(*m_dictionary, data::MedicineLibrary::instance().options(), m_block->paper, m_entry->text());
    // The focus is checked too, since text can change or a delayed refresh can run while the entry
    // is not in use.
    if (m_choices.isEmpty() || !m_entry->hasFocus()) {
        hidePopup();
        return;
    }
    makePopup();
    // Clearing resets the view and so drops the mark: after more typing, Enter takes the typed
    // text until an arrow marks a row again.
    m_model->clear();
    const QIcon star = IconProvider::icon(QStringLiteral("star"), QColor(0x19, 0x76, 0xD2), 18);
    const QIcon pill = IconProvider::icon(QStringLiteral("medication"), QColor(0x9E, 0x9E, 0x9E), 18);
    for (const SuggestChoice& choice : m_choices) {
        QString shown = choice.text;
        // The count is only for show, as in "text   3×"; pick reads the bare text from m_choices
        // instead.
        if (choice.uses)
            shown += QStringLiteral("   ") + QString::number(*choice.uses) + QStringLiteral("×");
        auto* item = new QStandardItem(choice.uses ? star : pill, shown);
        item->setEditable(false);
        item->setToolTip(choice.text);
        m_model->appendRow(item);
    }
    placePopup();
    m_popup->show();
}

// Needs the filled model, as the first row's height stands for all rows. Three rows of 24 give 76
// high, while ten of 30 give 304 and are cut to 280. An entry 600 wide gets a popup of 460,
// shifted by 140 in a right-to-left layout so that the right edges meet.
void SuggestField::placePopup()
{
    const int rows = int(m_choices.size());
    const int rowHeight = std::max(24, m_list->sizeHintForRow(0));
    const int height = std::min(kPopupHeight, rows * rowHeight + 4);
    const int width = std::min(kPopupWidth, std::max(m_entry->width(), 240));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QPoint below = m_entry->mapToGlobal(QPoint(rtl ? m_entry->width() - width : 0, m_entry->height()));
    m_popup->setGeometry(below.x(), below.y(), width, height);
}

int SuggestField::highlightedRow() const
{
    if (!m_popup || !m_popup->isVisible() || !m_list->currentIndex().isValid())
        return -1;
    return m_list->currentIndex().row();
}

void SuggestField::highlight(int row)
{
    if (row < 0) {
        m_list->setCurrentIndex({});
        m_list->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row, 0);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

// Down and Up walk the drop-down (Up past the first row returns to what was typed), Enter takes the marked
// line whole, as a tap does, and Escape closes the drop-down without leaving the entry.
bool SuggestField::handleKey(int key)
{
    const bool open = m_popup && m_popup->isVisible() && !m_choices.isEmpty();
    switch (key) {
    case Qt::Key_Down:
        // This first Down only opens the list; the next one goes from -1 to row 0. On the last row
        // the mark stays put.
        if (!open) {
            refresh();
            return true;
        }
        highlight(std::min(int(m_choices.size()) - 1, highlightedRow() + 1));
        return true;
    case Qt::Key_Up:
        // From row 0 this gives -1, which clears the mark.
        if (open)
            highlight(highlightedRow() - 1);
        return open;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        if (open)
            highlight(key == Qt::Key_PageDown ? int(m_choices.size()) - 1 : 0);
        return open;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (highlightedRow() < 0)
            return false; // the entry's own Enter commits what was typed
        // Returning true keeps the key from the entry, so returnPressed does not commit the typed
        // text as well.
        pick(highlightedRow());
        return true;
    case Qt::Key_Escape:
        if (!open)
            return false;
        hidePopup();
        return true;
    default:
        return false;
    }
}

void SuggestField::pick(int row)
{
    // Also covers a row that no longer exists after the choices have changed.
    if (row < 0 || row >= m_choices.size())
        return;
    commit(m_choices.at(row).text, false);
}

void SuggestField::commit(const QString& line, bool learn)
{
    const QString trimmed = line.trimmed();
    // Blank input is ignored and leaves the entry as it is.
    if (trimmed.isEmpty() || !m_controller || !m_block)
        return;
    m_controller->appendLine(m_block, trimmed);
    if (learn)
        m_dictionary->learnLine(m_block->paper.id, trimmed); // not waited for
    hidePopup();
    // Emptied after this event is done, so the entry's own Enter handling finishes first.
    QPointer<QLineEdit> entry(m_entry);
    // If the entry held text, clearing it fires textChanged, so refresh runs again with an empty
    // query.
    QTimer::singleShot(0, this, [entry] {
        if (entry)
            entry->clear();
    });
}

bool SuggestField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_entry) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Keypad Enter carries the keypad modifier and must still work; combinations with
            // Ctrl, Alt or Meta stay with the entry.
            if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
                return QFrame::eventFilter(watched, event);
            if (handleKey(key->key()))
                return true;
        } else if (event->type() == QEvent::ShortcutOverride) {
            // Escape and Enter belong to the open drop-down before a dialog's own buttons see them.
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool open = m_popup && m_popup->isVisible();
            // Accepting makes Qt deliver the key as an ordinary press, which then reaches
            // handleKey. With no row marked only Escape is claimed, so Enter keeps its usual way.
            if (open && (key->key() == Qt::Key_Escape || highlightedRow() >= 0)) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, this, [this] { refresh(); });
        else if (event->type() == QEvent::FocusOut) {
            // Later, so that a tap on a row that took the focus away still lands.
            QTimer::singleShot(200, this, [this] {
                // The focus may have come back within the 200 ms, and then the drop-down stays.
                if (!m_entry->hasFocus())
                    hidePopup();
            });
        } else if (event->type() == QEvent::Hide)
            hidePopup();
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace widgets
