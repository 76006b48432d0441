#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <functional>

class QTimer;
class QVariantAnimation;

namespace widgets {

class ProgressRing;

// One command of the workspace ribbon, in one of three sizes: compact (the icon alone), large (the icon above a
// label of up to two lines, 60 px wide) or small (icon and label in a row). Without an action it is disabled.
class RibbonButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Options {
        QString icon; // Material icon name
        QString label;
        QString tooltip; // empty: the label
        std::function<void()> onTap; // none: disabled
        bool compact = false;
        bool large = false;
        bool filled = false;
        bool selected = false;
        bool busy = false; // shown only on a filled button
        bool danger = false;
        int count = 0; // shown while selected
        bool skipFocus = false;
    };

    static constexpr int kTooltipDelayMs = 600;
    static constexpr int kLargeWidth = 60;

    explicit RibbonButton(Options options, QWidget* parent = nullptr);

    const Options& options() const { return m_options; }
    void setOptions(Options options);
    // Whether Tab stops here. A ribbon is one stop, its buttons walked with the arrow keys: the others still take
    // the focus from a click or the arrows.
    void setTabStop(bool stop);
    bool isTabStop() const { return m_tabStop; }

    // What a person sees, decided from the options.
    QColor contentColor() const;
    QColor backgroundColor() const;
    bool hasBorder() const { return m_options.selected; }
    bool showsSpinner() const { return m_options.busy && m_options.filled; }
    bool showsLabel() const { return !m_options.compact; }
    // The badge on the icon (large or compact) or the chip after the label (small): its number, 0 for none.
    int badgeCount() const;
    int chipCount() const;
    // A large button's label ends with an ellipsis: it needs more than the two lines under the icon.
    bool labelCut() const;
    QString effectiveTooltip() const { return m_options.tooltip.isEmpty() ? m_options.label : m_options.tooltip; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int iconSize() const;
    QRect iconRect() const;
    QFont labelFont() const;
    void applyState(bool animate);

    Options m_options;
    QColor m_background;
    QVariantAnimation* m_fade;
    QTimer* m_tooltipTimer;
    ProgressRing* m_spinner;
    bool m_tabStop = true;
};

} // namespace widgets
