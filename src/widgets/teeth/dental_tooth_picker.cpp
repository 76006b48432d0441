/*
 * Runs a dialog that returns one tooth number or an explicit "no tooth". The text of the number
 * field is the single source of the choice: a tap on the chart writes into it, and refresh() reads
 * it back to set the chart's selection, the Save button and the refusal text. m_primary separately
 * holds which set of teeth is drawn; it follows a valid number but can also be switched by the
 * chips. The result is filled just before accept(), by submit() or the no-tooth button, so leaving
 * by Cancel gives no result.
 */
#include "widgets/dialog_fit.h"
#include "widgets/teeth/dental_tooth_picker.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "models/tooth_chart.h"
#include "utils/typed_number.h"
#include "widgets/chip_style.h"
#include "widgets/icon_provider.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/teeth/tooth_chart_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace widgets {

namespace {

// Sorts a number into the child or adult chart by range alone: 48 gives false, 54 gives true. It
// does not validate, since a number such as 59 passes too; toothFromText() does that check.
bool isPrimaryTooth(int tooth)
{
    return tooth >= 51 && tooth <= 85;
}

} // namespace

DentalToothPicker::DentalToothPicker(const l10n::AppStrings& strings, std::optional<int> initialTooth,
    const std::optional<QString>& dateOfBirth, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_adult(new QPushButton(strings.permanentTeeth(), this))
    , m_child(new QPushButton(strings.primaryTeeth(), this))
    , m_chart(nullptr)
    , m_number(new QLineEdit(this))
    , m_cancel(new QPushButton(strings.cancel(), this))
    , m_noTooth(new QPushButton(strings.noTooth(), this))
    , m_save(new QPushButton(strings.save(), this))
{
    setObjectName(QStringLiteral("dentalToothPicker"));
    m_save->setObjectName(QStringLiteral("saveToothButton"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.selectTeeth());
    setStyleSheet(QStringLiteral("#dentalToothPicker { background: %1; }").arg(AppColors::cardBackground.name()));
    // A given tooth outranks the age: 54 opens the child chart even for a patient of 30. Without a
    // tooth, ages 0 to 5 open the child chart, while 6, an unknown age or a negative one opens the
    // adult chart.
    if (initialTooth) {
        m_primary = isPrimaryTooth(*initialTooth);
    } else {
        const std::optional<int> age = models::ToothChart::ageFromDateOfBirth(dateOfBirth);
        m_primary = age && *age >= 0 && *age <= 5;
    }
    // Created here and not in the initialiser list because its constructor takes m_primary, which
    // is settled only by the lines above.
    m_chart = new ToothChartWidget(strings, m_primary, this);
    m_chart->setHideRecords(true);
    m_chart->setTappable(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(0);
    auto* title = new QLabel(strings.selectTeeth(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    column->addWidget(title);
    column->addSpacing(16);

    // Has no parent yet; the scroll area takes ownership in setWidget() below. The title and the
    // buttons stay outside it, so they remain in view when the body scrolls.
    auto* body = new QWidget;
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const QString chipLook = chipStyle(ChipLook::outlined);
    m_adult->setObjectName(QStringLiteral("adultChip"));
    m_child->setObjectName(QStringLiteral("childChip"));
    for (QPushButton* chip : { m_adult, m_child }) {
        chip->setCheckable(true);
        chip->setStyleSheet(chipLook);
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    bodyColumn->addLayout(chips);
    bodyColumn->addSpacing(16);
    bodyColumn->addWidget(m_chart);
    bodyColumn->addSpacing(16);
    m_number->setObjectName(QStringLiteral("toothNumber"));
    m_number->setPlaceholderText(strings.tooth());
    m_number->setMaxLength(2);
    // Takes Western, Arabic-Indic and Persian digits. Zero digits are allowed too, so the field
    // can be emptied.
    m_number->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9\u0660-\u0669\u06F0-\u06F9]{0,2}")), m_number));
    markNumberField(m_number, strings.tooth(), toothRule(), m_save->objectName());
    m_number->addAction(
        IconProvider::icon(QStringLiteral("tag"), AppColors::onSurface, 18), QLineEdit::LeadingPosition);
    // Set before textChanged is connected, so nothing reacts here; the refresh() at the end of the
    // constructor picks the number up.
    if (initialTooth)
        m_number->setText(QString::number(*initialTooth));
    bodyColumn->addWidget(m_number);
    m_numberError = refusalLabel(body, QStringLiteral("toothNumberError"));
    bodyColumn->addWidget(m_numberError);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which switches this fill on. With it and the viewport's fill off,
    // the dialog's card background shows through.
    body->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addSpacing(16);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_noTooth->setProperty("variant", QStringLiteral("text"));
    m_noTooth->setObjectName(QStringLiteral("noToothButton"));
    m_save->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    m_noTooth->setAutoDefault(false);
    actions->addWidget(m_cancel);
    actions->addWidget(m_noTooth);
    actions->addWidget(m_save);
    column->addLayout(actions);

    connect(m_adult, &QPushButton::clicked, this, [this] { setPrimary(false); });
    connect(m_child, &QPushButton::clicked, this, [this] { setPrimary(true); });
    // setText() emits textChanged only when the text differs, so setPrimary() makes sure refresh()
    // also runs when the tapped tooth is already in the field. Tapping a chosen tooth again
    // therefore keeps it chosen.
    connect(m_chart, &ToothChartWidget::toothTapped, this, [this](int tooth) {
        m_number->setText(QString::number(tooth));
        setPrimary(isPrimaryTooth(tooth));
    });
    connect(m_number, &QLineEdit::textChanged, this, [this] {
        // Only a complete tooth number moves the chart: after the "5" of "54" the current chart
        // stays, and the "4" switches it to the child teeth.
        if (const std::optional<int> tooth = selected())
            m_primary = isPrimaryTooth(*tooth);
        refresh();
    });
    connect(m_number, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Stores a selection that holds no tooth, which differs from the unset result of a cancelled
    // dialog. A number left in the field is ignored.
    connect(m_noTooth, &QPushButton::clicked, this, [this] {
        m_result = DentalToothSelection {};
        accept();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { submit(); });
    // Comes after the layout is filled, as sizeHint() depends on it. The width is 800, or the
    // parent window's when that is narrower.
    resize(std::min(800, parent ? parent->window()->width() : 800), sizeHint().height());
    setDialogMinimumWidth(this, 360); // shrunk by hand, its buttons keep their whole labels
    refresh();
    m_number->setFocus();
}

// Gives only the outer bounds. Parsing, the field's marking and the refusal message share this
// rule, so a change here reaches all three.
utils::NumberRule DentalToothPicker::toothRule()
{
    return utils::wholeRule(11, 85);
}

std::optional<int> DentalToothPicker::toothFromText(const QString& text)
{
    const utils::TypedNumber typed = utils::readTypedNumber(text, toothRule());
    if (!typed.ok() || !ToothChartWidget::isChartTooth(int(typed.value)))
        return std::nullopt;
    return int(typed.value);
}

std::optional<int> DentalToothPicker::selected() const
{
    return toothFromText(m_number->text());
}

// Leaves the typed number alone: with 16 in the field, switching to the child chart still leaves
// 16 as the tooth that Save returns.
void DentalToothPicker::setPrimary(bool primary)
{
    m_primary = primary;
    refresh();
}

void DentalToothPicker::refresh()
{
    // A click on a checkable chip flips it, even the one already checked. Setting both from
    // m_primary keeps exactly one checked.
    m_adult->setChecked(!m_primary);
    m_child->setChecked(m_primary);
    m_chart->setPrimary(m_primary);
    m_chart->setTappable(true);
    const std::optional<int> tooth = selected();
    m_chart->setSelected(tooth ? QSet<int> { *tooth } : QSet<int> {});
    m_save->setEnabled(tooth.has_value());
    // Why a number typed is no tooth; nothing while the field is empty (Save waits for a tooth).
    utils::TypedNumber typed = utils::readTypedNumber(m_number->text(), toothRule());
    // A number can lie within 11 to 85 and still be no tooth, such as 19. The parser accepts it,
    // so it is turned into an out-of-range refusal here to get a message.
    if (typed.ok() && !tooth)
        typed = { utils::NumberRefusal::outOfRange, 0 };
    const bool typing = !m_number->text().trimmed().isEmpty();
    if (m_numberError)
        showRefusal(m_numberError,
            typing ? utils::typedNumberMessage(m_strings, m_strings.tooth(), typed, toothRule()) : QString());
}

void DentalToothPicker::submit()
{
    // Checked again because Enter in the field leads here even while Save is disabled.
    const std::optional<int> tooth = selected();
    if (!tooth)
        return;
    m_result = DentalToothSelection { tooth };
    accept();
}

// The answer has two levels: no value means the dialog was left without an answer, and a value
// without a tooth means "no tooth" was chosen. The result() read here is the picker's own, which
// hides QDialog's integer one.
std::optional<DentalToothSelection> showDentalToothPicker(QWidget* context, const l10n::AppStrings& strings,
    std::optional<int> initialTooth, const std::optional<QString>& dateOfBirth)
{
    return execOwnedDialog(new DentalToothPicker(strings, initialTooth, dateOfBirth, context),
        [](DentalToothPicker* picker) { return picker->result(); });
}

} // namespace widgets
