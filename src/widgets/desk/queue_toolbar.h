#pragma once

#include "widgets/desk/desk_values.h"

#include <QAbstractButton>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QMenu;
class QTimer;

namespace widgets::desk {

// One toolbar button: the icon above its label, filled with the primary colour when the action is primary
// and enabled; disabled (base colour at 32 %) when the action has no onTap. A label too long for one line
// wraps onto a second rather than being cut.
class QueueToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    QueueToolbarButton(QueueAction action, bool compact, QWidget* parent = nullptr);

    const QueueAction& action() const { return m_action; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The label as it is drawn: one line, or two when one would pass the button's widest size.
    QStringList labelLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Measured {
        QFont font;
        int maxWidth = 0;
        QStringList lines;
        QSize size;
    };
    const Measured& measured() const;

    QueueAction m_action;
    bool m_compact;
    QTimer* m_tipTimer;
    // Shaping the label is most of what a toolbar costs, and the layout and the fitting ask for the size over
    // and over: it is measured again only when the font or the text scale has changed.
    mutable std::optional<Measured> m_measured;
};

// A row of toolbar buttons in groups, after a leading view (a day picker or period button):
//
//     auto* bar = new QueueToolbar(this);
//     bar->setLeading(dayPicker);
//     bar->setOverflowLabel(s.toolbarMore());
//     bar->setGroups({{{"person_add", s.addPatient(), [this] { add(); }, {}, true}},
//                     {{"login", s.admit(), selected ? std::function<void()>([this] { admit(); }) : nullptr}}});
//
// Groups are separated by exactly one divider and empty groups leave no trace; call setGroups again with new
// actions whenever what they do or whether they are enabled changes. The actions that do not fit the width go,
// in order, into the menu of a last "more" button: nothing is ever behind a scroll bar.
class QueueToolbar : public QWidget {
    Q_OBJECT
public:
    explicit QueueToolbar(QWidget* parent = nullptr);

    void setLeading(QWidget* leading); // the toolbar takes it over; nullptr: none
    void setGroups(const QList<QList<QueueAction>>& groups);
    // Both at once, the row made once.
    void setRow(QWidget* leading, const QList<QList<QueueAction>>& groups);
    void setCompact(bool compact);
    void setOverflowLabel(const QString& label);
    // Where the focus goes when the focused button's action is gone and no button of the row stands in for it
    // (the page's rows: Complete pressed, the next step is choosing the next patient), rather than the overflow
    // button, whose menu is not the next step.
    void setFocusFallback(QWidget* fallback) { m_focusFallback = fallback; }

    QWidget* leading() const { return m_leading; }
    // The buttons and dividers after the leading view, in row order (those in the overflow menu included).
    QList<QWidget*> rowItems() const;
    QueueToolbarButton* buttonLabelled(const QString& label) const;
    // The actions that did not fit, in order; none when all fit.
    QList<QueueAction> overflowActions() const { return m_overflow; }
    QueueToolbarButton* overflowButton() const { return m_more; }
    QMenu* overflowMenu() const { return m_menu; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kDividerHeight = 34;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QueueToolbarButton* buttonStandingAt(qsizetype place) const;
    void fitToWidth();

    QHBoxLayout* m_layout;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_focusFallback;
    QList<QList<QueueAction>> m_groups;
    QList<QWidget*> m_items;
    QList<QueueAction> m_overflow;
    QString m_overflowLabel;
    QueueToolbarButton* m_more = nullptr;
    QMenu* m_menu;
    bool m_compact = false;
    bool m_fitting = false;
    // What the last fit was chosen for (the row's width and its items' widths); empty after a rebuild.
    QList<int> m_fittedFor;
    bool m_allInMenu = false;
};

} // namespace widgets::desk
