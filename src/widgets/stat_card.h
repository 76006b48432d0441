#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QHash>
#include <QString>

class QLabel;

namespace widgets {

// One headline figure on a card: an icon on a tinted tile, the value large in the accent colour, the label
// under it. Given less than 165 pixels of width it takes its compact form.
class StatCard : public QFrame {
    Q_OBJECT
public:
    StatCard(const QString& label, const QString& value, const QString& icon, const QColor& accent,
             QWidget* parent = nullptr);

    QString label() const { return m_labelText; }
    QString value() const { return m_valueText; }

    static constexpr int kCompactBelow = 165;

    // The height the card's content takes at this width: a label of two lines needs more than one.
    int contentHeightFor(int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyForm(bool compact);
    // The figure at a card width: on one line as large as fits (down to the label's size), else on two (a
    // money figure's number above its currency) as large as both fit (a little smaller still if need be),
    // else on one line cut with an ellipsis.
    struct Fit {
        int points;
        QString text;
        int lines;
    };
    Fit fitValue(int room, bool compact) const;
    Fit measureFit(int room, bool compact) const;

    QString m_labelText;
    QString m_valueText;
    QString m_icon;
    QColor m_accent;
    QLabel* m_tile;
    QLabel* m_value;
    QLabel* m_label;
    int m_form = -1;
    // Trying each size shapes the figure again: the grid asks for every card's height at each width it weighs
    // and the card fits again on each resize, so the answers are kept for the font they were measured in.
    mutable QFont m_fitFont;
    mutable QHash<int, Fit> m_fits;
};

// Cards in rows of 6 (wider than 1,200 px), 3 (wider than 800 px) or 2, 16 px apart.
class StatGrid : public QWidget {
    Q_OBJECT
public:
    explicit StatGrid(const QList<StatCard*>& cards, QWidget* parent = nullptr);

    static int columnsFor(int width);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static double aspectFor(int width);
    int cellHeightFor(int width, double cell) const;
    QList<StatCard*> m_cards;
};

} // namespace widgets
