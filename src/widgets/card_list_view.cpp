/*
 * Switches between four stacked pages: a progress ring, a failure view, the scrolling cards and a
 * note for an empty list. The owner does the loading and reports it through showLoading(), then
 * showFailed() or showCards(); a retry click is only passed on as a signal. Pages are chosen by
 * index, so the constructor must add them in the order of the Page enum.
 */
#include "widgets/card_list_view.h"

#include "branding/app_colors.h"
#include "widgets/icon_provider.h"
#include "widgets/load_failed_view.h"
#include "widgets/progress_ring.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>

namespace widgets {

CardListView::CardListView(const l10n::AppStrings& strings, const QString& emptyText, const QString& emptyIcon,
                           QWidget* parent)
    : QStackedWidget(parent)
{
    auto* progress = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(progress);
    progressColumn->addWidget(new ProgressRing(progress, 28), 0, Qt::AlignCenter);
    addWidget(progress);

    auto* failed = new LoadFailedView(strings, this);
    connect(failed, &LoadFailedView::retryRequested, this, &CardListView::retryRequested);
    addWidget(failed);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_cardsHost = new QWidget(scroll);
    m_cards = new QVBoxLayout(m_cardsHost);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    // Pushes a short list to the top. It must stay the last item, as showCards() counts on it.
    m_cards->addStretch(1);
    scroll->setWidget(m_cardsHost);
    // Has to follow setWidget(), which turns the background fill on.
    m_cardsHost->setAutoFillBackground(false); // whatever is behind the list shows through
    addWidget(scroll);

    auto* empty = new QWidget(this);
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addStretch(1);
    const QColor faded = AppColors::withOpacity(AppColors::onSurface, 0.3);
    if (!emptyIcon.isEmpty()) {
        auto* icon = new QLabel(empty);
        icon->setPixmap(IconProvider::icon(emptyIcon, faded, 56).pixmap(56, 56));
        icon->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(icon);
    }
    m_emptyNote = new QLabel(emptyText, empty);
    m_emptyNote->setAlignment(Qt::AlignCenter);
    m_emptyNote->setWordWrap(true);
    m_emptyNote->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    emptyColumn->addWidget(m_emptyNote);
    emptyColumn->addStretch(1);
    addWidget(empty);
}

void CardListView::showLoading()
{
    setCurrentIndex(loadingPage);
}

void CardListView::showFailed()
{
    setCurrentIndex(failedPage);
}

void CardListView::showCards(const QList<QWidget*>& cards)
{
    // Stops at the trailing stretch. Taking an item out of the layout does not delete its widget,
    // so both are deleted here, and pointers to earlier cards are no longer valid afterwards.
    while (m_cards->count() > 1) {
        QLayoutItem* item = m_cards->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (cards.isEmpty()) {
        setCurrentIndex(emptyPage);
        return;
    }
    int row = 0;
    for (QWidget* card : cards) {
        card->setParent(m_cardsHost);
        // Inserting by row keeps the given order ahead of the stretch: three cards take 0 to 2 and
        // the stretch moves to 3.
        m_cards->insertWidget(row++, card);
    }
    setCurrentIndex(cardsPage);
}

} // namespace widgets
