/*
 * Adds keyboard control of a result list to a search field through an event filter on the field.
 * The list's current index is the shared state: the arrow keys move it, typing clears it, and
 * Enter hands its row to the `choose` callback. Keys it has no use for go on to the field
 * unchanged.
 */
#include "widgets/result_list_keys.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>

namespace widgets {
namespace {

class ResultListKeys : public QObject {
public:
    // The field is the parent and so owns the filter. The list can be destroyed earlier, hence the
    // QPointer and its test before each use.
    ResultListKeys(
        QLineEdit* field, QAbstractItemView* list, std::function<void(int)> choose, std::function<bool()> searching)
        : QObject(field)
        , m_list(list)
        , m_choose(std::move(choose))
        , m_searching(std::move(searching))
    {
        field->installEventFilter(this);
        // textEdited comes from the user's typing and not from setText. Clearing the selection
        // model also drops the current index, which Enter goes by.
        connect(field, &QLineEdit::textEdited, this, [this] {
            if (m_list && m_list->selectionModel())
                m_list->selectionModel()->clear();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !m_list || !m_list->model())
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int rows = m_list->model()->rowCount();
        const QModelIndex current = m_list->currentIndex();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            if (rows > 0) {
                const int from = current.isValid() ? current.row() : -1;
                // With no mark, `from` is -1, so Down gives 0 and Up gives -2, clamped to 0:
                // either key marks the first row. At the ends the mark stays put and does not wrap
                // round.
                const int to = std::clamp(key == Qt::Key_Down ? from + 1 : from - 1, 0, rows - 1);
                const QModelIndex index = m_list->model()->index(to, 0);
                // The list may take no selection from the mouse; the keys' mark is set here all the same.
                m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
                m_list->scrollTo(index);
            }
            // Consumed even when the list is empty, so the field never acts on these keys while it
            // has a list.
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Tested before the mark, so an outdated row cannot be chosen. An empty `searching`
            // means that no search is ever pending.
            if (m_searching && m_searching())
                return QObject::eventFilter(watched, event);
            if (current.isValid())
                m_choose(current.row());
            else if (rows == 1)
                m_choose(0);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QAbstractItemView> m_list;
    std::function<void(int)> m_choose;
    std::function<bool()> m_searching;
};

} // namespace

// `choose` is called without a test and must hold a function; `searching` may be empty.
void attachResultListKeys(
    QLineEdit* field, QAbstractItemView* list, std::function<void(int row)> choose, std::function<bool()> searching)
{
    // Not a leak: the field deletes the filter as its child.
    new ResultListKeys(field, list, std::move(choose), std::move(searching));
}

} // namespace widgets
