#pragma once

#include "widgets/row_button.h"

class QVariantAnimation;

namespace widgets {

// One page entry of the sidebar. The chosen look (hover colour behind it, icon and label in the active colour,
// semibold label and a short bar at the end side) fades in and out rather than jumping; the hover colour fades
// out. An icon-only entry has no label and no bar.
class SidebarItemButton : public RowButton {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected)
public:
    static constexpr int kFadeMs = 200;

    SidebarItemButton(const QString& iconName, int iconSize, bool iconOnly, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    // Fades toward the chosen look or away from it, from wherever the look stands now.
    void setSelected(bool selected);
    // How far the chosen look stands: 0 not chosen .. 1 chosen, between the two while it fades.
    qreal selectedness() const { return m_selectedness; }
    // Puts the look at a point without fading, e.g. a new row's first look.
    void setSelectedness(qreal value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_iconName;
    bool m_selected = false;
    qreal m_selectedness = 0;
    qreal m_hover = 0;
    QVariantAnimation* m_selectFade;
    QVariantAnimation* m_hoverFade;
};

} // namespace widgets
