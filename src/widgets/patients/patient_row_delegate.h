#pragma once

#include <QStyledItemDelegate>

namespace l10n {
class AppStrings;
}

namespace widgets {

// Paints the rows of PatientListModel, mirrored in right-to-left layouts:
// - Card (the patients page): a bordered card with the initials tile, the file number badge and the name,
//   the phone under them and a chevron at the end;
// - Dense (the picker): a round avatar with the initials, the name, and the phone or the no-phone text.
// The model's more row is a centred "load more" with an expand icon, or a small ring while more loads.
class PatientRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Style { Card, Dense };

    static constexpr int kCardHeight = 72;
    static constexpr int kDenseHeight = 56;
    static constexpr int kMoreRowHeight = 48;

    PatientRowDelegate(Style style, const l10n::AppStrings& strings, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintCard(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintDense(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintMoreRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    Style m_style;
    const l10n::AppStrings& m_strings;
};

} // namespace widgets
