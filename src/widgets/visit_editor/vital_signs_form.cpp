/*
 * Turns a VitalSigns record into number fields and check boxes, and their state back into a
 * record. The constructor settles the definitions, builds the fields and fills them from the
 * starting record. A text change then runs through fieldChanged(), which recolours the field,
 * updates its refusal message and calls report(); a tick goes to report() directly. There
 * current() rebuilds the whole record, which is emitted along with the one before. m_reported ties
 * this together: it is the "before" of the next edit and the fallback for text that cannot be
 * read.
 */
#include "widgets/visit_editor/vital_signs_form.h"

#include "l10n/app_strings.h"
#include "models/vital_sign_labels.h"
#include "utils/text_direction.h"
#include "widgets/flow_layout.h"
#include "widgets/number_field.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

namespace widgets {

namespace vital_signs_form_detail {

// The limits in readingRule() keep a reading within a million either way, so the rounded number
// fits an int.
std::optional<int> whole(std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    return int(std::round(*value)); // halves away from zero
}

} // namespace vital_signs_form_detail

VitalSignsForm::VitalSignsForm(const l10n::AppStrings& strings, Options options, QWidget* parent)
    : QFrame(parent)
    , m_strings(strings)
    , m_readOnly(options.readOnly)
    , m_initial(options.initial)
{
    setObjectName(QStringLiteral("vitalSignsForm"));
    setFrameShape(QFrame::StyledPanel);
    // A list given in the options wins, even an empty one; next come the definitions stored in the
    // starting record, and the built-in set is last. The checklist below is chosen in the same
    // order.
    if (options.definitions)
        m_definitions = *options.definitions;
    else if (options.initial)
        m_definitions = options.initial->definitions;
    else
        m_definitions = models::builtInVitalSigns();
    if (options.checklistDefinitions)
        m_checklistDefinitions = *options.checklistDefinitions;
    else if (options.initial)
        m_checklistDefinitions = options.initial->checklistDefinitions;
    else
        m_checklistDefinitions = models::builtInVitalChecklist();
    // All stored ticks are taken, also those that no definition here shows, so that current()
    // hands them on.
    if (options.initial)
        m_ticks = options.initial->checklistItems;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* title = new QLabel(strings.vitalSigns(), this);
    title->setObjectName(QStringLiteral("vitalSignsTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    auto* fields = new QWidget(this);
    auto* fieldFlow = new FlowLayout(fields, 12);
    fieldFlow->setContentsMargins(0, 0, 0, 0);
    for (const models::VitalSignDefinition& definition : m_definitions) {
        const std::optional<double> value = options.initial ? options.initial->valueFor(definition.id) : std::nullopt;
        // A read-only form skips readings without a value, so m_entries can lack an id that
        // m_definitions holds; lookups by id must expect null.
        if (m_readOnly && !value)
            continue;
        buildField(fields, definition);
        // The entry is already connected, so in an editable form this runs fieldChanged() and
        // report() before the later fields exist. Nobody can be connected to the form's signals
        // yet, and the constructor's last line replaces the partial record.
        if (value)
            m_entries.value(definition.id)->setText(models::compactVitalNumber(*value));
        // Not covered by the text change above: fieldChanged() returns early when read-only, and a
        // field without a value gets no text at all.
        restyle(definition.id);
    }
    // With no field built, the empty container is deleted so that it takes no place in the column.
    if (!m_entries.isEmpty())
        column->addWidget(fields);
    else
        delete fields;

    QList<models::VitalChecklistDefinition> shownChecks;
    for (const models::VitalChecklistDefinition& definition : m_checklistDefinitions) {
        if (!m_readOnly || m_ticks.value(definition.id))
            shownChecks << definition;
    }
    if (!shownChecks.isEmpty()) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        column->addWidget(line);
        auto* checks = new QWidget(this);
        auto* checkFlow = new FlowLayout(checks, 8);
        checkFlow->setContentsMargins(0, 0, 0, 0);
        for (const models::VitalChecklistDefinition& definition : shownChecks) {
            auto* box = new QCheckBox(models::vitalChecklistLabel(strings, definition), checks);
            box->setFixedWidth(150);
            // Set before toggled is connected, so opening the form reports no tick.
            box->setChecked(m_ticks.value(definition.id));
            box->setEnabled(!m_readOnly);
            const QString id = definition.id;
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
                if (m_readOnly)
                    return;
                // Unticking stores false under the id and does not remove the key.
                m_ticks.insert(id, on);
                report();
            });
            checkFlow->addWidget(box);
            m_checks.insert(id, box);
        }
        column->addWidget(checks);
    }
    column->addStretch(1);
    // The baseline for the first edit, taken once all fields and ticks are in place.
    m_reported = current();
}

