/*
 * Sets up number fields and the line that shows why their text was refused. A field's rule is
 * copied onto it as dynamic properties, so code that finds the widget can read its limits without
 * holding the rule.
 */
#include "widgets/number_field.h"
#include "branding/app_colors.h"

#include "utils/typed_number.h"

#include <QLabel>
#include <QLineEdit>

namespace widgets {

void markNumberField(QLineEdit* field, const QString& label, const utils::NumberRule& rule, const QString& saveButton)
{
    // The digits-only hint leaves out signs and decimal points, so it suits just whole numbers
    // that cannot go below zero.
    field->setInputMethodHints(rule.whole && rule.minimum >= 0 ? Qt::ImhDigitsOnly : Qt::ImhFormattedNumbersOnly);
    field->setProperty("numberLabel", label);
    field->setProperty("numberEmptyTaken", rule.whenEmpty.has_value() || rule.optional);
    field->setProperty("numberMinimum", rule.minimum);
    field->setProperty("numberMaximum", rule.maximum);
    field->setProperty("numberWhole", rule.whole);
    field->setProperty("numberSave", saveButton);
}

QLabel* refusalLabel(QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    label->hide();
    return label;
}

void showRefusal(QLabel* label, const QString& message)
{
    label->setText(message);
    label->setVisible(!message.isEmpty());
}

} // namespace widgets
