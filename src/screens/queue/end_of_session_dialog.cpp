/*
 * Builds the modal summary that closes a session: a row for each treatment that is not cancelled,
 * their total, and an amount field that stays hidden until the user asks to change the charge. The
 * constructor sums m_due and writes it into the field, and from then on value() reads the amount
 * back from the field's text, so that text is what counts. refresh() derives what is visible and
 * enabled from m_editing and the text. finish() checks the text, stores m_outcome and accepts.
 * Cancelling leaves m_outcome empty, which showEndSessionDialog() hands on as no answer.
 */
#include "screens/queue/end_of_session_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/money_format.h"
#include "utils/typed_number.h"
#include "widgets/button_text.h"
#include "widgets/money/typed_amount.h"
#include "widgets/number_field.h"
#include "widgets/owned_dialog.h"
#include "widgets/reading_direction.h"
#include "widgets/treatments/treatment_label.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace screens {

namespace {

constexpr QRgb kSessionCollectGreen = AppColors::kSuccessInk;
constexpr int kSessionContentWidth = 460;

// The label takes the stretch and wraps, so a long procedure name grows downwards while the value
// keeps its own width at the end of the row. The returned widget belongs to the parent, but the
// caller still has to put it into a layout.
QWidget* endSessionLine(QWidget* parent, const QString& label, const QString& value, bool bold)
{
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    auto* left = new QLabel(label, line);
    left->setWordWrap(true);
    auto* right = new QLabel(value, line);
    if (bold) {
        left->setStyleSheet(QStringLiteral("font-weight: bold;"));
        right->setStyleSheet(QStringLiteral("font-weight: bold;"));
    }
    row->addWidget(left, 1);
    row->addWidget(right);
    return line;
}

} // namespace

