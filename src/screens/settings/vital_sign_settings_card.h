#pragma once

#include "models/vital_signs.h"
#include "utils/typed_number.h"

#include <QDialog>
#include <QFrame>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace l10n {
class AppStrings;
}

namespace screens {

// One vital sign of the settings: its name and unit, and its normal range as two fields. Every change of a
// field hands the new definition on at once.
class VitalSignSettingsCard : public QFrame {
    Q_OBJECT
public:
    VitalSignSettingsCard(models::VitalSignDefinition definition, const l10n::AppStrings& strings,
                          std::function<void(const models::VitalSignDefinition&)> changed, QWidget* parent = nullptr);

    QLineEdit* minimumField() const { return m_min; }
    QLineEdit* maximumField() const { return m_max; }

    // The numbers a bound field reads (card and add dialog alike).
    static utils::NumberRule boundRule();
    // A bound as typed on a card: empty clears it, a decimal comma counts as a point, anything else that is
    // not a number keeps the previous bound (and Save is refused while it shows: see refusal()).
    static std::optional<double> cardBound(const QString& text, std::optional<double> previous);
    // Why a Save cannot take this card's bounds as typed, naming the sign and the bound; empty when both read.
    QString refusal() const;

signals:
    void removeRequested();

private:
    void fieldChanged();

    const l10n::AppStrings& m_strings;
    models::VitalSignDefinition m_definition;
    std::function<void(const models::VitalSignDefinition&)> m_changed;
    QLineEdit* m_min;
    QLineEdit* m_max;
};

// Adds a sign: one of the built-in signs not in the list, or a named custom one with an optional range.
class AddVitalSignDialog : public QDialog {
    Q_OBJECT
public:
    AddVitalSignDialog(const l10n::AppStrings& strings, const QList<models::VitalSignDefinition>& current,
                       QWidget* parent = nullptr);

    static std::optional<models::VitalSignDefinition> ask(QWidget* parent, const l10n::AppStrings& strings,
                                                          const QList<models::VitalSignDefinition>& current);

    // A bound as typed here, read as on a card; none when empty or refused (Save says why).
    static std::optional<double> dialogBound(const QString& text);
    // The custom sign the fields describe, or the catalogue text that refuses it.
    std::optional<models::VitalSignDefinition> custom(QString* refusal) const;
    std::optional<models::VitalSignDefinition> result() const { return m_result; }

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* unitField() const { return m_unit; }
    QLineEdit* minimumField() const { return m_min; }
    QLineEdit* maximumField() const { return m_max; }
    QLabel* errorLabel() const { return m_error; }
    void submit();

private:
    const l10n::AppStrings& m_strings;
    QLineEdit* m_name;
    QLineEdit* m_unit;
    QLineEdit* m_min;
    QLineEdit* m_max;
    QLabel* m_error;
    std::optional<models::VitalSignDefinition> m_result;
};

// Adds a condition: a built-in one not in the list, or a named custom one.
class AddChecklistItemDialog : public QDialog {
    Q_OBJECT
public:
    AddChecklistItemDialog(const l10n::AppStrings& strings, const QList<models::VitalChecklistDefinition>& current,
                           QWidget* parent = nullptr);

    static std::optional<models::VitalChecklistDefinition> ask(QWidget* parent, const l10n::AppStrings& strings,
                                                               const QList<models::VitalChecklistDefinition>& current);
    std::optional<models::VitalChecklistDefinition> result() const { return m_result; }
    QLineEdit* nameField() const { return m_name; }
    QLabel* errorLabel() const { return m_error; }
    void submit();

private:
    const l10n::AppStrings& m_strings;
    QLineEdit* m_name;
    QLabel* m_error;
    std::optional<models::VitalChecklistDefinition> m_result;
};

// "custom_" (a sign) or "custom_check_" (a condition) and the time in microseconds, never one given before.
QString newVitalId(const QString& prefix);

} // namespace screens
