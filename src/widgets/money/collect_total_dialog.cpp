/*
 * Asks how much of a whole balance is paid now and whether the rest is split over months, and
 * hands the answer back without recording it. The constructor builds the plan status, the total
 * and, if offered, the monthly section around the frame's amount field, then fills in a starting
 * amount. The field, the switch and the months list all lead to amountChanged(), which works out
 * the note, the visible parts and the monthly figure from the typed value, m_switchOn and
 * m_chosenMonths. collectPressed() uses the same helpers to fill m_result before accepting.
 */
#include "widgets/money/collect_total_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "utils/clock.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "widgets/icon_provider.h"
#include "widgets/money/typed_amount.h"
#include "widgets/owned_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cmath>

namespace widgets {

namespace {

constexpr QRgb kPlanDueOrange = AppColors::kWarningInk;
// The months list has one entry for each count between these limits and its index is the count
// minus the lower one, so the clamp, the loop and the index must share this pair.
constexpr int kFewestPlanMonths = 2;
constexpr int kMostPlanMonths = 12;

QLabel* collectTotalIcon(QWidget* parent, const QString& name, const QColor& color)
{
    auto* icon = new QLabel(parent);
    icon->setPixmap(IconProvider::icon(name, color, 20).pixmap(20, 20));
    return icon;
}

} // namespace

// A negative total is taken as 0. The widgets must all exist before the closing amountChanged()
// call, which reads them.
CollectTotalDialog::CollectTotalDialog(const l10n::AppStrings& strings, bool offerMonthly, const QString& currency,
                                       const QString& patientName, const std::optional<models::InstallmentPlan>& plan,
                                       double total, QWidget* parent)
    : CollectDialogFrame(strings, currency, patientName, parent), m_plan(plan), m_total(std::max(0.0, total)),
      m_offerMonthly(offerMonthly)
{
    setObjectName(QStringLiteral("collectTotalDialog"));
    const auto money = [&](double amount) { return utils::formatCurrencyAmount(amount, currency); };
    m_toCollect = strings.toCollect();
    m_remaining = strings.remainingBalance();
    addAboveField(divider());

    if (planOpen()) {
        // One reading of the clock serves both isDue() and daysLate(), so the two answer for the
        // same moment.
        const QDateTime now = utils::Clock::now();
        const bool due = m_plan->isDue(now);
        const QColor tone = due ? QColor::fromRgba(kPlanDueOrange) : AppColors::primary;
        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("collectPlanStatus"));
        // The selector ties background and border to the frame itself; without it the labels
        // inside would take them on too. HexArgb keeps the alpha, which a plain name() would drop.
        box->setStyleSheet(QStringLiteral("#collectPlanStatus { background: %1; border: 1px solid %2;"
                                          " border-radius: 8px; }")
                               .arg(AppColors::withOpacity(tone, 0.08).name(QColor::HexArgb),
                                    AppColors::withOpacity(tone, 0.4).name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(collectTotalIcon(box, due ? QStringLiteral("event_busy") : QStringLiteral("event_available"), tone));
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* month = new QLabel(strings.monthOf(m_plan->currentMonth(), m_plan->months), box);
        month->setStyleSheet(QStringLiteral("font-weight: bold;"));
        QString second;
        if (due) {
            second = strings.dueNow();
            const qint64 late = m_plan->daysLate(now);
            // Less than a day late shows the due text alone; at 3 days the count is added after
            // it.
            if (late >= 1)
                second += QStringLiteral("  ·  ") + strings.daysLate(int(late));
        } else {
            second = strings.nextPayment() + QStringLiteral(": ") + utils::showDay(m_plan->nextDueAt());
        }
        m_statusLine = new QLabel(second, box);
        m_statusLine->setObjectName(QStringLiteral("collectPlanLine"));
        m_statusLine->setStyleSheet(QStringLiteral("color: %1;").arg(tone.name()));
        lines->addWidget(month);
        lines->addWidget(m_statusLine);
        row->addLayout(lines, 1);
        addAboveField(box);
    }

    auto* totalLine = new QWidget(this);
    auto* totalRow = new QHBoxLayout(totalLine);
    totalRow->setContentsMargins(0, 0, 0, 0);
    auto* totalLabel = new QLabel(strings.toCollect(), totalLine);
    auto* totalValue = new QLabel(money(m_total), totalLine);
    totalValue->setObjectName(QStringLiteral("collectTotalValue"));
    const QString emphasis = QStringLiteral("font-weight: bold; color: %1;").arg(AppColors::primary.name());
    totalLabel->setStyleSheet(emphasis);
    totalValue->setStyleSheet(emphasis);
    totalRow->addWidget(totalLabel, 1);
    totalRow->addWidget(totalValue);
    addAboveField(totalLine);

    // With an open plan the field starts at the monthly amount due, otherwise at the whole total.
    const double initial = planOpen() ? m_plan->monthlyDue(m_total) : m_total;
    // Set even when no monthly section is built, because collectPressed() reads this and
    // m_chosenMonths either way.
    m_switchOn = planOpen();
    // The months left after the suggested payment, moved into the list's range: 5 stays 5, while
    // 1, or the 0 given without an open plan, becomes 2.
    m_chosenMonths = std::clamp(monthsAfter(initial), kFewestPlanMonths, kMostPlanMonths);

    if (offerMonthly) {
        m_monthlySection = new QWidget(this);
        auto* section = new QVBoxLayout(m_monthlySection);
        section->setContentsMargins(0, 4, 0, 0);
        section->setSpacing(6);
        m_monthly = new QCheckBox(strings.payMonthly(), m_monthlySection);
        m_monthly->setObjectName(QStringLiteral("collectPayMonthly"));
        m_monthly->setChecked(m_switchOn);
        auto* hint = new QLabel(strings.payMonthlyHint(), m_monthlySection);
        hint->setProperty("textStyle", QStringLiteral("caption"));
        m_monthsRow = new QWidget(m_monthlySection);
        auto* monthsRow = new QHBoxLayout(m_monthsRow);
        monthsRow->setContentsMargins(0, 0, 0, 0);
        m_monthsLabel = new QLabel(planOpen() ? strings.monthsLeft() : strings.installmentMonths(), m_monthsRow);
        m_months = new QComboBox(m_monthsRow);
        m_months->setObjectName(QStringLiteral("collectMonths"));
        // Filled and set before its signal is connected: adding the first item already changes the
        // current index, and a live handler would overwrite m_chosenMonths with 2.
        for (int months = kFewestPlanMonths; months <= kMostPlanMonths; ++months)
            m_months->addItem(QString::number(months), months);
        // Index 0 stands for 2 months, so 5 months is index 3.
        m_months->setCurrentIndex(m_chosenMonths - kFewestPlanMonths);
        auto* perMonthColumn = new QVBoxLayout;
        perMonthColumn->setSpacing(0);
        m_perMonth = new QLabel(m_monthsRow);
        m_perMonth->setObjectName(QStringLiteral("collectPerMonth"));
        m_perMonth->setStyleSheet(emphasis);
        m_perMonth->setAlignment(Qt::AlignCenter);
        // Wide enough for the largest amount it shows (the whole total): the row does not widen the dialog, and
        // move its buttons, as the amount is typed.
        QFont bold = m_perMonth->font();
        // The label's bold comes from its style sheet, which font() may not reflect yet, so the
        // measured copy is made bold by hand.
        bold.setBold(true);
        m_perMonth->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(money(m_total)) + 4);
        auto* perMonthCaption = new QLabel(strings.perMonth(), m_monthsRow);
        perMonthCaption->setProperty("textStyle", QStringLiteral("caption"));
        perMonthCaption->setAlignment(Qt::AlignCenter);
        perMonthColumn->addWidget(m_perMonth);
        perMonthColumn->addWidget(perMonthCaption);
        monthsRow->addWidget(m_monthsLabel);
        monthsRow->addWidget(m_months);
        monthsRow->addStretch(1);
        monthsRow->addLayout(perMonthColumn);
        m_finished = new QLabel(m_monthlySection);
        m_finished->setObjectName(QStringLiteral("collectPlanFinished"));
        m_finished->setText(strings.planFinished());
        m_finished->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QColor::fromRgba(kCollectGreen).name()));
        auto* finishedRow = new QWidget(m_monthlySection);
        auto* finishedLayout = new QHBoxLayout(finishedRow);
        finishedLayout->setContentsMargins(0, 0, 0, 0);
        finishedLayout->addWidget(collectTotalIcon(finishedRow, QStringLiteral("check_circle"),
                                                   QColor::fromRgba(kCollectGreen)));
        // Adding the label here moves it from the section into finishedRow, which makes that row
        // the one direct child of the section that is an ancestor of m_finished. The loop below
        // and the one in amountChanged() recognise the row by this.
        finishedLayout->addWidget(m_finished, 1);
        section->addWidget(m_monthly);
        section->addWidget(hint);
        section->addWidget(m_monthsRow);
        section->addWidget(finishedRow);
        // The new state is stored first, since amountChanged() reads the member and not the check
        // box.
        connect(m_monthly, &QCheckBox::toggled, this, [this](bool on) {
            m_switchOn = on;
            amountChanged();
        });
        connect(m_months, &QComboBox::currentIndexChanged, this, [this](int index) {
            m_chosenMonths = m_months->itemData(index).toInt();
            amountChanged();
        });
        addBelowField(m_monthlySection);
    }

    // What typing the amount shows or hides (the remaining line, the monthly switch and its hint) keeps its room
    // while hidden: the Collect button stays where the pointer found it, and a click there never lands on the
    // switch that has just moved under it.
    const auto keepRoom = [](QWidget* w) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    };
    // The months row, once the switch has shown it, and the finished line of an open plan come and go with the
    // amount too: they keep their room from then on.
    if (m_monthlySection) {
        // The direct children are the switch, the hint, the months row and the finished row;
        // widgets nested in a row follow that row.
        for (QWidget* part : m_monthlySection->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if ((part != m_monthsRow && !part->isAncestorOf(m_finished)) || planOpen())
                keepRoom(part);
        }
        // Matters when no plan is open: the months row was passed over above and gets its room the
        // first time the switch goes on. Switching off does not take the room back.
        connect(m_monthly, &QCheckBox::toggled, this, [this, keepRoom](bool on) {
            if (on)
                keepRoom(m_monthsRow);
        });
    }
    amountEdit()->setText(widgets::amountFieldText(initial));
    amountEdit()->selectAll();
    // Called directly so that the first note, visibility and monthly figure do not depend on what
    // the field signals.
    amountChanged();
}

