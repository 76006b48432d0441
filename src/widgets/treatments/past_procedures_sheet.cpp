/*
 * Reads a patient's treatments and the pricing settings, groups the completed ones by day and
 * draws them in a list where a procedure can be edited or deleted through the caller's callbacks.
 * load() fills m_days and m_currency, rebuild() turns m_days into model rows and picks the page,
 * and the delegate paints those rows and sends a button click back to run(). run() awaits the
 * callback and then load(), so a change appears through a fresh read. Both coroutines can outlive
 * the sheet, so after a co_await they check a QPointer before touching members.
 */
#include "widgets/dialog_fit.h"
#include "widgets/treatments/past_procedures_sheet.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "services/money/pricing_service.h"
#include "services/treatments/treatment_service.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/text_direction.h"
#include "widgets/load_failed_view.h"
#include "widgets/icon_provider.h"
#include "widgets/message_bar.h"
#include "widgets/owned_dialog.h"
#include "widgets/progress_ring.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace widgets {

namespace {

// Starts past Qt::UserRole to stay clear of Qt's own roles. DayRole is set on header rows only,
// ProcedureRole and LastOfDayRole on procedure rows only.
enum PastRole { KindRole = Qt::UserRole + 1, DayRole, ProcedureRole, LastOfDayRole };
enum PastRowKind { DayRow, ProcedureRowKind };
constexpr int kPastButton = 32;
// Width kept for the price and the amount owed; 8 px of it stay empty as a gap before the buttons.
constexpr int kPastAmounts = 150;

// The rows of the sheet drawn straight from the model: a day's header, then its procedures with their
// buttons, whose clicks come back as edit or delete of the row.
class PastProcedureDelegate : public QStyledItemDelegate {
public:
    PastProcedureDelegate(const l10n::AppStrings& strings, const PastProceduresSheet* sheet, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_strings(strings)
        , m_sheet(sheet)
    {
    }

    // Filled in by the sheet after construction. While it is empty, editorEvent takes no clicks.
    std::function<void(PastProceduresSheet::Action, const models::Treatment&)> pressed;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return QSize(200, index.data(KindRole).toInt() == DayRow ? 44 : 58);
    }

    // Slots count inwards from the row's end: with r.right() at 463, slot 0 covers x 432 to 463
    // and slot 1 covers 400 to 431. visualRect then mirrors the result inside r for right-to-left
    // layouts. Painting, clicks and tooltips all ask here, so an icon and its hit area stay
    // together.
    QRect buttonRect(const QStyleOptionViewItem& option, int slot) const
    {
        const QRect r = option.rect.adjusted(16, 0, -16, 0);
        const QRect logical(
            r.right() - (slot + 1) * kPastButton + 1, r.center().y() - kPastButton / 2, kPastButton, kPastButton);
        return QStyle::visualRect(option.direction, r, logical);
    }

