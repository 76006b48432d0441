#pragma once
// A procedure of the treatment plan drawn as one tile: name, status, teeth and notes at the start; the
// price, what is left, the discount and the collect, edit and delete buttons at the end.

#include "models/treatment.h"

#include <QStyledItemDelegate>
#include <functional>

namespace l10n {
class AppStrings;
}

namespace widgets {

class PlanTileDelegate : public QStyledItemDelegate {
public:
    static constexpr int TreatmentRole = Qt::UserRole + 1;

    PlanTileDelegate(const l10n::AppStrings& strings, QObject* parent);

    std::function<QString()> currency;
    std::function<bool()> readOnly;
    std::function<void(const QString& action, const models::Treatment&)> pressed;

    // The texts of a tile in reading order, and the names of its buttons.
    static QStringList texts(const l10n::AppStrings& strings, const models::Treatment& t, const QString& currency);
    static QStringList buttons(const models::Treatment& t, bool readOnly);
    int tileHeight(const models::Treatment& t) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    QRect buttonRect(const QStyleOptionViewItem& option, int slot, int count) const;
    QString action(const QStyleOptionViewItem& option, const models::Treatment& t, const QPoint& at) const;

    const l10n::AppStrings& m_strings;
};

} // namespace widgets
