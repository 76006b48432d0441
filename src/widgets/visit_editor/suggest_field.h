#pragma once
// The one-line search above a block's typed entry: ready lines from the paper's learned lines and, on a
// medicine paper, from the medicines list. Picking a line or typing one and pressing Enter appends it to
// the block; a typed line is also learned at once.

#include "models/paper_type.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QLineEdit;
class QListView;
class QStandardItemModel;

namespace controllers {
class VisitBlock;
class VisitEditorController;
} // namespace controllers
namespace l10n {
class AppStrings;
}
namespace services {
class DictionaryService;
}

namespace widgets {

// One offered line; uses is the learned count, none for a line of the medicines list.
struct SuggestChoice {
    QString text;
    std::optional<qint64> uses;
    friend bool operator==(const SuggestChoice& a, const SuggestChoice& b) { return a.text == b.text; }
};

class SuggestField : public QFrame {
    Q_OBJECT
public:
    static constexpr int kLimit = 10;
    static constexpr int kPopupWidth = 460;
    static constexpr int kPopupHeight = 280;

    SuggestField(controllers::VisitEditorController* controller, controllers::VisitBlock* block,
        const l10n::AppStrings& strings, services::DictionaryService* dictionary = nullptr, QWidget* parent = nullptr);
    ~SuggestField() override;

    // Learned lines that begin with the query, then medicine lines that begin with it, then learned lines
    // that only contain it, then medicine lines that only contain it; at most ten.
    static QList<SuggestChoice> choicesFor(const services::DictionaryService& dictionary, const QStringList& medicines,
        const models::PaperType& paper, const QString& query);
    void commit(const QString& line, bool learn);

    QLineEdit* entry() const { return m_entry; }
    QWidget* popup() const;
    QList<SuggestChoice> shownChoices() const { return m_choices; }
    // Selects the shown choice at the row, as a tap on it does.
    void pick(int row);
    // The row the arrow keys have marked, -1 while none is: Enter then takes what was typed.
    int highlightedRow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void placePopup();
    void makePopup();
    void hidePopup();
    bool handleKey(int key);
    void highlight(int row);

    QPointer<controllers::VisitEditorController> m_controller;
    QPointer<controllers::VisitBlock> m_block;
    services::DictionaryService* m_dictionary;
    QLineEdit* m_entry;
    QFrame* m_popup = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
    QList<SuggestChoice> m_choices;
};

} // namespace widgets