    int buttonCount() const { return (m_sheet->hasEdit() ? 1 : 0) + (m_sheet->hasDelete() ? 1 : 0); }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool rtl = option.direction == Qt::RightToLeft;
        const Qt::Alignment start = rtl ? Qt::AlignRight : Qt::AlignLeft;
        const Qt::Alignment end = rtl ? Qt::AlignLeft : Qt::AlignRight;
        const QRect r = option.rect.adjusted(16, 0, -16, 0);
        const QString currency = m_sheet->currency();
        QFont bold = option.font;
        bold.setBold(true);
        const QColor muted = AppColors::mutedText;
        const QColor orange = AppColors::warningInk;
        if (index.data(KindRole).toInt() == DayRow) {
            // The header row holds only an index into days(); value() gives an empty day if the
            // index is out of range.
            const PastProcedureDay day = m_sheet->days().value(index.data(DayRole).toInt());
            double total = 0;
            double owed = 0;
            // Summed anew at each paint. Net prices of 100 and 50 with 0 and 20 outstanding give a
            // total of 150 and a badge of 20.
            for (const models::Treatment& t : day.procedures) {
                total += t.netPrice();
                owed += t.outstanding();
            }
            p->setFont(bold);
            p->setPen(AppColors::onSurface);
            p->drawText(r, Qt::AlignVCenter | start, utils::showStoredDay(day.day));
            QString totals = utils::formatCurrencyAmount(total, currency);
            p->drawText(r, Qt::AlignVCenter | end, totals);
            if (owed > 0) {
                const QString badge
                    = m_strings.remainingBalance() + QLatin1Char(' ')
                    + utils::isolatedLtr(utils::formatCurrencyAmount(owed, currency));
                const QFontMetrics fm(option.font);
                const int totalWidth = QFontMetrics(bold).horizontalAdvance(totals) + 12;
                const int badgeWidth = fm.horizontalAdvance(badge) + 16;
                // Placed inward of the total with 12 px between them: with r.right() at 463, a
                // total 60 wide and a badge 100 wide, the badge covers x 292 to 391 and the total
                // starts at 404.
                QRect badgeRect(r.right() - totalWidth - badgeWidth + 1, r.center().y() - 11, badgeWidth, 22);
                badgeRect = QStyle::visualRect(option.direction, r, badgeRect);
                p->setPen(Qt::NoPen);
                p->setBrush(AppColors::withOpacity(orange, 0.12));
                p->drawRoundedRect(badgeRect, 11, 11);
                p->setFont(option.font);
                p->setPen(orange);
                p->drawText(badgeRect, Qt::AlignCenter, badge);
            }
            // The header branch leaves early, so it needs its own restore() to match the save()
            // above.
            p->restore();
            return;
        }
        const models::Treatment t = index.data(ProcedureRole).value<models::Treatment>();
        const int buttons = buttonCount();
        const int buttonsWidth = buttons * kPastButton;
        // In a row 480 wide with two buttons, r runs from 16 to 463, the buttons start at 400, the
        // amounts cover 250 to 391 and the text covers 16 to 241. With fewer buttons, amounts and
        // text move towards the end.
        QRect amounts(r.right() - buttonsWidth - kPastAmounts + 1, r.top(), kPastAmounts - 8, r.height());
        amounts = QStyle::visualRect(option.direction, r, amounts);
        QRect text(r.left(), r.top(), r.width() - buttonsWidth - kPastAmounts - 8, r.height());
        text = QStyle::visualRect(option.direction, r, text);
        QString name = t.procedureName;
        if (!t.toothNumbers.isEmpty()) {
            QStringList teeth;
            for (int tooth : t.toothNumbers)
                teeth << QString::number(tooth);
            name += QStringLiteral("  ·  ") + m_strings.tooth() + QLatin1Char(' ') + teeth.join(QStringLiteral(", "));
        }
        // Trimmed so that a name of blanks counts as no doctor and gets the fallback text below.
        const QString doctor = t.doctorName.value_or(QString()).trimmed();
        const QFontMetrics fm(option.font);
        p->setFont(option.font);
        p->setPen(AppColors::onSurface);
        // Two lines share the row: at its height of 58 the upper one covers y 8 to 28 and the
        // lower one 30 to 50. The amounts below use the same split, so both columns line up.
        const QRect top(text.left(), text.top() + 8, text.width(), text.height() / 2 - 8);
        const QRect bottom(text.left(), text.center().y() + 2, text.width(), text.height() / 2 - 8);
        p->drawText(top, Qt::AlignVCenter | start, fm.elidedText(name, Qt::ElideRight, text.width()));
        p->setPen(muted);
        // The doctor's line, behind a person icon.
        const QString who = doctor.isEmpty() ? m_strings.anyDoctor() : doctor;
        QRect personIcon(bottom.left(), bottom.center().y() - 7, 14, 14);
        personIcon = QStyle::visualRect(option.direction, bottom, personIcon);
        IconProvider::icon(QStringLiteral("person"), muted, 14).paint(p, personIcon);
        // The 18 px are the icon's 14 plus a gap of 4, taken from whichever side the line starts
        // on.
        p->drawText(bottom.adjusted(rtl ? 0 : 18, 0, rtl ? -18 : 0, 0), Qt::AlignVCenter | start, who);
        const QRect amountTop(amounts.left(), amounts.top() + 8, amounts.width(), amounts.height() / 2 - 8);
        const QRect amountBottom(amounts.left(), amounts.center().y() + 2, amounts.width(), amounts.height() / 2 - 8);
        p->setPen(AppColors::onSurface);
        p->drawText(amountTop, Qt::AlignVCenter | end, utils::formatCurrencyAmount(t.netPrice(), currency));
        // The lower half stays empty when nothing is owed.
        if (t.outstanding() > 0) {
            p->setPen(orange);
            p->drawText(amountBottom, Qt::AlignVCenter | end, utils::formatCurrencyAmount(t.outstanding(), currency));
        }
        // Delete takes the first slot when present and edit the next one, so edit moves to slot 0
        // when there is no delete. editorEvent and helpEvent count in the same order and must
        // change together with this.
        int slot = 0;
        // Faded icons go with editorEvent refusing clicks while busy. run() repaints the viewport
        // when the state changes, as nothing in the model does.
        const bool enabled = !m_sheet->busy();
        if (m_sheet->hasDelete()) {
            const QColor red = AppColors::errorInk;
            IconProvider::icon(QStringLiteral("delete_outline"), enabled ? red : AppColors::withOpacity(red, 0.35), 20)
                .paint(p, buttonRect(option, slot++).adjusted(6, 6, -6, -6));
        }
        if (m_sheet->hasEdit()) {
            const QColor c = enabled ? AppColors::onSurface : AppColors::withOpacity(AppColors::onSurface, 0.35);
            IconProvider::icon(QStringLiteral("edit"), c, 20)
                .paint(p, buttonRect(option, slot++).adjusted(6, 6, -6, -6));
        }
        if (index.data(LastOfDayRole).toBool()) {
            p->setPen(QPen(AppColors::divider, 1));
            p->drawLine(option.rect.left() + 16, option.rect.bottom(), option.rect.right() - 16, option.rect.bottom());
        }
        p->restore();
    }

