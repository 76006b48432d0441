/*
 * Edits vital signs and checklist conditions in the settings and creates new ones. A card reads
 * its two bound fields again on each text change and hands the resulting definition to the
 * callback it was built with, while refusal() reports text that could not be read as a number. The
 * two dialogs offer the built-in entries missing from the current list, or a custom entry by name.
 * Either way m_result is filled before accept(), and the static ask() returns that value, or
 * nothing after a cancel. Card and sign dialog share boundRule(), and custom entries take their
 * ids from newVitalId().
 */
#include "screens/settings/vital_sign_settings_card.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "models/vital_sign_labels.h"
#include "screens/settings/clinic_time_dialogs.h"
#include "screens/settings/settings_group_card.h"
#include "utils/text_direction.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace screens {

// The clock gives milliseconds, scaled here to microseconds, so the last three digits start out as
// zeros and only the tie-break below fills them. Both prefixes draw on the same counter. The
// counter starts at zero in each run of the program, where the first id comes from the clock
// alone.
QString newVitalId(const QString& prefix)
{
    // Two additions within one microsecond still get different ids.
    static qint64 last = 0;
    qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
    // Covers a second call in the same millisecond as well as a clock that was set back: with last
    // at 5000, a now of 5000 or of 3000 both become 5001.
    if (now <= last)
        now = last + 1;
    last = now;
    return prefix + QString::number(now);
}

// The body reads m_definition and never the parameter, which has been moved from by then. The
// strings are kept by reference and must outlive the card, since refusal() uses them later.
VitalSignSettingsCard::VitalSignSettingsCard(models::VitalSignDefinition definition, const l10n::AppStrings& strings,
    std::function<void(const models::VitalSignDefinition&)> changed, QWidget* parent)
    : QFrame(parent)
    , m_strings(strings)
    , m_definition(std::move(definition))
    , m_changed(std::move(changed))
    , m_min(new QLineEdit(this))
    , m_max(new QLineEdit(this))
{
    setObjectName(QStringLiteral("vital-sign-settings-") + m_definition.id);
    setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* name = new QLabel(models::vitalSignLabel(strings, m_definition), this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    top->addWidget(name);
    if (!m_definition.unit.isEmpty()) {
        auto* unit = new QLabel(utils::isolatedLtr(m_definition.unit), this);
        unit->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
        top->addWidget(unit);
    }
    top->addStretch(1);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("vital-sign-remove"));
    remove->setIcon(widgets::IconProvider::icon(QStringLiteral("close"), AppColors::errorInk, 18));
    remove->setToolTip(strings.removeItem());
    // The card does not take itself out of the list: it only signals, and the listener decides
    // what happens to it and to its definition.
    connect(remove, &QToolButton::clicked, this, &VitalSignSettingsCard::removeRequested);
    top->addWidget(remove);
    column->addLayout(top);
    auto* bounds = new QHBoxLayout;
    m_min->setObjectName(QStringLiteral("vital-min"));
    m_max->setObjectName(QStringLiteral("vital-max"));
    m_min->setPlaceholderText(strings.normalMinimum());
    m_max->setPlaceholderText(strings.normalMaximum());
    // Both fields are filled before textChanged is connected further down, so building a card does
    // not call m_changed. An absent bound leaves its field empty, which cardBound() reads back as
    // absent.
    if (m_definition.normalMin)
        m_min->setText(models::compactVitalNumber(*m_definition.normalMin));
    if (m_definition.normalMax)
        m_max->setText(models::compactVitalNumber(*m_definition.normalMax));
    widgets::markNumberField(m_min, strings.normalMinimum(), boundRule(), QStringLiteral("settings-save-vital-signs"));
    widgets::markNumberField(m_max, strings.normalMaximum(), boundRule(), QStringLiteral("settings-save-vital-signs"));
    for (QLineEdit* f : { m_min, m_max }) {
        widgets::makeLeftToRightField(f, widgets::LtrField::amount);
        connect(f, &QLineEdit::textChanged, this, &VitalSignSettingsCard::fieldChanged);
    }
    bounds->addWidget(new QLabel(strings.normalMinimum(), this));
    bounds->addWidget(m_min, 1);
    bounds->addWidget(new QLabel(strings.normalMaximum(), this));
    bounds->addWidget(m_max, 1);
    column->addLayout(bounds);
}

