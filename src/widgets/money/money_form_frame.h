#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

// What the sale and purchase dialogs share: the dialog's title above a form that scrolls, Cancel and the
// given Save button at the foot.
struct MoneyFormFrame {
    QWidget* form;
    QVBoxLayout* column;
};
MoneyFormFrame buildMoneyFormFrame(QDialog* dialog, const l10n::AppStrings& strings, QPushButton* save);

// "Date: [day]" with the day on an outlined button that runs `pick`.
void addMoneyFormDayRow(const MoneyFormFrame& frame, const l10n::AppStrings& strings, QPushButton* dayButton,
                        std::function<void()> pick);
QLabel* moneyFormHeading(const QString& text, QWidget* parent);
// The tinted frame that holds a form's totals.
QFrame* moneyFormTotals(const QString& objectName, QWidget* parent);
// The form's own error line, hidden until a save finds something to say.
void styleMoneyFormError(QLabel* error);
// The day button's calendar of the money forms: 730 days back to tomorrow, opening on the form's day.
std::optional<QDate> pickMoneyFormDay(QWidget* parent, const l10n::AppStrings& strings, QDate current);

} // namespace widgets
