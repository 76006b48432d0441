#pragma once

#include "widgets/desk/click_tracker.h"
#include "widgets/desk/desk_values.h"

#include <QPointer>
#include <QWidget>

class QListView;

namespace widgets::desk {

class QueueCompactModel;

// The desk's list for narrow windows: one row of at least 52 pixels per entry (leading, title over
// subtitle, trailing), with the table's shading, accent bar and tap rule:
//
//     list->setOnSelect([this](const QString& id) { m_selected = id; refresh(); });
//     list->setOnActivate([this](const QString& id) { openPatient(id); });
//     list->setRows(rows);
//     list->setSelectedId(m_selected);
//
// Without either callback the rows ignore taps. With onActivate the list is a Tab stop as the desk's table is:
// the arrow keys choose a row and Enter opens it. A list with onSelect alone acts on a single tap (collect this
// one) and stays out of the Tab order, where an arrow key would act. The footer (a load-more row, say) is the list's
// last item; shrinkWrap makes the list as tall as its rows, without scrolling of its own, for lists inside a scrolling
// page.
class QueueCompactList : public QWidget {
    Q_OBJECT
public:
    explicit QueueCompactList(QWidget* parent = nullptr);

    void setRows(const QList<QueueCompactRow>& rows);
    void setSelectedId(const std::optional<QString>& id);
    void setOnSelect(std::function<void(const QString&)> onSelect) { m_onSelect = std::move(onSelect); }
    // Rows that open are reached from the keys too (see DeskRowKeys).
    void setOnActivate(std::function<void(const QString&)> onActivate);
    void setEmpty(QWidget* empty); // taken over
    void setFooter(QWidget* footer); // taken over; nullptr: none
    void setShrinkWrap(bool shrinkWrap);

    QListView* view() const { return m_view; }
    QueueCompactModel* model() const { return m_model; }
    QWidget* footer() const { return m_footer; }
    bool showsEmpty() const;

    static constexpr int kMinimumRowHeight = 52;

private:
    void updateBody();

    QueueCompactModel* m_model;
    QListView* m_view;
    QPointer<QWidget> m_empty;
    QPointer<QWidget> m_footer;
    ClickTracker m_tracker;
    std::function<void(const QString&)> m_onSelect;
    std::function<void(const QString&)> m_onActivate;
    bool m_shrinkWrap = false;
    bool m_keys = false;
};

} // namespace widgets::desk
