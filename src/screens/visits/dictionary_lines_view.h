#pragma once

#include "models/dictionary_entry.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>
#include <optional>

namespace l10n {
class AppStrings;
}

namespace screens {

// The learned lines of one paper as rows: text, uses and the row's two actions.
class DictionaryLinesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UsesTextRole = Qt::UserRole + 1 };

    DictionaryLinesModel(const l10n::AppStrings& strings, QObject* parent = nullptr);

    void setEntries(QList<models::DictionaryEntry> entries);
    const QList<models::DictionaryEntry>& entries() const { return m_entries; }
    models::DictionaryEntry entryAt(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const l10n::AppStrings& m_strings;
    QList<models::DictionaryEntry> m_entries;
};

// Paints a line's row on white with its edit and red delete buttons at the end, and reports presses on them.
class DictionaryLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { Edit, Delete };

    DictionaryLineDelegate(const l10n::AppStrings& strings, QObject* parent = nullptr);

    static QRect actionRect(const QRect& row, Qt::LayoutDirection direction, Action action);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

signals:
    void actionTriggered(int row, screens::DictionaryLineDelegate::Action action);

private:
    std::optional<Action> actionAt(const QPoint& pos, const QStyleOptionViewItem& option) const;

    const l10n::AppStrings& m_strings;
};

} // namespace screens