// The host must already have its layout, as the field is added to it here. The entry is connected
// last, when the label and refusal that fieldChanged() looks up are registered.
void VitalSignsForm::buildField(QWidget* host, const models::VitalSignDefinition& definition)
{
    auto* field = new QWidget(host);
    field->setMinimumWidth(180); // wider where a language's label or unit needs more
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new QLabel(models::vitalSignLabel(m_strings, definition), field);
    column->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    auto* entry = new QLineEdit(field);
    entry->setObjectName(QStringLiteral("vital_") + definition.id);
    entry->setPlaceholderText(definition.unit);
    entry->setReadOnly(m_readOnly);
    // Saved as typed: no button.
    markNumberField(entry, models::vitalSignLabel(m_strings, definition), readingRule(), QString());
    row->addWidget(entry, 1);
    if (!definition.unit.isEmpty()) {
        auto* unit = new QLabel(utils::isolatedLtr(definition.unit), field);
        unit->setEnabled(false);
        row->addWidget(unit);
    }
    column->addLayout(row);
    const QString range = models::vitalNormalRange(m_strings, definition);
    if (!range.isEmpty()) {
        auto* rangeLabel = new QLabel(range, field);
        rangeLabel->setWordWrap(true);
        column->addWidget(rangeLabel);
        m_ranges.insert(definition.id, rangeLabel);
    }
    QLabel* refusal = refusalLabel(field, QStringLiteral("vitalRefusal"));
    column->addWidget(refusal);
    m_refusals.insert(definition.id, refusal);
    host->layout()->addWidget(field);
    m_entries.insert(definition.id, entry);
    m_labels.insert(definition.id, label);
    const QString id = definition.id;
    connect(entry, &QLineEdit::textChanged, this, [this, id] { fieldChanged(id); });
}

// The entry, the reader and the refusal message all use this one rule, so they share the same
// limits. It is optional because a reading may be left blank.
utils::NumberRule VitalSignsForm::readingRule()
{
    utils::NumberRule rule = utils::decimalRule(-1e6, 1e6);
    rule.optional = true;
    return rule;
}

std::optional<double> VitalSignsForm::readValue(const QString& text)
{
    const utils::TypedNumber reading = utils::readTypedNumber(text, readingRule());
    return reading.ok() ? std::optional(reading.value) : std::nullopt;
}

// The limits themselves count as normal, and a missing limit does not bound that side: with 60 and
// 100, the values 60 and 100 pass while 59 and 101 are out of range.
bool VitalSignsForm::outOfRange(const models::VitalSignDefinition& definition, std::optional<double> value)
{
    if (!value)
        return false;
    return (definition.normalMin && *value < *definition.normalMin)
        || (definition.normalMax && *value > *definition.normalMax);
}

// Judged from the text now in the field, not from the last reported record, so refused text is not
// marked even while its earlier reading is kept.
bool VitalSignsForm::isMarked(const QString& id) const
{
    const QLineEdit* entry = m_entries.value(id);
    if (!entry)
        return false;
    for (const models::VitalSignDefinition& definition : m_definitions) {
        if (definition.id == id)
            return outOfRange(definition, readValue(entry->text()));
    }
    return false;
}

void VitalSignsForm::restyle(const QString& id)
{
    const bool marked = isMarked(id);
    const QString red = AppColors::errorInk.name();
    if (QLabel* label = m_labels.value(id))
        label->setStyleSheet(marked ? QStringLiteral("color: %1;").arg(red) : QString());
    if (QLineEdit* entry = m_entries.value(id)) {
        entry->setStyleSheet(marked
                ? QStringLiteral("QLineEdit { color: %1; font-weight: bold; border: 1px solid %1; }").arg(red)
                : QString());
    }
    if (QLabel* range = m_ranges.value(id)) {
        range->setStyleSheet(marked ? QStringLiteral("color: %1;").arg(red) : QString());
        // The range text is greyed out while the reading is normal or absent and enabled when
        // marked, so that the red shows.
        range->setEnabled(marked);
    }
}