bool CollectTotalDialog::planOpen() const
{
    // A closed plan, or one without months, counts as none. m_plan is dereferenced only where this
    // holds, so the check also covers the empty optional.
    return m_plan && !m_plan->closedAt && m_plan->months > 0;
}

int CollectTotalDialog::monthsAfter(double amount) const
{
    if (!planOpen())
        return 0;
    // With 5 months left and an amount covering 2 instalments this gives 3; an amount covering
    // more than is left gives 0, not a negative count.
    return std::max(0, m_plan->monthsLeft(m_total) - m_plan->instalmentsCoveredBy(amount, m_total));
}

double CollectTotalDialog::perMonth(double left, int months)
{
    if (months <= 0 || left <= 0)
        return 0;
    // Rounded up to a whole unit so that the months together never fall short: 1000 over 3 gives
    // 334, and three of those make 1002.
    return std::ceil(left / months);
}

int CollectTotalDialog::chosenMonths() const
{
    return m_chosenMonths;
}

void CollectTotalDialog::amountChanged()
{
    // The local hides the method of the same name, hence this->.
    const double value = this->value();
    // With a total of 500, typing 600 shows the 500 that will be taken, 200 shows 300 remaining,
    // and 0 or 500 shows no note.
    if (value > m_total)
        setNote(m_toCollect + QStringLiteral(": ") + utils::formatCurrencyAmount(m_total, m_currency));
    else if (value > 0 && value < m_total)
        setNote(m_remaining + QStringLiteral(": ") + utils::formatCurrencyAmount(m_total - value, m_currency));
    else
        setNote(QString());
    // Without the section the pointers used below are null.
    if (!m_monthlySection)
        return;
    const double left = leftFor(value);
    const bool somethingLeft = left > 0;
    // The section's parts: the switch and its hint while something is left, the months row while the switch
    // is on, the finished line when an open plan is paid off.
    const QList<QWidget*> parts = m_monthlySection->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // A widget added straight to the section falls into the last branch and shows while something
    // is left.
    for (QWidget* part : parts) {
        if (part == m_monthsRow)
            part->setVisible(somethingLeft && m_switchOn);
        else if (part->isAncestorOf(m_finished))
            part->setVisible(!somethingLeft && planOpen());
        else
            part->setVisible(somethingLeft);
    }
    // Updated even while its row is hidden, so the figure is right when the row returns.
    m_perMonth->setText(utils::formatCurrencyAmount(perMonth(left, chosenMonths()), m_currency));
    fitContent();
}

void CollectTotalDialog::collectPressed()
{
    const double paid = paidFor(value());
    // A payment of the full total drops the split even with the switch on, leaving planMonths
    // empty.
    const bool split = m_switchOn && leftFor(value()) > 0;
    // Stored before accept(), so it is in place when the dialog closes; without this step the
    // result stays empty.
    m_result = CollectTotalResult{paid, split ? std::optional<int>(chosenMonths()) : std::nullopt, monthsAfter(paid)};
    accept();
}

std::optional<CollectTotalResult> showCollectTotalDialog(QWidget* context, const l10n::AppStrings& strings,
                                                         bool offerMonthly, const QString& currency,
                                                         const QString& patientName,
                                                         const std::optional<models::InstallmentPlan>& plan,
                                                         double total)
{
    return execOwnedDialog(new CollectTotalDialog(strings, offerMonthly, currency, patientName, plan, total, context),
                           [](CollectTotalDialog* dialog) { return dialog->result(); });
}

} // namespace widgets
