/*
 * Feeds a list view with dictionary entries and draws each as a fixed-height row with its text, a
 * line on its uses, and edit and delete icons. The model hands out the texts by role; the delegate
 * paints them and maps mouse and tooltip positions back to an action. Painting and hit testing
 * both take their rectangles from actionRect, so what is drawn and what reacts stay aligned in
 * either layout direction. A click on an icon only emits a signal with the row number and leaves
 * the entries unchanged.
 */
#include "screens/visits/dictionary_lines_view.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "widgets/icon_provider.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace screens {

namespace dictionary_lines_detail {

constexpr int kRowHeight = 56;
constexpr int kPad = 16;
constexpr int kAction = 36;

QFont pixelFont(const QFont& base, int px)
{
    QFont font = base;
    font.setPixelSize(px);
    return font;
}

} // namespace dictionary_lines_detail

DictionaryLinesModel::DictionaryLinesModel(const l10n::AppStrings& strings, QObject* parent)
    : QAbstractListModel(parent)
    , m_strings(strings)
{
}

// Replaces the whole list inside a model reset, which invalidates the indexes views hold. A row
// number taken before the call may name another entry afterwards, or none.
void DictionaryLinesModel::setEntries(QList<models::DictionaryEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

int DictionaryLinesModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is itself a line, and lines have no children in this flat list.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant DictionaryLinesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const models::DictionaryEntry& entry = m_entries.at(index.row());
    // The tooltip carries the full text, so a line that paint has cut short with an ellipsis can
    // still be read.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return entry.text;
    if (role == UsesTextRole)
        return m_strings.dictionaryUses(int(entry.uses));
    return {};
}

DictionaryLineDelegate::DictionaryLineDelegate(const l10n::AppStrings& strings, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_strings(strings)
{
}

QRect DictionaryLineDelegate::actionRect(const QRect& row, Qt::LayoutDirection direction, Action action)
{
    using namespace dictionary_lines_detail;
    const int top = row.top() + (row.height() - kAction) / 2;
    // Computed for left-to-right and mirrored below. In a row from 0 to 400, delete spans 356 to
    // 392 and edit 320 to 356. The added 8 makes up for the inset paint applies to each icon, so
    // the delete icon itself ends at 384, kPad from the edge. The 1 is there because
    // QRect::right() lies one pixel inside.
    const int end = row.right() + 1 - kPad + 8 - (action == Action::Delete ? 0 : kAction);
    return QStyle::visualRect(direction, row, QRect(end - kAction, top, kAction, kAction));
}

QSize DictionaryLineDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return { 320, dictionary_lines_detail::kRowHeight };
}

void DictionaryLineDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    using namespace dictionary_lines_detail;
    const QRect row = option.rect;
    const Qt::LayoutDirection dir = option.direction;
    // The view uses one painter for its rows, so the pen and font set here must not leak into the
    // next one.
    painter->save();
    painter->fillRect(row, Qt::white);
    painter->setPen(QPen(AppColors::divider, 1));
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    const QRect edit = actionRect(row, dir, Action::Edit);
    const QRect remove = actionRect(row, dir, Action::Delete);
    // The inset of 8 draws a 20 pixel icon inside the 36 pixel square that reacts to the mouse.
    widgets::IconProvider::paint(painter, edit.adjusted(8, 8, -8, -8), QStringLiteral("edit"), AppColors::primary);
    widgets::IconProvider::paint(
        painter, remove.adjusted(8, 8, -8, -8), QStringLiteral("delete_outline"), theme::AppTheme::errorColor());

    // Leaves room for both paddings and both actions: a row 400 wide gives 296, ending 8 pixels
    // before the edit square. A very narrow row gives zero, not a negative width.
    const int textWidth = std::max(0, row.width() - 2 * kPad - 2 * kAction);
    const QFont textFont = pixelFont(option.font, 13);
    const QFont usesFont = pixelFont(option.font, 11);
    const QFontMetrics textMetrics(textFont);
    const QFontMetrics usesMetrics(usesFont);
    const int top = row.top() + (row.height() - textMetrics.height() - usesMetrics.height() - 2) / 2;
    const QRect textRect = QStyle::visualRect(dir, row, QRect(row.left() + kPad, top, textWidth, textMetrics.height()));
    const QRect usesRect = QStyle::visualRect(
        dir, row, QRect(row.left() + kPad, top + textMetrics.height() + 2, textWidth, usesMetrics.height()));
    const QString text = index.data(Qt::DisplayRole).toString();
    // A line reads in its own script's direction, at the row's start side.
    const Qt::Alignment start = QStyle::visualAlignment(dir, Qt::AlignLeft | Qt::AlignVCenter);
    painter->setFont(textFont);
    painter->setPen(AppColors::onSurface);
    painter->drawText(textRect, int(start), textMetrics.elidedText(text, Qt::ElideRight, textWidth));
    painter->setFont(usesFont);
    painter->setPen(AppColors::mutedText);
    painter->drawText(usesRect, int(start), index.data(DictionaryLinesModel::UsesTextRole).toString());
    painter->restore();
}

std::optional<DictionaryLineDelegate::Action> DictionaryLineDelegate::actionAt(
    const QPoint& pos, const QStyleOptionViewItem& option) const
{
    for (const Action action : { Action::Edit, Action::Delete }) {
        if (actionRect(option.rect, option.direction, action).contains(pos))
            return action;
    }
    return std::nullopt;
}

bool DictionaryLineDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Returning true marks the release as handled, so the base delegate does not see it. A
            // release elsewhere on the row falls through to the default handling.
            if (const auto action = actionAt(mouse->position().toPoint(), option)) {
                emit actionTriggered(index.row(), *action);
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool DictionaryLineDelegate::helpEvent(
    QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        // Over an icon the tip names the action; elsewhere the base class shows the entry's text
        // from the model's tooltip role.
        if (const auto action = actionAt(event->pos(), option)) {
            QToolTip::showText(
                event->globalPos(), *action == Action::Edit ? m_strings.edit() : m_strings.delete_(), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace screens