// Either side of the range may be left out, hence optional. Callers still compare the refusal with
// NumberRefusal::empty themselves, so that a bound left out is kept apart from one that cannot be
// read.
utils::NumberRule VitalSignSettingsCard::boundRule()
{
    utils::NumberRule rule = utils::decimalRule(-1e9, 1e9);
    rule.optional = true;
    return rule;
}

// With a previous bound of 60, empty text gives no bound, "72" gives 72 and "abc" gives 60 again.
std::optional<double> VitalSignSettingsCard::cardBound(const QString& text, std::optional<double> previous)
{
    const utils::TypedNumber bound = utils::readTypedNumber(text, boundRule());
    // Tested before ok(), so the outcome for empty text does not depend on whether an optional
    // rule counts it as accepted.
    if (bound.refusal == utils::NumberRefusal::empty)
        return std::nullopt;
    return bound.ok() ? std::optional(bound.value) : previous;
}

// Reads the fields afresh, because m_definition holds the last readable bounds and does not show
// that the text now in a field is bad. The first bad field wins: with both wrong, the message
// names the minimum.
QString VitalSignSettingsCard::refusal() const
{
    for (auto [label, field] :
        { std::pair { m_strings.normalMinimum(), m_min }, std::pair { m_strings.normalMaximum(), m_max } }) {
        const utils::TypedNumber bound = utils::readTypedNumber(field->text(), boundRule());
        if (!bound.ok() && bound.refusal != utils::NumberRefusal::empty)
            return utils::typedNumberMessage(m_strings,
                models::vitalSignLabel(m_strings, m_definition) + QStringLiteral(" · ") + label, bound, boundRule());
    }
    return QString();
}

// Both bounds are read again whichever field changed. The bound in force is passed as the previous
// one, so going from "12" to "12x" leaves 12 in the definition. The callback runs on each change,
// even when the bounds come out the same, and must hold a callable function.
void VitalSignSettingsCard::fieldChanged()
{
    m_definition.normalMin = cardBound(m_min->text(), m_definition.normalMin);
    m_definition.normalMax = cardBound(m_max->text(), m_definition.normalMax);
    m_changed(m_definition);
}

