#pragma once

#include <QWidget>

namespace l10n {
class AppStrings;
}

namespace widgets {

// The colour key of the seven statuses other than healthy, in wrapping lines.
class ToothChartLegend : public QWidget {
    Q_OBJECT
public:
    explicit ToothChartLegend(const l10n::AppStrings& strings, QWidget* parent = nullptr);
};

} // namespace widgets