// The strings are kept by reference and read again in finish(), so the catalogue must outlive the
// dialog. m_amountRow has to stay declared before m_amount and m_amountError in the class, because
// both take it as their parent in this initialiser list.
EndSessionDialog::EndSessionDialog(const l10n::AppStrings& strings, const QString& currency,
    const QList<models::Treatment>& treatments, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_edit(new QPushButton(strings.editAmount(), this))
    , m_amountRow(new QWidget(this))
    , m_amount(new QLineEdit(m_amountRow))
    , m_amountError(widgets::refusalLabel(m_amountRow, QStringLiteral("sessionAmountError")))
    , m_writeOff(new QCheckBox(strings.writeOffRemainder(), this))
    , m_cancel(new QPushButton(strings.cancel(), this))
    , m_saveOnly(new QPushButton(strings.saveOnly(), this))
    , m_saveAndCollect(new QPushButton(widgets::buttonText(strings.saveAndCollect()), this))
{
    setObjectName(QStringLiteral("endSessionDialog"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.sessionSummary());
    // Captures the currency by reference, so it must stay local to the constructor and not be
    // stored in a connection.
    const auto money = [&](double amount) { return utils::formatCurrencyAmount(amount, currency); };

    auto* title = new QLabel(strings.sessionSummary(), this);
    title->setProperty("textStyle", QStringLiteral("title"));

    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // Cancelled treatments get no row and add nothing. With 100 owed, 50 owed but cancelled, and
    // 30 owed, there are two rows and m_due is 130.
    for (const models::Treatment& treatment : treatments) {
        if (treatment.status == models::TreatmentStatus::cancelled)
            continue;
        m_due += treatment.outstanding();
        const QString label = widgets::treatmentLabel(strings, treatment);
        // Holds the bare label, without the reading-direction wrapping the visible row gets.
        // Whether this list is empty also decides below between the "no treatments" text and an
        // enabled edit button.
        m_rowTexts << label;
        rows->addWidget(endSessionLine(content, widgets::inReadingDirection(label, strings.direction()),
                                       money(treatment.outstanding()), false));
    }
    if (m_rowTexts.isEmpty()) {
        auto* none = new QLabel(strings.noTreatments(), content);
        none->setStyleSheet(QStringLiteral("color: %1;")
                                .arg(AppColors::mutedText.name(QColor::HexArgb)));
        rows->addWidget(none);
    }
    auto* line = new QFrame(content);
    line->setProperty("role", QStringLiteral("divider"));
    line->setFixedHeight(1);
    rows->addWidget(line);
    rows->addWidget(endSessionLine(content, strings.sessionTotal(), money(m_due), true));

    m_edit->setProperty("variant", QStringLiteral("text"));
    m_edit->setEnabled(!m_rowTexts.isEmpty());
    // Nothing sets m_editing back to false, so the field stays open once shown. refresh() has to
    // run before setFocus(), because it makes the amount row visible. With the text selected, the
    // first key typed replaces the pre-filled amount.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        m_editing = true;
        refresh();
        m_amount->setFocus();
        m_amount->selectAll();
    });
    rows->addWidget(m_edit, 0, Qt::AlignLeading);

    auto* amountColumn = new QVBoxLayout(m_amountRow);
    amountColumn->setContentsMargins(0, 0, 0, 0);
    auto* amountLabel = new QLabel(strings.amountCharged(), m_amountRow);
    amountLabel->setProperty("textStyle", QStringLiteral("caption"));
    auto* amountLine = new QHBoxLayout;
    m_amount->setObjectName(QStringLiteral("sessionAmount"));
    m_saveOnly->setObjectName(QStringLiteral("sessionSaveOnly"));
    // The object name of m_saveOnly is passed on here, so it has to be set beforehand.
    widgets::markNumberField(m_amount, strings.amountCharged(), utils::amountRule(), m_saveOnly->objectName());
    // Set before textChanged is connected, so refresh() does not run while later parts of the
    // dialog are still being built.
    m_amount->setText(widgets::amountFieldText(m_due));
    amountLine->addWidget(m_amount, 1);
    amountLine->addWidget(new QLabel(currency, m_amountRow));
    // textEdited comes from the user's typing and not from setText(), so a refusal stays readable
    // until the user changes the amount.
    connect(m_amount, &QLineEdit::textEdited, m_amountError, &QLabel::hide);
    amountColumn->addWidget(amountLabel);
    amountColumn->addLayout(amountLine);
    amountColumn->addWidget(m_amountError);
    rows->addWidget(m_amountRow);
    connect(m_amount, &QLineEdit::textChanged, this, &EndSessionDialog::refresh);

    m_writeOff->setObjectName(QStringLiteral("sessionWriteOff"));
    // Ticked from the start: a reduced amount writes the remainder off unless the user unticks it.
    // finish() ignores the tick when the amount is not reduced.
    m_writeOff->setChecked(true);
    rows->addWidget(m_writeOff);
    auto* writeOffHint = new QLabel(strings.writeOffHint(), this);
    // The hint has no member of its own. refresh() finds it by this object name, so the two places
    // must change together.
    writeOffHint->setObjectName(QStringLiteral("sessionWriteOffHint"));
    writeOffHint->setProperty("textStyle", QStringLiteral("caption"));
    writeOffHint->setWordWrap(true);
    rows->addWidget(writeOffHint);
    connect(m_writeOff, &QCheckBox::toggled, this, &EndSessionDialog::refresh);

    auto* adminNote = new QLabel(strings.onlyAdminCanChange(), content);
    adminNote->setProperty("textStyle", QStringLiteral("caption"));
    adminNote->setWordWrap(true);
    rows->addWidget(adminNote);
    rows->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches the widget's background filling on, so this has to come
    // after it for the dialog's own background to show through.
    content->setAutoFillBackground(false);
    // Leaves 80 pixels of room beyond the content, capped at 420: a content height of 200 gives a
    // minimum of 280, one of 500 gives 420 and scrolls.
    scroll->setMinimumHeight(std::min(420, content->sizeHint().height() + 80));

    m_cancel->setProperty("variant", QStringLiteral("text"));
    m_saveOnly->setProperty("variant", QStringLiteral("outlined"));
    // The disabled colour is written as HexArgb because a plain name() drops the alpha, and the
    // button would then look the same enabled and disabled.
    m_saveAndCollect->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }"
                                                   "QPushButton:disabled { background: %2; color: white; }")
                                        .arg(QColor::fromRgba(kSessionCollectGreen).name(),
                                             AppColors::withOpacity(QColor::fromRgba(kSessionCollectGreen), 0.4)
                                                 .name(QColor::HexArgb)));
    // Push buttons in a QDialog are auto-default, so Enter could press one of them without the
    // user having chosen it.
    for (QPushButton* button : {m_edit, m_cancel, m_saveOnly, m_saveAndCollect})
        button->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveOnly, &QPushButton::clicked, this, [this] { finish(false); });
    // The same condition that enables the button in refresh(), tested again at the click so that a
    // zero amount is not sent on as a collection.
    connect(m_saveAndCollect, &QPushButton::clicked, this, [this] {
        if (value() > 0)
            finish(true);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_saveOnly);
    buttons->addWidget(m_saveAndCollect);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addWidget(scroll, 1);
    column->addLayout(buttons);
    // As wide as its buttons need in the longest language.
    setFixedWidth(std::max(kSessionContentWidth, buttons->sizeHint().width()) + 48);
    // Comes last because it touches widgets made throughout the constructor. It gives the first
    // state: edit button shown, amount row and write-off hidden.
    refresh();
}

