#pragma once

#include "widgets/desk/desk_values.h"

#include <QAbstractButton>
#include <QScrollArea>

class QHBoxLayout;

namespace widgets::desk {

// One tab of the strip: its label and, when it has a count, a pill badge (a count of 0 shows "0").
class QueueTabButton : public QAbstractButton {
    Q_OBJECT
public:
    QueueTabButton(QueueTabItem item, bool selected, QWidget* parent = nullptr);

    const QueueTabItem& item() const { return m_item; }
    bool isSelectedTab() const { return m_selected; }
    // The badge's text, empty without a count.
    QString badgeText() const { return m_item.count ? QString::number(*m_item.count) : QString(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QueueTabItem m_item;
    bool m_selected;
};

// The strip of tabs over a desk's content, 32 pixels high:
//
//     tabs->setTabs({{0, s.waiting(), waitingCount}, {1, s.completed(), doneCount}}, m_tab);
//     tabs->setOnSelect([this](int index) { m_tab = index; refresh(); });
//
// The page owns which tab is selected and sets it again after onSelect (tapping the selected tab reports
// it too).
class QueueTabs : public QScrollArea {
    Q_OBJECT
public:
    explicit QueueTabs(QWidget* parent = nullptr);

    void setTabs(const QList<QueueTabItem>& tabs, int selectedIndex);
    void setOnSelect(std::function<void(int)> onSelect) { m_onSelect = std::move(onSelect); }

    QList<QueueTabButton*> buttons() const { return m_buttons; }

    static constexpr int kHeight = 32;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_row;
    QHBoxLayout* m_layout;
    QList<QueueTabButton*> m_buttons;
    std::function<void(int)> m_onSelect;
};

} // namespace widgets::desk