    // Views hand mouse events to the delegate even with editing switched off, which is how the
    // painted buttons get their clicks. Returning false leaves the event to the view.
    bool editorEvent(
        QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease || index.data(KindRole).toInt() != ProcedureRowKind
            || m_sheet->busy() || !pressed)
            return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const models::Treatment t = index.data(ProcedureRole).value<models::Treatment>();
        int slot = 0;
        // The short circuit matters: without a delete button slot is not advanced, and edit is
        // then tested at slot 0, where it was painted.
        if (m_sheet->hasDelete() && buttonRect(option, slot++).contains(at)) {
            pressed(PastProceduresSheet::Action::remove, t);
            return true;
        }
        if (m_sheet->hasEdit() && buttonRect(option, slot++).contains(at)) {
            pressed(PastProceduresSheet::Action::edit, t);
            return true;
        }
        return false;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override
    {
        if (index.data(KindRole).toInt() == ProcedureRowKind) {
            int slot = 0;
            // Indexed by slot. With edit alone tips[0] is already the edit text, and buttonCount()
            // keeps the loop from reaching tips[1].
            const QString tips[2] = { m_sheet->hasDelete() ? m_strings.delete_() : m_strings.edit(), m_strings.edit() };
            for (int i = 0; i < buttonCount(); ++i) {
                if (buttonRect(option, slot++).contains(event->pos())) {
                    view->setToolTip(tips[i]);
                    return QStyledItemDelegate::helpEvent(event, view, option, index);
                }
            }
        }
        view->setToolTip(QString());
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

private:
    // Held by reference, so the strings must outlive the delegate.
    const l10n::AppStrings& m_strings;
    // Asked for its buttons, busy state, currency and days at each paint instead of keeping copies
    // here.
    const PastProceduresSheet* m_sheet;
};

} // namespace

