#pragma once
// The card in which the vital signs of a visit are typed and shown: one number field per reading, marked
// red outside its normal range, and the checklist of conditions. It reports a whole VitalSigns record after
// every change, and what that change was, and writes nowhere itself; read-only it shows a past visit's readings.

#include "models/vital_signs.h"
#include "utils/typed_number.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace l10n {
class AppStrings;
}

namespace widgets {

class VitalSignsForm : public QFrame {
    Q_OBJECT
public:
    struct Options {
        std::optional<models::VitalSigns> initial;
        std::optional<QList<models::VitalSignDefinition>> definitions;
        std::optional<QList<models::VitalChecklistDefinition>> checklistDefinitions;
        bool readOnly = false;
    };

    VitalSignsForm(const l10n::AppStrings& strings, Options options, QWidget* parent = nullptr);

    // A typed reading, by the one reader of typed numbers (a decimal comma reads as a point); blank or refused
    // is no value.
    static std::optional<double> readValue(const QString& text);
    static utils::NumberRule readingRule();
    static bool outOfRange(const models::VitalSignDefinition& definition, std::optional<double> value);

    // The record as the fields and ticks hold it now.
    models::VitalSigns current() const;
    QLineEdit* entry(const QString& id) const { return m_entries.value(id); }
    QCheckBox* check(const QString& id) const { return m_checks.value(id); }
    bool isMarked(const QString& id) const;

signals:
    void changed(const models::VitalSigns& vitals);
    // The same change as the record before and after it, for a holder that other views write to as well
    // (models::VitalSigns::applyEdit).
    void edited(const models::VitalSigns& before, const models::VitalSigns& after);

private:
    void buildField(QWidget* host, const models::VitalSignDefinition& definition);
    void fieldChanged(const QString& id);
    void restyle(const QString& id);
    void report();

    const l10n::AppStrings& m_strings;
    bool m_readOnly;
    QList<models::VitalSignDefinition> m_definitions;
    QList<models::VitalChecklistDefinition> m_checklistDefinitions;
    QHash<QString, QLineEdit*> m_entries;
    QHash<QString, QLabel*> m_labels;
    QHash<QString, QLabel*> m_ranges;
    QHash<QString, QLabel*> m_refusals;
    QHash<QString, QCheckBox*> m_checks;
    QMap<QString, bool> m_ticks;
    // Readings of the starting record that no field shows: carried as they were, like unknown ticks.
    std::optional<models::VitalSigns> m_initial;
    models::VitalSigns m_reported; // what the last change reported (at first, what the form was opened with)
};

} // namespace widgets
