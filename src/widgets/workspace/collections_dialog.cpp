/*
 * Builds all widgets once, then fills them from one asynchronous read of the month's payments.
 * load() stores the result, and rebuild() turns the current state into the page shown: the
 * failure, the progress ring or the content. The chips only flip m_today and rebuild, with shown()
 * filtering m_month in memory. A change to the loading flag, failure, payments, currency or mode
 * needs a rebuild() after it, since the labels and the table do not follow the state by
 * themselves.
 */
#include "widgets/workspace/collections_dialog.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "models/payment_collections.h"
#include "services/failure_text.h"
#include "services/money/finance_service.h"
#include "services/money/pricing_service.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/money_format.h"
#include "widgets/icon_provider.h"
#include "widgets/money/collections_table.h"
#include "widgets/progress_ring.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

namespace collections_dialog_detail {

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

QPushButton* chip(const QString& text, QWidget* parent)
{
    auto* c = new QPushButton(text, parent);
    c->setCheckable(true);
    // Exclusive among buttons of the same parent, so both chips must be given the same one. A
    // click on the chosen chip leaves it chosen.
    c->setAutoExclusive(true);
    c->setProperty("variant", QStringLiteral("chip"));
    c->setCursor(Qt::PointingHandCursor);
    // The application's button style fills every button alike: the chosen chip would not stand out.
    c->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 14px; background: %2;"
                       " color: %5; }"
                       "QPushButton:checked { color: %3; background: %4; border-color: %3; font-weight: 600; }")
            .arg(AppColors::divider.name(), AppColors::cardBackground.name(), AppColors::primary.name(),
                AppColors::withOpacity(AppColors::primary, 0.12).name(QColor::HexArgb), AppColors::onSurface.name()));
    return c;
}

} // namespace collections_dialog_detail

// The strings are kept by reference and must outlive the dialog.
CollectionsDialog::CollectionsDialog(const l10n::AppStrings& strings, cloud::Database database, QWidget* parent)
    : QDialog(parent)
    , m_strings(strings)
    , m_database(std::move(database))
{
    using collections_dialog_detail::chip;
    const l10n::AppStrings& s = m_strings;
    setObjectName(QStringLiteral("collectionsDialog"));
    setLayoutDirection(s.direction());
    setWindowTitle(s.reportTypeCollections());

    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::icon(QStringLiteral("receipt_long"), AppColors::primary, 22).pixmap(22, 22));
    auto* title = new QLabel(s.reportTypeCollections(), this);
    title->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(theme::AppTheme::scaledPixels(18)));
    title->setWordWrap(true);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("collectionsRefresh"));
    m_refresh->setIcon(IconProvider::icon(QStringLiteral("refresh"), AppColors::primary, 20));
    m_refresh->setToolTip(s.refresh());
    m_refresh->setAutoRaise(true);
    connect(m_refresh, &QToolButton::clicked, this, &CollectionsDialog::refresh);
    auto* close = new QToolButton(this);
    close->setIcon(IconProvider::icon(QStringLiteral("close"), AppColors::onSurface, 20));
    close->setToolTip(s.close());
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    auto* header = new QHBoxLayout;
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(m_refresh);
    header->addWidget(close);

    m_todayChip = chip(s.today(), this);
    m_monthChip = chip(s.thisMonth(), this);
    m_todayChip->setChecked(true);
    connect(m_todayChip, &QPushButton::clicked, this, [this] { setTodayMode(true); });
    connect(m_monthChip, &QPushButton::clicked, this, [this] { setTodayMode(false); });
    auto* chips = new QHBoxLayout;
    chips->addWidget(m_todayChip);
    chips->addWidget(m_monthChip);
    chips->addStretch(1);

    m_progress = new QWidget(this);
    m_progress->setFixedHeight(120);
    auto* progressGrid = new QGridLayout(m_progress);
    progressGrid->addWidget(new ProgressRing(m_progress, 28), 0, 0, Qt::AlignCenter);
    m_failure = new QLabel(s.somethingWentWrong(), this);
    m_failure->setObjectName(QStringLiteral("collectionsFailure"));
    m_failure->setAlignment(Qt::AlignCenter);
    m_failure->setWordWrap(true);
    m_failure->setFixedHeight(120);

    m_content = new QWidget(this);
    auto* totalBox = new QFrame(m_content);
    totalBox->setObjectName(QStringLiteral("collectionsTotal"));
    // The selector names the object because QLabel is a QFrame too: a plain QFrame rule would also
    // paint the labels inside the box.
    totalBox->setStyleSheet(QStringLiteral("QFrame#collectionsTotal { background: %1; border-radius: 10px; }")
                                .arg(AppColors::withOpacity(AppColors::primary, 0.08).name(QColor::HexArgb)));
    m_caption = new QLabel(totalBox);
    m_caption->setProperty("textStyle", QStringLiteral("hint"));
    m_total = new QLabel(totalBox);
    m_total->setObjectName(QStringLiteral("collectionsTotalAmount"));
    m_total->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(theme::AppTheme::scaledPixels(22)));
    m_parts = new QLabel(totalBox);
    m_parts->setWordWrap(true);
    auto* totalColumn = new QVBoxLayout(totalBox);
    totalColumn->setContentsMargins(14, 10, 14, 10);
    totalColumn->addWidget(m_caption);
    totalColumn->addWidget(m_total);
    totalColumn->addWidget(m_parts);
    m_heading = new QLabel(m_content);
    m_heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_empty = new QLabel(s.noDataForPeriod(), m_content);
    m_empty->setProperty("textStyle", QStringLiteral("hint"));
    m_tableScroll = new QScrollArea(m_content);
    m_tableScroll->setWidgetResizable(true);
    m_tableScroll->setFrameShape(QFrame::NoFrame);
    auto* contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(10);
    contentColumn->addWidget(totalBox);
    contentColumn->addWidget(m_heading);
    contentColumn->addWidget(m_empty);
    contentColumn->addWidget(m_tableScroll, 1);

    // The pages share one place in the layout; rebuild() picks the current one, so the order in
    // which they are added matters only until its first call.
    m_body = new QStackedLayout;
    m_body->addWidget(m_progress);
    m_body->addWidget(m_failure);
    m_body->addWidget(m_content);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addLayout(header);
    column->addLayout(chips);
    column->addLayout(m_body, 1);
    // m_month is still empty here, so the dialog starts at its minimum width. load() comes last
    // because it runs up to its first wait at once, and its rebuild() uses the widgets made above.
    fitToScreen();
    load();
}

