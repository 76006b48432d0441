#pragma once

#include <QStyledItemDelegate>
#include <optional>

namespace l10n {
class LocaleProvider;
}

namespace screens {

// Paints one staff account of StaffListModel as a card (role icon, name and e-mail, role chip, and the
// change-password or give-login and remove-access actions where the model offers them) and turns a click on an action
// into a request. Mirrors itself in right-to-left layouts.
class StaffCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Action { ChangePassword, RemoveAccess, GiveLogin };

    static constexpr int kCardHeight = 68;

    explicit StaffCardDelegate(const l10n::LocaleProvider& locale, QObject* parent = nullptr);

    // Where the action sits on the card of index in itemRect; an empty rectangle when the card lacks it.
    static QRect actionRect(const QRect& itemRect, Qt::LayoutDirection direction, const QModelIndex& index,
                            Action action);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void actionTriggered(const QModelIndex& index, screens::StaffCardDelegate::Action action);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    std::optional<Action> actionAt(const QPoint& pos, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    const l10n::LocaleProvider& m_locale;
};

} // namespace screens
