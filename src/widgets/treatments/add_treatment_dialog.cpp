/*
 * Edits one treatment in memory and hands back the finished record. The inputs seed the chosen
 * procedure, the teeth and the text fields; each change then goes through refresh(), which redraws
 * what depends on them and decides whether Save is enabled. Save calls built() to turn that state
 * into a new record or a changed copy of the existing one, and keeps it in m_result. Price and
 * discount live as text in their fields and are read again under one shared number rule whenever
 * they are needed.
 */
#include "widgets/treatments/add_treatment_dialog.h"

#include "branding/app_colors.h"
#include "branding/app_vertical.h"
#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "utils/typed_number.h"
#include "widgets/icon_provider.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/procedure_picker.h"
#include "widgets/teeth/tooth_chart_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// Minimum width of the scrolled form; the dialog's starting width is worked out from it.
constexpr int kAddTreatmentWidth = 560;

// Price and discount: amounts, 0 when left empty.
utils::NumberRule treatmentAmountRule()
{
    utils::NumberRule rule = utils::amountRule();
    // An empty field reads as a good 0 rather than a refusal, so leaving the price or discount
    // blank does not block Save.
    rule.whenEmpty = 0;
    return rule;
}

QLineEdit* amountField(const QString& label, const QString& currency, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(label);
    // The last argument is the same text as the Save button's object name set in the dialog's
    // constructor; keep the two equal.
    markNumberField(field, label, treatmentAmountRule(), QStringLiteral("saveTreatment"));
    auto* suffix = new QLabel(currency, field);
    suffix->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                              .arg(AppColors::mutedText.name(QColor::HexArgb)));
    // Digits before the currency in every language, and the typed digits never run under the currency.
    makeLeftToRightField(field, LtrField::amount);
    // Reserves the currency's width plus the row's right margin of 8: a currency label 30 pixels
    // wide keeps the last 38 pixels free of digits.
    field->setTextMargins(0, 0, suffix->sizeHint().width() + 8, 0);
    auto* row = new QHBoxLayout(field);
    row->setContentsMargins(8, 0, 8, 0);
    row->addStretch(1);
    row->addWidget(suffix);
    field->setProperty("suffix", currency);
    return field;
}

} // namespace

