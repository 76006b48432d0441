#pragma once
// Choosing the one tooth a procedure line is for, by its FDI number or on a chart, or no tooth at all.

#include <QDialog>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace utils {
struct NumberRule;
}

namespace l10n {
class AppStrings;
}

namespace widgets {

class ToothChartWidget;

// The answer: a tooth, or none for a line without a tooth.
struct DentalToothSelection {
    std::optional<int> tooth;
};

class DentalToothPicker : public QDialog {
    Q_OBJECT
public:
    DentalToothPicker(const l10n::AppStrings& strings, std::optional<int> initialTooth,
        const std::optional<QString>& dateOfBirth, QWidget* parent = nullptr);

    // The numbers the field reads; of these, only the chart's are teeth.
    static utils::NumberRule toothRule();
    // The typed text as a tooth when it is one of the chart's 52 numbers.
    static std::optional<int> toothFromText(const QString& text);

    std::optional<int> selected() const;
    bool showsPrimary() const { return m_primary; }
    QLineEdit* numberField() const { return m_number; }
    QPushButton* adultChip() const { return m_adult; }
    QPushButton* childChip() const { return m_child; }
    QPushButton* noToothButton() const { return m_noTooth; }
    QPushButton* saveButton() const { return m_save; }
    ToothChartWidget* chart() const { return m_chart; }

    std::optional<DentalToothSelection> result() const { return m_result; }

private:
    void setPrimary(bool primary);
    void refresh();
    void submit();

    const l10n::AppStrings& m_strings;
    bool m_primary = false;
    QPushButton* m_adult;
    QPushButton* m_child;
    ToothChartWidget* m_chart;
    QLineEdit* m_number;
    QLabel* m_numberError = nullptr;
    QPushButton* m_cancel;
    QPushButton* m_noTooth;
    QPushButton* m_save;
    std::optional<DentalToothSelection> m_result;
};

// None when cancelled or dismissed.
std::optional<DentalToothSelection> showDentalToothPicker(QWidget* context, const l10n::AppStrings& strings,
    std::optional<int> initialTooth, const std::optional<QString>& dateOfBirth);

} // namespace widgets