// Built-in signs and custom fields share one scrolled column, while the error line and the buttons
// stay outside it. A click on a built-in row ends the dialog at once with that sign, whatever the
// custom fields contain; those are read when the add button calls submit(). The strings are kept
// by reference and must live as long as the dialog.
AddVitalSignDialog::AddVitalSignDialog(const l10n::AppStrings& strings,
                                       const QList<models::VitalSignDefinition>& current, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_name(new QLineEdit(this)), m_unit(new QLineEdit(this)),
      m_min(new QLineEdit(this)), m_max(new QLineEdit(this)), m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("addVitalSignDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.addVitalSign());
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // A spacer without height but with a fixed width keeps the scrolled column at least 360 pixels
    // wide and still lets it grow.
    column->addSpacerItem(new QSpacerItem(360, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    // Ids decide what is already in the list, not names: a sign listed under a changed name is
    // still left out of the offer.
    QSet<QString> taken;
    for (const models::VitalSignDefinition& d : current)
        taken.insert(d.id);
    QList<models::VitalSignDefinition> available;
    for (const models::VitalSignDefinition& d : models::builtInVitalSigns())
        if (!taken.contains(d.id))
            available << d;
    // When each built-in sign is in use, the heading goes too and the custom fields stand alone.
    if (!available.isEmpty()) {
        column->addWidget(new QLabel(strings.availableVitalSigns(), this));
        for (const models::VitalSignDefinition& d : available) {
            QStringList sub;
            if (!d.unit.isEmpty())
                sub << utils::isolatedLtr(d.unit); // a unit does not turn a right-to-left line around
            const QString range = models::vitalNormalRange(strings, d);
            if (!range.isEmpty())
                sub << range;
            // The row is a button carrying labels in a layout of its own, so that the name can
            // wrap and the second line can have its own colour.
            auto* row = new SettingsRowButton(body);
            row->setObjectName(QStringLiteral("builtin-") + d.id);
            row->setAutoRaise(true);
            row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            auto* texts = new QVBoxLayout(row);
            texts->setContentsMargins(8, 4, 8, 4);
            auto* name = new QLabel(models::vitalSignLabel(strings, d), row);
            name->setWordWrap(true);
            texts->addWidget(name);
            if (!sub.isEmpty()) {
                auto* detail = new QLabel(sub.join(QStringLiteral(" · ")), row);
                detail->setWordWrap(true);
                detail->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
                texts->addWidget(detail);
            }
            // The definition is captured by value, since d refers into a local list that is gone
            // by the time somebody clicks. m_result is set before accept() because ask() reads it
            // as soon as the dialog has ended.
            connect(row, &QToolButton::clicked, this, [this, d] {
                m_result = d;
                accept();
            });
            column->addWidget(row);
        }
    }
    column->addWidget(new QLabel(strings.customVitalSign(), this));
    m_name->setPlaceholderText(strings.vitalSignName());
    m_unit->setPlaceholderText(strings.measurementUnit());
    m_min->setPlaceholderText(strings.normalMinimum());
    m_max->setPlaceholderText(strings.normalMaximum());
    for (QLineEdit* f : { m_min, m_max })
        widgets::makeLeftToRightField(f, widgets::LtrField::amount);
    // The last argument is the object name given to the add button below; the two have to stay the
    // same.
    widgets::markNumberField(
        m_min, strings.normalMinimum(), VitalSignSettingsCard::boundRule(), QStringLiteral("addVitalSignSubmit"));
    widgets::markNumberField(
        m_max, strings.normalMaximum(), VitalSignSettingsCard::boundRule(), QStringLiteral("addVitalSignSubmit"));
    for (QLineEdit* f : {m_name, m_unit, m_min, m_max})
        column->addWidget(f);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_error->setWordWrap(true);
    m_error->hide();
    // Handed over once the body has its layout and its contents; from here on the scroll area owns
    // it.
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // Under the scrolled list, over the buttons: a refusal shows where the person presses, whatever the scroll.
    outer->addWidget(m_error);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(strings.cancel(), this);
    auto* add = new QPushButton(strings.addVitalSign(), this);
    add->setObjectName(QStringLiteral("addVitalSignSubmit"));
    actions->addWidget(cancel);
    actions->addWidget(add);
    outer->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &AddVitalSignDialog::submit);
    keepButtonTexts(this);
    widgets::fitDialogToContent(this, scroll);
}

// A new sign has no earlier bound to fall back on, so refused text gives none, where cardBound()
// would keep the previous one. Used alone, this cannot tell empty text from bad text.
std::optional<double> AddVitalSignDialog::dialogBound(const QString& text)
{
    const utils::TypedNumber bound = utils::readTypedNumber(text, VitalSignSettingsCard::boundRule());
    return bound.ok() ? std::optional(bound.value) : std::nullopt;
}

// Checks the name first, then each bound as a number, then the bounds against each other, and
// stops at the first failure, so one problem is reported at a time. The refusal pointer must not
// be null; it is written on failure and left alone on success.
std::optional<models::VitalSignDefinition> AddVitalSignDialog::custom(QString* refusal) const
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        *refusal = m_strings.vitalSignNameRequired();
        return std::nullopt;
    }
    const utils::NumberRule rule = VitalSignSettingsCard::boundRule();
    // Has to come before the dialogBound() calls below. They return nothing for bad text just as
    // for empty text, so without this loop a mistyped minimum would be stored as no minimum.
    for (auto [label, field] :
        { std::pair { m_strings.normalMinimum(), m_min }, std::pair { m_strings.normalMaximum(), m_max } }) {
        const utils::TypedNumber bound = utils::readTypedNumber(field->text(), rule);
        if (!bound.ok() && bound.refusal != utils::NumberRefusal::empty) {
            *refusal = utils::typedNumberMessage(m_strings, label, bound, rule);
            return std::nullopt;
        }
    }
    const std::optional<double> min = dialogBound(m_min->text());
    const std::optional<double> max = dialogBound(m_max->text());
    // Compared only when both are there, and equal bounds pass: 60 to 60 is accepted, 100 to 60 is
    // refused, and 60 without a maximum is accepted.
    if (min && max && *min > *max) {
        *refusal = m_strings.normalRangeInvalid();
        return std::nullopt;
    }
    models::VitalSignDefinition d;
    // Drawn after the checks, so a refused attempt uses up no id.
    d.id = newVitalId(QStringLiteral("custom_"));
    d.name = name;
    d.unit = m_unit->text().trimmed();
    d.normalMin = min;
    d.normalMax = max;
    return d;
}