// Sets both chips itself, so a call from code leaves them in the same state as a click.
// setChecked() does not emit clicked, so this does not call itself again.
void CollectionsDialog::setTodayMode(bool today)
{
    m_today = today;
    m_todayChip->setChecked(today);
    m_monthChip->setChecked(!today);
    rebuild();
}

void CollectionsDialog::refresh()
{
    // One read at a time: a second one started now could finish first and then be overwritten by
    // the older result.
    if (!m_loading)
        load();
}

QCoro::Task<void> CollectionsDialog::load()
{
    // The dialog can be destroyed while the coroutine waits. After a co_await the code works on
    // locals only, and reaches members through this pointer once it has been checked.
    QPointer<CollectionsDialog> self(this);
    ++m_loads;
    m_loading = true;
    // Shows the waiting state and disables the refresh button before the first wait.
    rebuild();
    const QDate today = utils::Clock::now().date();
    // The range runs from the first of the month to today, so on the 15th it covers days 01 to 15.
    const QString from = collections_dialog_detail::dayText(QDate(today.year(), today.month(), 1));
    const QString to = collections_dialog_detail::dayText(today);
    // A local copy in the coroutine's frame, so that the second service can be made after the
    // first wait without touching the dialog.
    const cloud::Database db = m_database;
    QList<models::Payment> payments;
    QString currency;
    try {
        const services::FinanceService finance(db);
        payments = co_await finance.paymentsForRange(from, to);
        const services::PricingService pricing(db);
        const models::PricingSettings settings = co_await pricing.getPricing();
        currency = settings.currency;
    } catch (...) {
        // Kept as an exception pointer rather than as text, so rebuild() can word it for the user
        // in the dialog's language. m_month is left as it was.
        const std::exception_ptr failure = std::current_exception();
        qDebug().noquote() << "[collections] load failed: " + services::failureText(failure);
        if (self) {
            self->m_loading = false;
            self->m_failed = failure;
            self->rebuild();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Members are assigned only after both reads have succeeded, so a failure in the pricing read
    // does not leave new payments beside an error.
    self->m_month = payments;
    // An empty currency in the settings keeps the one in use, at first the member's default.
    if (!currency.isEmpty())
        self->m_currency = currency;
    // Both flags must be cleared before rebuild(), which otherwise stops at the failure or
    // progress page and never builds the table.
    self->m_loading = false;
    self->m_failed = nullptr;
    self->rebuild();
    // The wanted width depends on the payments just stored, so the size is worked out again.
    self->fitToScreen();
}

QList<models::Payment> CollectionsDialog::shown() const
{
    if (!m_today)
        return m_month;
    // Payments are matched by text, so dayText() has to produce the same form as the payment's
    // date. The day comes from the clock at each call, not from the last load().
    const QString today = collections_dialog_detail::dayText(utils::Clock::now().date());
    QList<models::Payment> list;
    for (const models::Payment& p : m_month) {
        if (p.date == today)
            list << p;
    }
    return list;
}

QString CollectionsDialog::money(double amount) const
{
    return utils::formatCurrencyAmount(amount, m_currency);
}

int CollectionsDialog::wantedWidth() const
{
    if (m_month.isEmpty())
        return kMinWidth;
    // Groups the whole month, not just what is shown, so switching chips does not change the
    // dialog's width. An ideal width of 700 gives 748; one of 500 gives 548, which is raised to
    // 620.
    const QList<models::PatientCollections> groups
        = models::groupPatientCollections(m_month, m_strings.unknownPatient());
    return std::max(kMinWidth, CollectionsTable::idealWidth(groups, m_strings) + 48);
}

void CollectionsDialog::rebuild()
{
    m_refresh->setEnabled(!m_loading);
    // Tested before the loading flag: during a retry after a failure the message stays in place,
    // and only the disabled refresh button shows that a read is running.
    if (m_failed) {
        m_failure->setText(services::failureMessage(m_failed, m_strings));
        m_body->setCurrentWidget(m_failure);
        return;
    }
    if (m_loading) {
        m_body->setCurrentWidget(m_progress);
        return;
    }
    m_body->setCurrentWidget(m_content);
    const QList<models::Payment> payments = shown();
    const models::CollectionTotals totals = models::sumCollections(payments);
    m_caption->setText(m_today ? m_strings.collectedToday() : m_strings.collectedThisMonth());
    m_total->setText(money(totals.total));
    QStringList parts;
    const QString sep = QStringLiteral(": ");
    // Kinds that sum to zero are left out of the line. Amounts are compared with != so that a
    // negative sum still shows, while free visits are a count and not money.
    if (totals.visits != 0)
        parts << m_strings.visitFees() + sep + money(totals.visits);
    if (totals.procedures != 0)
        parts << m_strings.procedures() + sep + money(totals.procedures);
    if (totals.invoices != 0)
        parts << m_strings.invoices() + sep + money(totals.invoices);
    if (totals.freeVisits > 0)
        parts << m_strings.freeRevisits() + sep + QString::number(totals.freeVisits);
    m_parts->setText(parts.join(QStringLiteral("  \u00B7  ")));
    m_parts->setVisible(!parts.isEmpty());

    const QList<models::PatientCollections> groups
        = models::groupPatientCollections(payments, m_strings.unknownPatient());
    m_heading->setText(
        m_strings.collectionsByPatient() + QStringLiteral(" (") + QString::number(groups.size()) + QLatin1Char(')'));
    m_heading->setVisible(!groups.isEmpty());
    m_empty->setVisible(groups.isEmpty());
    m_tableScroll->setVisible(!groups.isEmpty());
    // takeWidget() gives the old table back to the caller, so it is deleted here; on the first
    // call it returns null, which delete accepts. m_table is reset as well, or table() would
    // return a dangling pointer when there are no groups.
    delete m_tableScroll->takeWidget();
    m_table = nullptr;
    if (!groups.isEmpty()) {
        // The currency is captured by value, so the table's formatter holds no pointer to the
        // dialog and keeps the currency the table was built with.
        const auto format
            = [currency = m_currency](double amount) { return utils::formatCurrencyAmount(amount, currency); };
        m_table = new CollectionsTable(groups, m_strings, format, totals);
        m_tableScroll->setWidget(m_table);
    }
}

void CollectionsDialog::fitToScreen()
{
    const QScreen* screen = this->screen();
    const QSize available = screen ? screen->availableSize() : QSize(1280, 800);
    // The wanted content width is capped to the screen, then the side margins of 20 each are
    // added. On a screen 1280 wide, a wanted 1300 becomes 1232 and the dialog 1272; a wanted 620
    // gives 660.
    const int width = std::min(wantedWidth(), available.width() - 48);
    setFixedWidth(width + 40);
    setMaximumHeight(available.height() - 48);
}

} // namespace widgets
