#pragma once

#include <QStyledItemDelegate>

namespace l10n {
class AppStrings;
}

namespace screens {

class LabBoardModel;
struct LabBoardEntry;

// Paints one order of the lab board as a card: clinic, test and status chip, dental facts, patient, time,
// and the upload mark or the result's thumbnail.
class LabCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kSpacing = 16;
    static constexpr int kMaxTileWidth = 450;

    LabCardDelegate(const LabBoardModel* model, QObject* parent = nullptr);

    void setStrings(const l10n::AppStrings* strings) { m_strings = strings; }
    void setShowsClinic(bool shows) { m_showsClinic = shows; }
    void setTileWidth(int width) { m_tileWidth = width; }
    int tileHeight() const { return m_showsClinic ? 152 : 130; }

    // The chip's word and the facts line of a card, as shown.
    static QString chipText(const l10n::AppStrings& strings, const LabBoardEntry& entry);
    static QString factsLine(const l10n::AppStrings& strings, const LabBoardEntry& entry);
    static QString timeText(const l10n::AppStrings& strings, const LabBoardEntry& entry);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const LabBoardModel* m_model;
    const l10n::AppStrings* m_strings = nullptr;
    bool m_showsClinic = false;
    int m_tileWidth = kMaxTileWidth;
};

} // namespace screens
