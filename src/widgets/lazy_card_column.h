#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <chrono>
#include <functional>

class QAbstractItemModel;
class QPainter;

namespace widgets {

// A column of cards over the rows of a list model, standing in a page that scrolls. Every row counts in the
// column's height, but only the rows on the screen, or near it, have a card widget: made by the owner
// (makeCard) when the row comes in reach and dropped again once scrolled far away, so a list of hundreds of
// rows costs no more than the few cards one sees. Heights of rows that have no card yet are estimates,
// replaced by the card's own height once it is made.
class LazyCardColumn : public QWidget {
    Q_OBJECT
public:
    using CardMaker = std::function<QWidget*(int row, QWidget* parent)>;

    // `leadingGutter` is room kept free on the reading side of the cards (the history's rail).
    LazyCardColumn(QAbstractItemModel* model, CardMaker makeCard, int leadingGutter = 0, QWidget* parent = nullptr);

    // Cards alive now: the rows on or near the screen.
    int cardCount() const { return int(m_cards.size()); }
    // The card of a row while it is on or near the screen, else none.
    QWidget* cardAt(int row) const { return m_cards.value(row); }
    // One turn of the window makes and measures cards for at most this long (at least one): the shown rows'
    // first, nearest the shown part next; the rest follow in the turns after, so a long jump never holds the
    // window. A card is measured when made and again only when its content or the column's width changed.
    void setMakingBudget(std::chrono::milliseconds budget) { m_makingBudget = budget; }
    // Where a row starts in the column, and its height (an estimate until its card has been made once).
    int rowTop(int row) const { return m_tops.value(row); }
    int rowHeight(int row) const { return m_heights.value(row); }

protected:
    static constexpr int kRowGap = 16;

    // A row's height before any row of its kind was measured.
    virtual int firstGuess(int row) const;
    // Rows of one kind share their measured heights as the estimate of the others.
    virtual bool sameKind(int, int) const { return true; }
    // Paints what stands under a row: `leading` is its part of the gutter; `made` is false while the row
    // has no card (scrolled in this instant), when the card's ground may stand in for it.
    virtual void paintRow(QPainter&, int, const QRect& /*leading*/, const QRect& /*card*/, bool /*made*/) { }
    // Places what follows the last row, from `top` down; answers the height it takes.
    virtual int placeBelow(int /*top*/) { return 0; }
    // Every placing ends here, the cards made so far standing where they belong and shown.
    virtual void cardsPlaced() { }

    // Drops every card and takes the model's rows anew (on the model's reset; once more by a derived view
    // at the end of its constructor, so that its own estimates count). A derived view changes what stands
    // below the rows before calling it: a focused button hidden after the cards are made hands its focus
    // to a card, and the page scrolls to it.
    virtual void rebuild();
    QRect cardRect(int row) const;

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Rows added to the model (more of a list shown): the cards made so far stay where they are, and so does
    // what the reader looks at.
    void takeInserted(int first, int last);
    // Makes the cards of the rows in reach, drops the others, measures and places them. Without `making`,
    // only places the cards there are and leaves the rest to the column's own turn.
    void placeRows(bool making = true);
    void schedulePlace();
    // The part of the column shown on the screen, in the column's coordinates (empty while hidden).
    QRect shownRect() const;
    int estimateFor(int row) const;
    int cardWidth() const;
    void followScrolling();

    QAbstractItemModel* m_model;
    CardMaker m_makeCard;
    int m_gutter;
    QList<int> m_heights; // card heights, without the gap below
    QList<bool> m_measured;
    QList<int> m_tops;
    QHash<int, QWidget*> m_cards;
    // Cards whose content changed since they were measured (their layout asked to be redone).
    QSet<QWidget*> m_changedCards;
    QPointer<QWidget> m_followedArea;
    bool m_placeQueued = false;
    bool m_placing = false;
    int m_lastWidth = -1;
    std::chrono::milliseconds m_makingBudget{12};
    QElapsedTimer m_making;
    bool m_makingThisTurn = false;
    int m_madeThisTurn = 0;
};

} // namespace widgets