// Builds the form in an order that matters: the chosen procedure and teeth are set first, then the
// widgets, then the existing record's texts, and refresh() runs before the size is measured. The
// price and discount start as null because they need the content widget as parent, so refresh()
// must not run before both exist.
AddTreatmentDialog::AddTreatmentDialog(const l10n::AppStrings& strings, AddTreatmentInputs inputs, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_inputs(std::move(inputs))
    , m_noProcedures(new QLabel(strings.noProcedures()))
    , m_procedureField(new QPushButton)
    , m_price(nullptr)
    , m_discount(nullptr)
    , m_net(new QLabel)
    , m_notes(new QPlainTextEdit)
    , m_cancel(new QPushButton(strings.cancel(), this))
    , m_save(new QPushButton(strings.save(), this))
{
    setObjectName(QStringLiteral("addTreatmentDialog"));
    setLayoutDirection(strings.direction());
    const bool editing = m_inputs.existing.has_value();
    setWindowTitle(editing ? strings.edit() : strings.addProcedure());
    // The selector names this dialog's object, so the background does not spread to its child
    // widgets. It has to match the object name set above.
    setStyleSheet(QStringLiteral("#addTreatmentDialog { background: %1; }").arg(AppColors::cardBackground.name()));

    if (editing) {
        const models::Treatment& t = *m_inputs.existing;
        const auto found = std::find_if(m_inputs.catalog.cbegin(), m_inputs.catalog.cend(),
            [&](const models::DentalProcedure& p) { return p.code == t.procedureCode; });
        if (found != m_inputs.catalog.cend()) {
            m_chosen = *found;
        } else {
            // A procedure missing from the catalogue is rebuilt from the record, so the edit opens
            // with a choice and can be saved. Its default price is the record's own price, which
            // lets pickProcedure() treat an untouched price as replaceable.
            models::DentalProcedure fromRecord;
            fromRecord.code = t.procedureCode;
            fromRecord.name = t.procedureName;
            fromRecord.defaultPrice = t.price;
            m_chosen = fromRecord;
        }
        // Filled in every edition, though the charts exist only in the dental one: elsewhere the
        // record's teeth pass through to built() without being shown.
        m_teeth = QSet<int>(t.toothNumbers.cbegin(), t.toothNumbers.cend());
    }

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The parent is set before setVisible(), since a label without a parent would open as a window
    // of its own.
    m_noProcedures->setParent(content);
    m_noProcedures->setObjectName(QStringLiteral("noProceduresNote"));
    m_noProcedures->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::warningInk.name()));
    m_noProcedures->setVisible(m_inputs.catalog.isEmpty());
    column->addWidget(m_noProcedures);

    auto* procedureLabel = new QLabel(strings.procedure(), content);
    procedureLabel->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                                      .arg(AppColors::mutedText.name(QColor::HexArgb)));
    column->addWidget(procedureLabel);
    m_procedureField->setParent(content);
    m_procedureField->setObjectName(QStringLiteral("procedureField"));
    m_procedureField->setIcon(IconProvider::icon(QStringLiteral("search"), AppColors::onSurface, 18));
    m_procedureField->setStyleSheet(
        QStringLiteral("QPushButton { text-align: %1; padding: 8px 12px; border: 1px solid %2; border-radius: 8px;"
                       " background: %3; color: %4; font-weight: 500; }")
            .arg(strings.direction() == Qt::RightToLeft ? QStringLiteral("right") : QStringLiteral("left"),
                AppColors::withOpacity(AppColors::onSurface, 0.25).name(QColor::HexArgb), AppColors::inputFill.name(),
                AppColors::onSurface.name()));
    // With an empty catalogue no other procedure can be picked, but an existing record still has
    // its choice and can be saved.
    m_procedureField->setEnabled(!m_inputs.catalog.isEmpty());
    connect(m_procedureField, &QPushButton::clicked, this, [this] {
        // The dialog may be destroyed while the sheet is open. The guarded pointer is then null,
        // and the pick is dropped instead of reaching a dead object.
        QPointer<AddTreatmentDialog> self(this);
        const std::optional<models::DentalProcedure> picked
            = showQuickProcedureSheet(this, m_strings, m_inputs.catalog, m_inputs.currency);
        if (picked && self)
            pickProcedure(*picked);
    });
    column->addWidget(m_procedureField);

    if (Vertical::isDental()) {
        const std::optional<int> age = models::ToothChart::ageFromDateOfBirth(m_inputs.dateOfBirth);
        // The age picks the dentition shown first. It may be unknown, so it is passed on as an
        // optional rather than replaced by a number here.
        const models::Dentition ageDentition = models::ToothChart::dentitionForAge(age);
        auto* teethRow = new QHBoxLayout;
        auto* teethLabel = new QLabel(strings.selectTeeth(), content);
        teethLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
        teethRow->addWidget(teethLabel);
        m_reset = new QPushButton(strings.reset(), content);
        m_reset->setObjectName(QStringLiteral("resetTeeth"));
        m_reset->setProperty("variant", QStringLiteral("text"));
        connect(m_reset, &QPushButton::clicked, this, [this] {
            m_teeth.clear();
            refresh();
        });
        teethRow->addWidget(m_reset);
        teethRow->addStretch(1);
        m_archChoice = new ArchChoice(strings, content);
        m_archChoice->setFallback(ageDentition);
        m_archChoice->setDentition(ageDentition);
        m_archChoice->setVisible(models::ToothChart::canChooseDentition(age));
        teethRow->addWidget(m_archChoice);
        column->addLayout(teethRow);
        m_charts = new DentitionCharts(strings, content);
        m_charts->setDentition(ageDentition);
        for (ToothChartWidget* chart : m_charts->charts()) {
            chart->setChart(m_inputs.chart);
            chart->setTappable(true);
        }
        // A tap changes m_teeth, and refresh() then sends the whole set back to the charts, so
        // m_teeth is the one source of the selection.
        connect(m_charts, &DentitionCharts::toothTapped, this, [this](int tooth) { toggleTooth(tooth); });
        // Switching the dentition leaves m_teeth as it is, so teeth picked earlier stay in the
        // record.
        connect(m_archChoice, &ArchChoice::dentitionChosen, this,
            [this](models::Dentition d) { m_charts->setDentition(d); });
        column->addWidget(m_charts);
    }

    auto* amounts = new QHBoxLayout;
    amounts->setSpacing(12);
    m_price = amountField(strings.unitPrice(), m_inputs.currency, content);
    m_price->setObjectName(QStringLiteral("priceField"));
    m_discount = amountField(strings.discount(), m_inputs.currency, content);
    m_discount->setObjectName(QStringLiteral("discountField"));
    // Both fields exist before either is connected, because refresh() reads the two together
    // whichever one changed.
    for (auto [label, field] :
        { std::pair { strings.unitPrice(), m_price }, std::pair { strings.discount(), m_discount } }) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        auto* caption = new QLabel(label, content);
        caption->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                                   .arg(AppColors::mutedText.name(QColor::HexArgb)));
        box->addWidget(caption);
        box->addWidget(field);
        amounts->addLayout(box, 1);
        connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    }
    column->addLayout(amounts);
    m_amountError = refusalLabel(content, QStringLiteral("treatmentAmountError"));
    column->addWidget(m_amountError);
    m_net->setParent(content);
    m_net->setObjectName(QStringLiteral("netLine"));
    m_net->setStyleSheet(QStringLiteral("font-weight: 600;"));
    column->addWidget(m_net, 0, Qt::AlignTrailing);
    m_notes->setParent(content);
    m_notes->setObjectName(QStringLiteral("notesField"));
    m_notes->setPlaceholderText(strings.notes());
    // Room for two lines: a line spacing of 16 gives 16 * 2 + 20 = 52 pixels.
    m_notes->setFixedHeight(QFontMetrics(m_notes->font()).lineSpacing() * 2 + 20);
    column->addWidget(m_notes);

    if (editing) {
        const models::Treatment& t = *m_inputs.existing;
        m_price->setText(utils::plainNumberText(t.price));
        // A discount of 0 is left blank, so the placeholder shows; the number rule reads it back
        // as 0.
        m_discount->setText(t.discount > 0 ? utils::plainNumberText(t.discount) : QString());
        m_notes->setPlainText(t.notes.value_or(QString()));
    }

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The application style fills a scroll area's page in the window colour: here it shows the dialog's.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setMinimumWidth(kAddTreatmentWidth);

    auto* title = new QLabel(windowTitle(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_save->setObjectName(QStringLiteral("saveTreatment"));
    m_save->setDefault(true);
    actions->addWidget(m_cancel);
    actions->addWidget(m_save);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->setSpacing(16);
    outer->addWidget(title);
    outer->addWidget(scroll, 1);
    outer->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The dialog closes only when a record could be built. Cancel never touches m_result, so the
    // caller gets none.
    connect(m_save, &QPushButton::clicked, this, [this] {
        m_result = built();
        if (m_result)
            accept();
    });
    // Needed for a new treatment, where no text was set and so no textChanged has fired: without
    // it Save would start enabled and the net line empty. It also fills the labels before their
    // height is measured below.
    refresh();
    // Within the window it opens over: taller content scrolls.
    QSize size(kAddTreatmentWidth + 48 + 20, std::min(760, content->sizeHint().height() + 160));
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window && window->isVisible())
        size = size.boundedTo(window->size() - QSize(32, 32));
    resize(size);
}