// Reads the field whether or not it is shown, so before any editing this is the pre-filled due
// amount.
double EndSessionDialog::value() const
{
    return widgets::typedAmount(m_amount->text());
}

bool EndSessionDialog::reduced() const
{
    // Taking the smaller of the two covers rounding in both directions. If a due of 99.6 were
    // shown as "100", the limit would be 99.6, so typing exactly 99.6 would not count as a
    // reduction.
    return value() < std::min(m_due, widgets::typedAmount(widgets::amountFieldText(m_due)));
}

// Changes neither m_editing nor the text, so it can be called from any handler and any number of
// times. The edit button and the amount row take turns; the write-off box and its hint need both
// an open field and an amount below the due.
void EndSessionDialog::refresh()
{
    m_edit->setVisible(!m_editing);
    m_amountRow->setVisible(m_editing);
    const bool showWriteOff = m_editing && reduced();
    m_writeOff->setVisible(showWriteOff);
    if (auto* hint = findChild<QLabel*>(QStringLiteral("sessionWriteOffHint")))
        hint->setVisible(showWriteOff);
    m_saveAndCollect->setEnabled(value() > 0);
}

// On a refusal nothing is stored and the dialog stays open with the reason under the field.
void EndSessionDialog::finish(bool collect)
{
    // A charge typed that is not an amount would write the session off as unpaid: it is refused instead.
    const utils::TypedNumber typed = utils::readTypedNumber(m_amount->text(), utils::amountRule());
    if (!typed.ok()) {
        widgets::showRefusal(
            m_amountError, utils::typedNumberMessage(m_strings, m_strings.amountCharged(), typed, utils::amountRule()));
        return;
    }
    // Set before accept(), since the caller reads it once the dialog has ended. With 500 due, 300
    // typed and the box ticked, the last value is true; with 500 typed it is false whatever the
    // box says.
    m_outcome = SessionOutcome{value(), collect, reduced() && m_writeOff->isChecked()};
    accept();
}

// The reader passed along is what turns the closed dialog into an answer. Since finish() alone
// fills the outcome, leaving by any other way yields none.
std::optional<SessionOutcome> showEndSessionDialog(QWidget* context, const l10n::AppStrings& strings,
                                                   const QString& currency,
                                                   const QList<models::Treatment>& treatments)
{
    return widgets::execOwnedDialog(new EndSessionDialog(strings, currency, treatments, context),
                                    [](EndSessionDialog* dialog) { return dialog->outcome(); });
}

} // namespace screens