// m_result takes whatever custom() returns, so a refused attempt also clears it and the dialog
// stays open without an answer. The dialog closes only when there is a definition to hand back.
void AddVitalSignDialog::submit()
{
    QString refusal;
    m_result = custom(&refusal);
    if (!m_result) {
        m_error->setText(refusal);
        m_error->show();
        // The refusal takes room of its own: the dialog stays within its window and the list scrolls instead.
        widgets::fitDialogToContent(this, findChild<QScrollArea*>());
        return;
    }
    accept();
}

std::optional<models::VitalSignDefinition> AddVitalSignDialog::ask(QWidget* parent, const l10n::AppStrings& strings,
                                                                   const QList<models::VitalSignDefinition>& current)
{
    // result() here is the dialog's own answer, not QDialog's code.
    return widgets::execOwnedDialog(new AddVitalSignDialog(strings, current, parent),
        [](AddVitalSignDialog* d) -> std::optional<models::VitalSignDefinition> {
            if (d->QDialog::result() != QDialog::Accepted)
                return std::nullopt;
            return d->result();
        });
}

// Adds the built-in rows while walking the catalogue, without collecting them first as the sign
// dialog does. The rows, the name field and the error line share one column that does not scroll.
AddChecklistItemDialog::AddChecklistItemDialog(const l10n::AppStrings& strings,
                                               const QList<models::VitalChecklistDefinition>& current, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_name(new QLineEdit(this)), m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("addChecklistItemDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.addChecklistItem());
    auto* column = new QVBoxLayout(this);
    QSet<QString> taken;
    for (const models::VitalChecklistDefinition& c : current)
        taken.insert(c.id);
    bool anyBuiltIn = false;
    for (const models::VitalChecklistDefinition& c : models::builtInVitalChecklist()) {
        if (taken.contains(c.id))
            continue;
        // The heading is added just before the first row that is really offered, so it does not
        // appear over an empty list.
        if (!anyBuiltIn)
            column->addWidget(new QLabel(strings.availableChecklistItems(), this));
        anyBuiltIn = true;
        auto* row = new QPushButton(models::vitalChecklistLabel(strings, c), this);
        row->setObjectName(QStringLiteral("builtin-") + c.id);
        row->setFlat(true);
        // Captured by value, as the row outlives the loop variable.
        connect(row, &QPushButton::clicked, this, [this, c] {
            m_result = c;
            accept();
        });
        column->addWidget(row);
    }
    column->addWidget(new QLabel(strings.customChecklistItem(), this));
    m_name->setPlaceholderText(strings.checklistItemName());
    column->addWidget(m_name);
    // With no built-in row to click, a typed name is the only way to add something, so the field
    // takes the focus from the start.
    if (!anyBuiltIn)
        m_name->setFocus();
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::errorInk.name()));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);
    column->addSpacerItem(new QSpacerItem(340, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* cancel = new QPushButton(strings.cancel(), this);
    auto* add = new QPushButton(strings.addChecklistItem(), this);
    actions->addWidget(cancel);
    actions->addWidget(add);
    column->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(add, &QPushButton::clicked, this, &AddChecklistItemDialog::submit);
    keepButtonTexts(this);
    widgets::fitDialogToContent(this);
}

// A name made of blanks is empty after trimming and is refused with the dialog left open. The name
// is the only thing checked here, and the error text is the same each time.
void AddChecklistItemDialog::submit()
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_error->setText(m_strings.checklistItemNameRequired());
        m_error->show();
        return;
    }
    models::VitalChecklistDefinition c;
    // The longer prefix keeps the ids of conditions apart from those of custom signs, though both
    // come from one counter.
    c.id = newVitalId(QStringLiteral("custom_check_"));
    c.name = name;
    m_result = c;
    accept();
}

std::optional<models::VitalChecklistDefinition> AddChecklistItemDialog::ask(
    QWidget* parent, const l10n::AppStrings& strings, const QList<models::VitalChecklistDefinition>& current)
{
    return widgets::execOwnedDialog(new AddChecklistItemDialog(strings, current, parent),
        [](AddChecklistItemDialog* d) -> std::optional<models::VitalChecklistDefinition> {
            // The qualified call reads the dialog code of the base class, which the
            // optional-returning result() of this class hides. Cancelling gives no value.
            if (d->QDialog::result() != QDialog::Accepted)
                return std::nullopt;
            return d->result();
        });
}

} // namespace screens
