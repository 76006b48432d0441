#pragma once

#include "widgets/desk/desk_values.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>

class QHBoxLayout;
class QTimer;

namespace widgets::desk {

// One toolbar button: the icon above a one-line label, filled with the primary colour when the action is
// primary and enabled; disabled (base colour at 32 %) when the action has no onTap.
class QueueToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    QueueToolbarButton(QueueAction action, bool compact, QWidget* parent = nullptr);

    const QueueAction& action() const { return m_action; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QueueAction m_action;
    bool m_compact;
    QTimer* m_tipTimer;
};

// A row of toolbar buttons in groups, after a leading view (a day picker or period button):
//
//     auto* bar = new QueueToolbar(this);
//     bar->setLeading(dayPicker);
//     bar->setGroups({{{"person_add", s.addPatient(), [this] { add(); }, {}, true}},
//                     {{"login", s.admit(), selected ? std::function<void()>([this] { admit(); }) : nullptr}}});
//
// Groups are separated by exactly one divider and empty groups leave no trace; call setGroups again with new
// actions whenever what they do or whether they are enabled changes. The row scrolls sideways when narrow.
class QueueToolbar : public QScrollArea {
    Q_OBJECT
public:
    explicit QueueToolbar(QWidget* parent = nullptr);

    void setLeading(QWidget* leading); // the toolbar takes it over; nullptr: none
    void setGroups(const QList<QList<QueueAction>>& groups);
    void setCompact(bool compact);

    QWidget* leading() const { return m_leading; }
    // The buttons and dividers after the leading view, in row order.
    QList<QWidget*> rowItems() const;
    QueueToolbarButton* buttonLabelled(const QString& label) const;

    static constexpr int kDividerHeight = 34;

private:
    void rebuild();

    QWidget* m_row;
    QHBoxLayout* m_layout;
    QPointer<QWidget> m_leading;
    QList<QList<QueueAction>> m_groups;
    QList<QWidget*> m_items;
    bool m_compact = false;
};

} // namespace widgets::desk