void VitalSignsForm::fieldChanged(const QString& id)
{
    if (m_readOnly)
        return;
    restyle(id);
    if (QLabel* refusal = m_refusals.value(id)) {
        const utils::TypedNumber reading = utils::readTypedNumber(m_entries.value(id)->text(), readingRule());
        // A blank field is no mistake, so it gets an empty message.
        const bool typed = reading.refusal != utils::NumberRefusal::empty;
        showRefusal(refusal,
            typed ? utils::typedNumberMessage(m_strings, m_labels.value(id)->text(), reading, readingRule())
                  : QString());
    }
    report();
}

void VitalSignsForm::report()
{
    // Copied before m_reported is overwritten. current() must still find the previous record in
    // m_reported, because refused fields take their reading from there.
    const models::VitalSigns before = m_reported;
    m_reported = current();
    emit changed(m_reported);
    emit edited(before, m_reported);
}

models::VitalSigns VitalSignsForm::current() const
{
    models::VitalSigns vitals;
    // What the starting record held beyond the fields shown goes on unchanged.
    if (m_initial) {
        vitals = *m_initial;
        // Custom readings with a definition are taken out first and put back below only if they
        // have a value; otherwise an emptied field would keep its starting value.
        for (const models::VitalSignDefinition& definition : m_definitions)
            vitals.customValues.remove(definition.id);
    }
    // A field whose text is refused keeps the reading reported before it: a typo never clears a stored value.
    const auto field = [this](const QString& id) -> std::optional<double> {
        const QLineEdit* entry = m_entries.value(id);
        if (!entry)
            return std::nullopt;
        const utils::TypedNumber reading = utils::readTypedNumber(entry->text(), readingRule());
        if (reading.ok())
            return reading.value;
        // If 72 was reported and the text then becomes unreadable, the record still says 72; if
        // the field is emptied, the reading is cleared.
        return reading.refusal == utils::NumberRefusal::empty ? std::nullopt : m_reported.valueFor(id);
    };
    // The flags share their index with the names below and with the assignments further down: a
    // new built-in reading needs a larger array, a name at the end and its own assignment.
    bool shown[9] = {};
    const QStringList builtIns { QStringLiteral("bloodPressureSystolic"), QStringLiteral("bloodPressureDiastolic"),
        QStringLiteral("temperature"), QStringLiteral("pulse"), QStringLiteral("weight"), QStringLiteral("height"),
        QStringLiteral("spO2"), QStringLiteral("bloodSugar"), QStringLiteral("respiratoryRate") };
    for (const models::VitalSignDefinition& definition : m_definitions) {
        const qsizetype index = builtIns.indexOf(definition.id);
        if (index >= 0) {
            shown[index] = true;
            continue;
        }
        if (const std::optional<double> value = field(definition.id))
            vitals.customValues.insert(definition.id, *value);
    }
    using vital_signs_form_detail::whole;
    // Only readings with a definition are overwritten; the others keep what the starting record
    // held. Those passed through whole() lose their decimals, so a pulse of 72.5 becomes 73, while
    // a weight of 70.5 stays as typed.
    if (shown[0])
        vitals.bloodPressureSystolic = whole(field(builtIns[0]));
    if (shown[1])
        vitals.bloodPressureDiastolic = whole(field(builtIns[1]));
    if (shown[2])
        vitals.temperature = field(builtIns[2]);
    if (shown[3])
        vitals.pulse = whole(field(builtIns[3]));
    if (shown[4])
        vitals.weight = field(builtIns[4]);
    if (shown[5])
        vitals.height = field(builtIns[5]);
    if (shown[6])
        vitals.spO2 = whole(field(builtIns[6]));
    if (shown[7])
        vitals.bloodSugar = field(builtIns[7]);
    if (shown[8])
        vitals.respiratoryRate = whole(field(builtIns[8]));
    vitals.checklistItems = m_ticks;
    // The record carries the definitions it was filled in with, so a form opened on it later
    // without its own lists shows the same set.
    vitals.definitions = m_definitions;
    vitals.checklistDefinitions = m_checklistDefinitions;
    return vitals;
}

} // namespace widgets
