#pragma once

#include "widgets/desk/desk_values.h"

#include <QCoroTask>
#include <QWidget>

class QMenu;
class QToolButton;

namespace widgets::desk {

// The period choice of report-style desks: a button with the current period's label that opens a menu of
// presets, and beside it a small button that asks for a custom range:
//
//     period->setLabel(currentLabel);
//     period->setPresets({{s.today(), services::todayRange()}, {s.thisMonth(), services::thisMonthRange()}});
//     period->setOnSelected([this](const services::DateRange& range) { load(range); });
//     period->setOnCustom([this]() -> QCoro::Task<std::optional<services::DateRange>> { co_return askRange(); });
//
// A custom picker that answers nothing leaves the period as it is.
class QueuePeriodButton : public QWidget {
    Q_OBJECT
public:
    using CustomPicker = std::function<QCoro::Task<std::optional<services::DateRange>>()>;

    explicit QueuePeriodButton(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setPresets(const QList<QueuePeriodPreset>& presets);
    void setOnSelected(std::function<void(const services::DateRange&)> onSelected)
    {
        m_onSelected = std::move(onSelected);
    }
    void setOnCustom(CustomPicker onCustom) { m_onCustom = std::move(onCustom); }

    QToolButton* presetButton() const { return m_button; }
    QToolButton* customButton() const { return m_custom; }
    QMenu* menu() const { return m_menu; }

private:
    QCoro::Task<void> runCustom();

    QToolButton* m_button;
    QToolButton* m_custom;
    QMenu* m_menu;
    QList<QueuePeriodPreset> m_presets;
    std::function<void(const services::DateRange&)> m_onSelected;
    CustomPicker m_onCustom;
};

} // namespace widgets::desk
