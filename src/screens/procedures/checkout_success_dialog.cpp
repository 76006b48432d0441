/*
 * Builds the dialog shown after a checkout and runs the optional next-visit steps inside it. The
 * constructor lays out the amounts, the booking area and the action row, then refresh() makes the
 * widgets match the state, which is m_working plus m_bookedDate. book(), editBooking() and
 * cancelBooking() are coroutines of one shape: check, mark as working, refresh, await the caller's
 * step, store what it answered, refresh again. The three buttons in the bottom row go through
 * finish(), which records the answer and closes the dialog.
 */
#include "screens/procedures/checkout_success_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "theme/app_theme.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/dialog_fit.h"
#include "widgets/icon_provider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace screens {

namespace {

const QColor kCheckoutGreen = AppColors::successInk;

} // namespace

// The strings are kept by reference, so they must outlive the dialog. The checkout result is only
// read here and turned into label text, so it need not live longer than this call.
CheckoutSuccessDialog::CheckoutSuccessDialog(const l10n::AppStrings& strings, const QString& currency,
                                             const QString& patientName, const services::QuickCheckoutResult& result,
                                             NextVisitSteps steps, QWidget* parent)
    : QDialog(parent), m_strings(strings), m_steps(std::move(steps))
{
    setObjectName(QStringLiteral("checkoutSuccessDialog"));
    setWindowTitle(strings.proceduresSaved());
    setLayoutDirection(strings.direction());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* check = new QLabel(this);
    check->setPixmap(widgets::IconProvider::icon(QStringLiteral("check_circle"), kCheckoutGreen, 28).pixmap(28, 28));
    titleRow->addWidget(check);
    auto* title = new QLabel(strings.proceduresSaved(), this);
    title->setProperty("textStyle", QStringLiteral("title"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The summary stands on the dialog itself, aligned with its title and buttons: the style's page colour
    // would draw a box whose edges the rows touch.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    auto* name = new QLabel(patientName, content);
    // One bold font, taken from the name label, is reused for the amounts and the booked date so
    // they match.
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    name->setWordWrap(true);
    rows->addWidget(name);
    const std::pair<QString, double> figures[] = {{strings.total(), result.totalDue},
                                                  {strings.paid(), result.paid},
                                                  {strings.remainingBalance(), result.remaining()}};
    for (const auto& [label, amount] : figures) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(label, content), 1);
        // The amount is isolated as left-to-right text so that its digits and currency keep their
        // order inside a right-to-left layout.
        auto* value = new QLabel(utils::isolatedLtr(utils::formatCurrencyAmount(amount, currency)), content);
        value->setFont(bold);
        line->addWidget(value);
        rows->addLayout(line);
        m_lines << value;
    }

    m_book = new QPushButton(widgets::IconProvider::icon(QStringLiteral("event_repeat"), AppColors::primary, 18),
                             strings.nextSchedule(), content);
    m_book->setObjectName(QStringLiteral("nextScheduleButton"));
    m_book->setProperty("variant", QStringLiteral("outlined"));
    rows->addWidget(m_book);
    // This frame takes the place of the booking button once a visit is booked. Both are always
    // built, and refresh() decides which of them is visible.
    m_booked = new QFrame(content);
    m_booked->setObjectName(QStringLiteral("bookedNextVisit"));
    // The rule names the frame by its object name because a QLabel is also a QFrame: a bare QFrame
    // selector would tint and round each label inside it too.
    m_booked->setStyleSheet(QStringLiteral("QFrame#bookedNextVisit { background: %1; border-radius: 10px; }")
                                .arg(AppColors::withOpacity(kCheckoutGreen, 0.12).name(QColor::HexArgb)));
    auto* bookedColumn = new QVBoxLayout(m_booked);
    auto* bookedRow = new QHBoxLayout;
    auto* eventIcon = new QLabel(m_booked);
    eventIcon->setPixmap(widgets::IconProvider::icon(QStringLiteral("event"), kCheckoutGreen, 22).pixmap(22, 22));
    bookedRow->addWidget(eventIcon);
    bookedRow->addWidget(new QLabel(strings.scheduledFor(), m_booked));
    m_bookedText = new QLabel(m_booked);
    m_bookedText->setFont(bold);
    bookedRow->addWidget(m_bookedText, 1);
    bookedColumn->addLayout(bookedRow);
    auto* bookedActions = new QHBoxLayout;
    bookedActions->addStretch(1);
    m_edit = new QPushButton(strings.edit(), m_booked);
    m_edit->setProperty("variant", QStringLiteral("text"));
    m_cancelBooking = new QPushButton(strings.cancel(), m_booked);
    m_cancelBooking->setProperty("variant", QStringLiteral("text"));
    m_cancelBooking->setStyleSheet(QStringLiteral("color: %1;").arg(theme::AppTheme::errorColor().name()));
    bookedActions->addWidget(m_edit);
    bookedActions->addWidget(m_cancelBooking);
    bookedColumn->addLayout(bookedActions);
    rows->addWidget(m_booked);
    // The stretch takes up spare height, so the rows stay together at the top.
    rows->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_close = new QPushButton(strings.close(), this);
    m_close->setProperty("variant", QStringLiteral("text"));
    m_print = new QPushButton(strings.printReceipt(), this);
    m_print->setProperty("variant", QStringLiteral("outlined"));
    m_next = new QPushButton(strings.nextPatient(), this);
    m_next->setObjectName(QStringLiteral("nextPatientButton"));
    actions->addWidget(m_close);
    actions->addWidget(m_print);
    actions->addWidget(m_next);
    column->addLayout(actions);

    // The buttons keep their whole labels: the dialog is never narrower than its row of actions.
    for (QPushButton* b : {m_edit, m_cancelBooking, m_close, m_print, m_next})
        b->setMinimumWidth(b->sizeHint().width());
    connect(m_book, &QPushButton::clicked, this, [this] { book(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { editBooking(); });
    connect(m_cancelBooking, &QPushButton::clicked, this, [this] { cancelBooking(); });
    connect(m_close, &QPushButton::clicked, this, [this] { finish(AfterCheckout::close); });
    connect(m_print, &QPushButton::clicked, this, [this] { finish(AfterCheckout::print); });
    connect(m_next, &QPushButton::clicked, this, [this] { finish(AfterCheckout::nextPatient); });
    // This must be set before refresh(), which passes the scroll area on to fit the dialog. By now
    // the buttons and labels that refresh() touches exist as well.
    m_scroll = scroll;
    refresh();
}

// Gives the amounts in the order they were added: total, paid, remaining. The direction marks put
// around them for display are taken off, so the result can be compared with plain text.
QStringList CheckoutSuccessDialog::lineTexts() const
{
    QStringList texts;
    for (const QLabel* l : m_lines)
        texts << utils::withoutDirectionMarks(l->text());
    return texts;
}

void CheckoutSuccessDialog::reject()
{
    // Escape and the window's close button do nothing: the answer decides what the page does next.
}

// The answer is stored before accept(), because accept() sends the dialog's signals and a handler
// may read answer() at once. Each answer ends as Accepted, so the dialog's result code does not
// tell them apart. Nothing happens while a booking step is still running.
void CheckoutSuccessDialog::finish(AfterCheckout answer)
{
    if (m_working)
        return;
    m_answer = answer;
    accept();
}

void CheckoutSuccessDialog::refresh()
{
    // m_bookedDate alone decides between the two: with no date the booking button shows, with a
    // date the booked row does, never both.
    m_book->setVisible(!m_bookedDate);
    m_booked->setVisible(m_bookedDate.has_value());
    if (m_bookedDate)
        m_bookedText->setText(utils::isolatedLtr(utils::showDay(*m_bookedDate)));
    for (QPushButton* b : {m_book, m_edit, m_cancelBooking, m_close, m_print, m_next})
        b->setEnabled(!m_working);
    // The booked visit's row is taller than the button it replaces: the dialog grows with it.
    widgets::fitDialogToContent(this, m_scroll);
}

QCoro::Task<void> CheckoutSuccessDialog::book()
{
    // One step runs at a time, and a second visit cannot be booked over the first. The last test
    // matters because calling an empty std::function throws.
    if (m_working || m_bookedDate || !m_steps.book)
        co_return;
    // The dialog may be destroyed while the step is awaited. The pointer then turns null, and the
    // coroutine ends without touching a member.
    const QPointer<CheckoutSuccessDialog> self(this);
    m_working = true;
    refresh();
    const auto booked = co_await m_steps.book();
    if (!self)
        co_return;
    m_working = false;
    // With no answer both members stay as they were, so refresh() brings the booking button back.
    // The id is kept because moving and cancelling the visit need it.
    if (booked) {
        m_bookedDate = booked->first;
        m_bookingId = booked->second;
    }
    refresh();
}

QCoro::Task<void> CheckoutSuccessDialog::editBooking()
{
    if (m_working || !m_bookedDate || !m_steps.edit)
        co_return;
    const QPointer<CheckoutSuccessDialog> self(this);
    m_working = true;
    refresh();
    // The id and date are copied into the coroutine, so the step gets values that do not depend on
    // the members.
    const QString id = m_bookingId;
    const QDate date = *m_bookedDate;
    const std::optional<QDate> moved = co_await m_steps.edit(id, date);
    if (!self)
        co_return;
    m_working = false;
    // Only the date changes; the booking id stays the same after a move. Without an answer the old
    // date stands.
    if (moved)
        m_bookedDate = moved;
    refresh();
}

QCoro::Task<void> CheckoutSuccessDialog::cancelBooking()
{
    if (m_working || !m_bookedDate || !m_steps.cancel)
        co_return;
    const QPointer<CheckoutSuccessDialog> self(this);
    m_working = true;
    refresh();
    const QString id = m_bookingId;
    const bool cancelled = co_await m_steps.cancel(id);
    if (!self)
        co_return;
    m_working = false;
    // Date and id are cleared together, which returns the dialog to its unbooked state, and a new
    // visit can be booked. If the step answers false the booking stays on show.
    if (cancelled) {
        m_bookedDate.reset();
        m_bookingId.clear();
    }
    refresh();
}

} // namespace screens
