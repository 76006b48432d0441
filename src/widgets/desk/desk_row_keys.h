#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QAbstractItemView;

namespace widgets::desk {

// What the keys of a desk row view need to know of its rows. The selection stays the page's: a key only asks
// for another row through onSelect and opens the selected one through onActivate.
struct DeskRows {
    std::function<int()> count; // the rows that can be chosen (a footer is none)
    std::function<bool(int)> isSelected;
    std::function<QString(int)> idAt;
    std::function<int()> rowHeight; // for Page Up/Down
    int column = 0; // a column every row has, to scroll the chosen row into sight
    // The owner's callbacks, read when a key comes (the owner may set them later).
    const std::function<void(const QString&)>* onSelect = nullptr;
    const std::function<void(const QString&)>* onActivate = nullptr;
};

// The desk's row views (the wide table, the narrow compact list) from the keyboard: the view is a Tab stop with
// a frame in the primary colour while it has the focus; Up/Down, Page Up/Down and Home/End choose a row, Enter
// opens the chosen one as a double click does, and Tab leaves the view instead of walking its cells; without
// rows the view is no Tab stop. Lives as the view's child; the view has its model already.
class DeskRowKeys : public QObject {
public:
    DeskRowKeys(QAbstractItemView* view, DeskRows rows);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool followKey(int key);
    void followRowCount();

    QAbstractItemView* m_view;
    DeskRows m_rows;
};

} // namespace widgets::desk
