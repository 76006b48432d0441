/*
 * Builds a dialog with a heading and a list of options, and turns the way it closes into a row
 * index or none. Key presses on the list and clicks on its items both end in take(), which stores
 * the row on the dialog and accepts it. The stored row is read back only after an accepted result.
 */
#include "widgets/single_choice_dialog.h"

#include "widgets/owned_dialog.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace widgets {

namespace single_choice_detail {

// Enter and Space take the marked option; the list's own keys only move the mark.
class TakeKeys : public QObject {
public:
    TakeKeys(QListWidget* list, QDialog* dialog)
        : QObject(list)
        , m_list(list)
        , m_dialog(dialog)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // False hands the event on, so the list still moves its mark with the arrows.
        if (watched != m_list || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space)
            return false;
        take(m_list, m_dialog, m_list->currentRow());
        return true;
    }

public:
    static void take(QListWidget* list, QDialog* dialog, int row)
    {
        // An empty list has current row -1, so Enter there leaves the dialog open.
        if (row < 0 || row >= list->count())
            return;
        // Stored before accept(), because the caller reads it once the dialog has closed.
        dialog->setProperty("chosenIndex", row);
        dialog->accept();
    }

private:
    QListWidget* m_list;
    QDialog* m_dialog;
};

} // namespace single_choice_detail

QDialog* makeSingleChoiceDialog(QWidget* parent, const QString& title, const QStringList& options, int current,
    Qt::LayoutDirection direction, const QString& objectName)
{
    auto* dialog = new QDialog(parent);
    if (!objectName.isEmpty())
        dialog->setObjectName(objectName);
    dialog->setLayoutDirection(direction);
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(heading);
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("singleChoiceList"));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->addItems(options);
    // An index out of range marks the first option: with 3 options, both -1 and 3 give row 0.
    list->setCurrentRow(current >= 0 && current < options.size() ? current : 0);
    // The list is the filter's parent, so the filter is deleted with it.
    list->installEventFilter(new single_choice_detail::TakeKeys(list, dialog));
    QObject::connect(list, &QListWidget::itemClicked, dialog,
        [list, dialog](QListWidgetItem* item) { single_choice_detail::TakeKeys::take(list, dialog, list->row(item)); });
    column->addWidget(list);
    list->setFocus();
    return dialog;
}

std::optional<int> askSingleChoice(QWidget* parent, const QString& title, const QStringList& options, int current,
    Qt::LayoutDirection direction, const QString& objectName)
{
    QDialog* dialog = makeSingleChoiceDialog(parent, title, options, current, direction, objectName);
    return execOwnedDialog(dialog, [](QDialog* d) -> std::optional<int> {
        if (d->result() != QDialog::Accepted)
            return std::nullopt;
        return d->property("chosenIndex").toInt();
    });
}

} // namespace widgets