// Refused text gives the same 0 as an empty field, so a caller that stores the amount must check
// amountRefusal() first, as built() does.
double AddTreatmentDialog::typedAmount(const QString& text)
{
    const utils::TypedNumber amount = utils::readTypedNumber(text, treatmentAmountRule());
    return amount.ok() ? amount.value : 0.0;
}

// Checks the price before the discount and reports the first one refused, so with both wrong the
// discount's message appears once the price is corrected.
QString AddTreatmentDialog::amountRefusal() const
{
    for (auto [label, field] :
        { std::pair { m_strings.unitPrice(), m_price }, std::pair { m_strings.discount(), m_discount } }) {
        const utils::TypedNumber amount = utils::readTypedNumber(field->text(), treatmentAmountRule());
        if (!amount.ok())
            return utils::typedNumberMessage(m_strings, label, amount, treatmentAmountRule());
    }
    return QString();
}

void AddTreatmentDialog::pickProcedure(const models::DentalProcedure& procedure)
{
    const QString typed = m_price->text().trimmed();
    // A price is replaced if it is blank or still the old procedure's default. With a default of
    // 200, an untouched 200 follows the new procedure, while a typed 180 stays. This must be
    // worked out before m_chosen is overwritten.
    const bool replace = typed.isEmpty() || (m_chosen && typed == utils::plainNumberText(m_chosen->defaultPrice));
    m_chosen = procedure;
    // Set even when the same procedure is picked again; built() then takes the code and name from
    // the catalogue entry.
    m_repicked = true;
    if (replace)
        m_price->setText(utils::plainNumberText(procedure.defaultPrice));
    // Still needed after setText(), which emits nothing when the price is kept or its text does
    // not change.
    refresh();
}