PastProceduresSheet::PastProceduresSheet(
    cloud::Database database, const l10n::AppStrings& strings, PastProceduresOptions options, QWidget* parent)
    : BottomSheet(parent, kOpenFraction)
    , m_database(std::move(database))
    , m_strings(strings)
    , m_options(std::move(options))
    , m_pages(new QStackedWidget(this))
    , m_list(new QListView)
    , m_model(new QStandardItemModel(this))
    , m_empty(new QLabel(strings.noPastProcedures()))
{
    setObjectName(QStringLiteral("pastProceduresSheet"));
    setLayoutDirection(strings.direction());
    setWindowTitle(strings.pastProcedures());
    setDragFractions(kOpenFraction, kMaxFraction);
    QVBoxLayout* column = body();
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 8, 8);
    auto* title = new QLabel(strings.pastProcedures(), this);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
    header->addWidget(title, 1);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("closeSheet"));
    close->setFlat(true);
    close->setFixedSize(36, 36);
    // The application's button minimums would widen it and move it off the sheet's end.
    close->setStyleSheet(QStringLiteral(
        "QPushButton { background: transparent; border: none; padding: 0; min-width: 36px; max-width: 36px;"
        " min-height: 36px; max-height: 36px; }"));
    close->setIcon(IconProvider::icon(QStringLiteral("close"), AppColors::onSurface, 20));
    close->setToolTip(strings.close());
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    column->addLayout(header);

    auto* loadingPage = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addWidget(new ProgressRing(loadingPage, 28), 0, Qt::AlignCenter);
    // The pages must be added in this order, since rebuild() picks them by number: 0 loading, 1
    // empty, 2 failure, 3 list.
    m_pages->addWidget(loadingPage);
    m_empty->setObjectName(QStringLiteral("noPastProcedures"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    m_pages->addWidget(m_empty);
    m_failureView = new LoadFailedView(strings, m_pages);
    // Has to be set before load() runs, because load() disables and enables this button.
    m_retry = m_failureView->retryButton();
    m_pages->addWidget(m_failureView);
    m_list->setObjectName(QStringLiteral("pastList"));
    m_list->setModel(m_model);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    // setItemDelegate does not take ownership, so the list is made the parent and deletes the
    // delegate.
    auto* delegate = new PastProcedureDelegate(strings, this, m_list);
    // The returned task is dropped and the coroutine carries on by itself, so run() has to deal
    // with its own errors.
    delegate->pressed = [this](Action action, const models::Treatment& t) { run(action, t); };
    m_list->setItemDelegate(delegate);
    m_pages->addWidget(m_list);
    column->addWidget(m_pages, 1);
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    setDialogMinimumWidth(this, 480); // a day's rows keep their amounts and buttons in view
    // m_loading starts out true, so this first call puts up the progress ring before the read
    // begins.
    rebuild();
    load();
}

QList<PastProcedureDay> PastProceduresSheet::groupByDay(
    const QList<models::Treatment>& treatments, const std::optional<QString>& doctorId)
{
    // QMap keeps its keys sorted, and day strings in year-month-day form sort as dates do.
    QMap<QString, QList<models::Treatment>> byDay;
    for (const models::Treatment& t : treatments) {
        if (t.status != models::TreatmentStatus::completed)
            continue;
        // Without a doctorId every doctor's procedures are kept.
        if (doctorId && t.doctorId != doctorId)
            continue;
        // A completed treatment without a completion time is filed under its planned day.
        // Appending keeps the given order within a day.
        byDay[utils::storedDay(t.completedAt.value_or(t.plannedAt))].append(t);
    }
    QList<PastProcedureDay> days;
    // Prepending turns the ascending keys round: A, B, C come out as C, B, A, newest first.
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
        days.prepend(PastProcedureDay { it.key(), it.value() });
    return days;
}

// Reads everything anew and replaces the days only when both reads succeed. It handles read
// failures itself, so a caller awaiting it sees them as the failure page and not as an exception.
QCoro::Task<void> PastProceduresSheet::load()
{
    QPointer<PastProceduresSheet> self(this);
    // Numbers this read. If a second load() starts while the first waits, m_loadRun becomes 2 and
    // the first, still holding 1, drops its result.
    const int run = ++m_loadRun;
    const QString patientId = m_options.patientId;
    const std::optional<QString> doctorId = m_options.doctorId;
    const services::TreatmentService treatments(m_database);
    const services::PricingService pricing(m_database);
    // Only the flag changes here. rebuild() waits until the end, so a later read leaves the
    // current list or failure page up instead of flashing the ring.
    m_loading = true;
    m_retry->setEnabled(false);
    try {
        // Both tasks start when called, before either is awaited, so the two reads overlap instead
        // of running one after the other.
        QCoro::Task<QList<models::Treatment>> listing = treatments.getTreatments(patientId);
        QCoro::Task<models::PricingSettings> prices = pricing.getPricing();
        const QList<models::Treatment> all = co_await std::move(listing);
        const models::PricingSettings settings = co_await std::move(prices);
        // The sheet may be gone or a newer read under way. In the second case m_loading and the
        // retry button belong to that newer read and are left alone.
        if (!self || self->m_loadRun != run)
            co_return;
        // Assigned with no co_await before rebuild(), so the day indexes held by the old rows are
        // replaced before the event loop can paint them.
        self->m_currency = settings.currency;
        self->m_days = groupByDay(all, doctorId);
        self->m_failure = nullptr;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("[pastProcedures] load failed: ") + services::failureText(failure);
        if (!self || self->m_loadRun != run)
            co_return;
        // A read that failed is no empty (or unchanged) history: it says so and offers to try again.
        self->m_failure = failure;
        self->m_failureView->setFailure(failure);
    }
    self->m_loading = false;
    self->m_retry->setEnabled(true);
    self->rebuild();
}

// The view keeps its last text, as a successful load() does not reset it; failed() tells whether
// it still applies.
QString PastProceduresSheet::failureText() const
{
    return m_failureView->text();
}

// Takes the treatment by value, because the delegate passes a local that is gone once this
// coroutine first suspends.
QCoro::Task<void> PastProceduresSheet::run(Action action, models::Treatment treatment)
{
    const PastProcedureAction& chosen = action == Action::edit ? m_options.onEdit : m_options.onDelete;
    if (!chosen || m_busy)
        co_return;
    QPointer<PastProceduresSheet> self(this);
    // Copied into the coroutine, since chosen refers into m_options and would dangle if the sheet
    // were destroyed during the call.
    const PastProcedureAction call = chosen;
    m_busy = true;
    // Repaints the rows with faded buttons.
    m_list->viewport()->update();
    try {
        // m_busy stays set through the reload too, so no button works on rows that are about to be
        // replaced.
        co_await call(treatment);
        if (self)
            co_await self->load();
    } catch (...) {
        // The reload is skipped when the action throws: the old rows stay and the error appears in
        // a message bar.
        const std::exception_ptr failure = std::current_exception();
        qDebug().noquote() << QStringLiteral("[pastProcedures] action failed: ") + services::failureText(failure);
        if (self)
            MessageBar::showError(self, services::failureMessage(failure, self->m_strings));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike; otherwise the buttons would stay dead.
    self->m_busy = false;
    self->m_list->viewport()->update();
}

void PastProceduresSheet::rebuild()
{
    m_model->clear();
    for (int d = 0; d < m_days.size(); ++d) {
        auto* header = new QStandardItem;
        header->setData(DayRow, KindRole);
        // Only the index is stored, so the model has to be rebuilt whenever m_days changes.
        // Procedure rows carry their own copy of the treatment.
        header->setData(d, DayRole);
        m_model->appendRow(header);
        const QList<models::Treatment>& procedures = m_days.at(d).procedures;
        for (int i = 0; i < procedures.size(); ++i) {
            auto* row = new QStandardItem;
            row->setData(ProcedureRowKind, KindRole);
            row->setData(QVariant::fromValue(procedures.at(i)), ProcedureRole);
            // Marks the row that gets the divider: of three procedures, only the one with i == 2.
            row->setData(i == procedures.size() - 1, LastOfDayRole);
            m_model->appendRow(row);
        }
    }
    // Failure comes first, so a failed read never passes for an empty history, even if earlier
    // days are still in m_days.
    m_pages->setCurrentIndex(m_failure ? 2 : m_loading ? 0 : m_days.isEmpty() ? 1 : 3);
}

QCoro::Task<void> showPastProceduresSheet(
    QWidget* context, cloud::Database database, const l10n::AppStrings& strings, PastProceduresOptions options)
{
    auto* sheet = new PastProceduresSheet(std::move(database), strings, std::move(options), context);
    // The sheet has no answer to give, so the 0 is only a placeholder result and is dropped.
    execOwnedDialog(sheet, [](PastProceduresSheet*) { return 0; });
    co_return;
}

} // namespace widgets
