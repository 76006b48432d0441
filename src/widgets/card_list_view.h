#pragma once

#include <QList>
#include <QStackedWidget>

class QLabel;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

// A list of cards that is read from somewhere: a progress ring while it loads, the failure with a retry when
// the read failed (never an empty list that reads as "none"), the cards in a scroll area, or a note when there
// are none.
class CardListView : public QStackedWidget {
    Q_OBJECT
public:
    // With an icon name, the icon stands faded above the empty note.
    CardListView(const l10n::AppStrings& strings, const QString& emptyText, const QString& emptyIcon = QString(),
                 QWidget* parent = nullptr);

    // The cards' parent: one style sheet set here styles every card, however many there are.
    QWidget* cardsHost() const { return m_cardsHost; }
    QLabel* emptyNote() const { return m_emptyNote; }

    void showLoading();
    void showFailed();
    // Replaces the cards with these (the view takes them); an empty list shows the empty note.
    void showCards(const QList<QWidget*>& cards);

signals:
    void retryRequested();

private:
    enum Page { loadingPage, failedPage, cardsPage, emptyPage };

    QWidget* m_cardsHost;
    QVBoxLayout* m_cards;
    QLabel* m_emptyNote;
};

} // namespace widgets