void AddTreatmentDialog::toggleTooth(int tooth)
{
    if (m_teeth.contains(tooth))
        m_teeth.remove(tooth);
    else
        m_teeth.insert(tooth);
    refresh();
}

// Reads the screen without changing anything and gives none without a procedure or with a refused
// amount. A new record starts as planned, at the current time; an edit goes through copyWith(), so
// the existing record in m_inputs stays untouched.
std::optional<models::Treatment> AddTreatmentDialog::built() const
{
    if (!m_chosen || !amountRefusal().isEmpty())
        return std::nullopt;
    const double price = typedAmount(m_price->text());
    const double discount = typedAmount(m_discount->text());
    QList<int> teeth(m_teeth.cbegin(), m_teeth.cend());
    // A QSet has no fixed order; sorting gives the same teeth the same list each time, so {21, 11}
    // is always stored as 11, 21.
    std::sort(teeth.begin(), teeth.end());
    const QString notes = m_notes->toPlainText().trimmed();
    if (!m_inputs.existing) {
        models::Treatment t;
        t.patientId = m_inputs.patientId;
        t.procedureCode = m_chosen->code;
        t.procedureName = m_chosen->name;
        t.price = price;
        t.discount = discount;
        t.currency = m_inputs.currency;
        t.toothNumbers = teeth;
        t.status = models::TreatmentStatus::planned;
        if (!notes.isEmpty())
            t.notes = notes;
        t.plannedAt = QDateTime::currentDateTime();
        return t;
    }
    models::Treatment::Changes changes;
    // Until another procedure is picked the record keeps its own name: a catalogue entry renamed since would
    // otherwise make an untouched save a change, and on a paid procedure a change deletes its receipts.
    changes.procedureCode = m_repicked ? m_chosen->code : m_inputs.existing->procedureCode;
    changes.procedureName = m_repicked ? m_chosen->name : m_inputs.existing->procedureName;
    changes.price = price;
    changes.discount = discount;
    changes.toothNumbers = teeth;
    // Passed on even when blank, so clearing the field counts as an edit; a new record leaves
    // blank notes unset.
    changes.notes = notes;
    return m_inputs.existing->copyWith(changes);
}

// Brings everything that depends on the choice, the amounts and the teeth up to date in one pass.
// It may run at any time once both amount fields exist; the reset button and the charts are
// checked because they are created only in the dental edition.
void AddTreatmentDialog::refresh()
{
    m_procedureField->setText(m_chosen ? m_chosen->localizedName(m_strings) : m_strings.searchProcedure());
    const double price = typedAmount(m_price->text());
    const double discount = typedAmount(m_discount->text());
    m_net->setText(m_strings.total() + QStringLiteral(": ")
        + utils::isolatedLtr(utils::formatCurrencyAmount(std::max(0.0, price - discount), m_inputs.currency)));
    const QString refusal = amountRefusal();
    if (m_amountError)
        showRefusal(m_amountError, refusal);
    // The same two conditions that built() checks, so an enabled Save finds a record to build.
    // Keep them in step.
    m_save->setEnabled(m_chosen.has_value() && refusal.isEmpty());
    if (m_reset)
        m_reset->setVisible(!m_teeth.isEmpty());
    if (m_charts) {
        for (ToothChartWidget* chart : m_charts->charts())
            chart->setSelected(m_teeth);
    }
}

std::optional<models::Treatment> showAddTreatmentDialog(
    QWidget* context, const l10n::AppStrings& strings, AddTreatmentInputs inputs)
{
    // result() here is the dialog's own, which returns the record and hides QDialog's accept code
    // of the same name.
    return execOwnedDialog(new AddTreatmentDialog(strings, std::move(inputs), context),
        [](AddTreatmentDialog* dialog) { return dialog->result(); });
}

} // namespace widgets
