// The report bodies of the reports page: the blocks of each kind, built from the loaded record.

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "screens/reports/reports_screen.h"
#include "utils/date_helpers.h"
#include "utils/money_format.h"
#include "utils/phone_format.h"
#include "utils/text_direction.h"
#include "widgets/desk/queue_compact_list.h"
#include "widgets/desk/queue_fact_table.h"
#include "widgets/desk/queue_record_table.h"
#include "widgets/money/collections_table.h"
#include "widgets/reports/report_day_chart.h"
#include "widgets/reports/report_horizontal_metric_rows.h"
#include "widgets/stat_card.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using namespace widgets::desk;
using namespace services::reports;

namespace screens {

namespace report_body_detail {

const QColor kGreen = AppColors::successInk;
const QColor kRed = AppColors::errorInk;
const QColor kOrange = AppColors::warningInk;
const QColor kDeepOrange = AppColors::inProgressInk;
const QString kDot = QStringLiteral("  ·  ");
const QString kNone = QStringLiteral("—");
// The most visits that are turned into rows of the page; addVisitsTable reports the others as a
// number in its footer.
constexpr int kVisitRows = 300;

// Makes a label that has no parent until a layout takes it. The format is plain text, so a name
// containing markup shows as it was typed. The object name matters: makeBody finds labels by
// "reportText" to align them, so a caller that renames its label takes it out of that pass and
// must set any alignment itself.
QLabel* text(const QString& content, int points, QFont::Weight weight, const QColor& color)
{
    auto* label = new QLabel(content);
    label->setObjectName(QStringLiteral("reportText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSize(points);
    f.setWeight(weight);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    return label;
}

// Compares the stored status texts one by one; a status that matches none of them gets the
// ordinary text colour.
QColor statusColor(const QString& status)
{
    if (status == models::QueueStatus::completed)
        return kGreen;
    if (status == models::QueueStatus::noShow)
        return kRed;
    if (status == models::QueueStatus::inProgress)
        return AppColors::primary;
    if (status == models::QueueStatus::waiting)
        return kOrange;
    return AppColors::onSurface;
}

QString minutesText(const l10n::AppStrings& s, const QDateTime& from, const std::optional<QDateTime>& to)
{
    // A dash stands for a span that cannot be told: no end yet, an invalid start, or an end before
    // the start, as when a visit was started at 9:00 but carries an added time of 9:10. A span of
    // zero minutes is still shown as a number.
    if (!to || !from.isValid())
        return kNone;
    const qint64 minutes = _minutesBetween(from, *to);
    return minutes < 0 ? kNone : s.minuteCount(int(minutes));
}

// Treats text of blanks only like empty text, and gives other text back without its outer blanks.
QString orNone(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? kNone : trimmed;
}

// An amount inside a sentence: "40,000 IQD" keeps its own order in an Arabic line, where the bare digits and
// the currency code would swap places ("IQD 40,000 المحصّل"), and the sentence takes its direction from its words.
QString inSentence(const QString& amount)
{
    return utils::isolatedLtr(amount);
}

QColor changeColor(ChangeTone tone)
{
    return tone == ChangeTone::up ? kGreen : tone == ChangeTone::down ? kRed : AppColors::onSurface;
}

} // namespace report_body_detail

namespace rbd = report_body_detail;

// Page 0 of the stack is shown while there is no report or a load is running, and page 1 holds the
// body. A body that is held back is built and kept in m_heldBody without touching the stack, so
// the load can place it later through the same placeBody.
void ReportsScreen::refreshBody()
{
    if (!m_report || m_loading) {
        m_views->setCurrentIndex(0);
        return;
    }
    std::unique_ptr<QWidget> content = makeBody();
    if (m_bodyHeldBack) {
        m_heldBody = std::move(content); // placed and shown by the load, a turn at a time
        return;
    }
    placeBody(std::move(content));
    m_views->setCurrentIndex(1);
}

// Builds the whole body off screen and hands it over as one owned widget. The layout is installed
// on the content first, so widgets added to the column become its children and go with it if the
// body is dropped before it is placed. A failure is tested before the result, so a result left
// from before cannot show beside it. With neither, the body is empty.
std::unique_ptr<QWidget> ReportsScreen::makeBody()
{
    auto content = std::make_unique<QWidget>();
    content->setObjectName(QStringLiteral("reportBody"));
    auto* column = new QVBoxLayout(content.get());
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    if (m_failed) {
        // A failure is never shown as figures: no zeros, nothing of an earlier load.
        column->addStretch(1);
        QLabel* failure = rbd::text(strings().somethingWentWrong(), 13, QFont::Normal, rbd::kRed);
        failure->setObjectName(QStringLiteral("reportFailure"));
        failure->setAlignment(Qt::AlignCenter);
        column->addWidget(failure);
        auto* retry = new QPushButton(strings().retry());
        retry->setObjectName(QStringLiteral("reportRetry"));
        retry->setProperty("variant", QStringLiteral("outlined"));
        connect(retry, &QPushButton::clicked, this, [this] { reload(); });
        column->addSpacing(8);
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (m_result) {
        buildBody(column);
        column->addStretch(1);
    }
    // Runs after the blocks are built, so that it reaches every label that still carries this
    // name. The content has no parent yet and has not taken over the page's direction, so the side
    // is chosen from the screen's own direction. AlignAbsolute keeps Qt from mirroring that side a
    // second time in a right-to-left layout.
    for (QLabel* label : content->findChildren<QLabel*>(QStringLiteral("reportText")))
        label->setAlignment(Qt::AlignAbsolute | Qt::AlignVCenter
                            | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    return content;
}

void ReportsScreen::placeBody(std::unique_ptr<QWidget> made)
{
    // A rebuild of the same load (a filter, the window's width) keeps the place; a new load starts at the top.
    const int scrolled = m_bodyGeneration == m_generation ? m_bodyScroll->verticalScrollBar()->value() : 0;
    // Must follow the line above it, which compares the old value with the current load to decide
    // whether the scroll position is kept.
    m_bodyGeneration = m_generation;
    // The previous body (a year's tables) goes in a later turn of the event loop, not in the one that places
    // this one; it stays where it is until then, hidden: taken out, its styles would be worked out again.
    if (m_bodyContent) {
        m_bodyContent->hide();
        m_bodyContent->deleteLater();
    }
    // Ownership passes from the unique_ptr to the holder here, as adding a widget to an installed
    // layout gives it the holder as parent. From then on m_bodyContent only points at the body, so
    // that the next call can hide it and schedule its deletion.
    QWidget* content = made.release();
    m_bodyHolder->layout()->addWidget(content);
    m_bodyContent = content;
    // The old body's focus lands in the new one, and the area would scroll to it: the place is set again
    // once that has happened.
    m_bodyScroll->verticalScrollBar()->setValue(scrolled);
    QPointer<QScrollArea> area(m_bodyScroll);
    QTimer::singleShot(0, m_bodyScroll, [area, scrolled] {
        if (area)
            area->verticalScrollBar()->setValue(scrolled);
    });
}

// The new object name takes the note out of makeBody's alignment pass, so it keeps the label's
// default alignment. Besides empty results it also carries the line with the previous period above
// the growth table.
void ReportsScreen::addEmptyNote(QVBoxLayout* column, const QString& text)
{
    QLabel* note = rbd::text(text, 13, QFont::Normal, AppColors::mutedText);
    note->setObjectName(QStringLiteral("reportNote"));
    column->addWidget(note);
    column->addSpacing(16);
}

void ReportsScreen::addSectionTitle(QVBoxLayout* column, const QString& text)
{
    column->addSpacing(32);
    column->addWidget(rbd::text(text, 18, QFont::DemiBold, AppColors::onSurface));
    column->addSpacing(16);
}

// Copies the pairs in their order into a two-column fact table. Without a header the table stands
// alone; addBreakdown passes its title here when the page is wide.
void ReportsScreen::addMetricRows(QVBoxLayout* column, const services::PdfPairs& pairs,
                                  const std::optional<QString>& header)
{
    auto* facts = new QueueFactTable;
    QList<QueueFactRow> rows;
    for (const auto& pair : pairs)
        rows.append({pair.first, pair.second});
    facts->setFacts(rows, header);
    column->addWidget(facts);
    column->addSpacing(8);
}

// Adds nothing for empty pairs, not even the title or the spacing, so callers need not check
// first. The title appears once: as the table's header on a wide page, or as a label above the
// rows when the page is narrow or the rows scroll sideways.
void ReportsScreen::addBreakdown(QVBoxLayout* column, const QString& title, const services::PdfPairs& pairs,
                                 bool horizontallyScrollable)
{
    if (pairs.isEmpty())
        return;
    column->addSpacing(16);
    if (!wide() || horizontallyScrollable) {
        column->addWidget(rbd::text(title, 13, QFont::Bold, AppColors::mutedText));
        column->addSpacing(8);
    }
    if (horizontallyScrollable) {
        // The key is built from the title, so blocks with different titles are told apart in
        // m_scrollPositions. That store belongs to the screen and not to the body, so it outlives
        // a rebuild. The width is read from the scroll area because the new body has not been
        // placed and has no width of its own yet.
        const QString key = QStringLiteral("doctor-performance-") + title;
        column->addWidget(new widgets::reports::ReportHorizontalMetricRows(pairs, key, &m_scrollPositions,
                                                                          m_bodyScroll->width() < 600));
        column->addSpacing(8);
        return;
    }
    addMetricRows(column, pairs, wide() ? std::optional<QString>(title) : std::nullopt);
}

// Each tuple gives label, value, icon name and colour, in that order. The first three have the
// same type, so a swapped pair would compile and show wrongly.
void ReportsScreen::addStatGrid(QVBoxLayout* column, const QList<std::tuple<QString, QString, QString, QColor>>& cards)
{
    QList<widgets::StatCard*> made;
    for (const auto& [label, value, icon, color] : cards)
        made.append(new widgets::StatCard(label, value, icon, color));
    column->addWidget(new widgets::StatGrid(made));
}

// Picks the blocks by the type the result variant holds, so just one branch runs, and a type
// without a branch would leave the body empty. The small helpers leave out what is empty by
// themselves. A new kind of report needs a branch here.
void ReportsScreen::buildBody(QVBoxLayout* column)
{
    const l10n::AppStrings& s = strings();
    const auto number = [](qint64 n) { return QString::number(n); };
    const ReportResult& result = *m_result;
    if (const auto* r = std::get_if<VisitsReport>(&result)) {
        addVisitsTable(column, *r);
    } else if (const auto* r = std::get_if<OverviewReport>(&result)) {
        // Net profit is worked out here from the two sums beside it and is not stored: revenue of
        // 500,000 with expenses of 620,000 gives -120,000.
        addStatGrid(column, {{s.patientsSeen(), number(r->seen), QStringLiteral("people"), AppColors::primary},
                             {s.newPatients(), number(r->newPatients), QStringLiteral("person_add"), AppColors::secondary},
                             {s.followUpsDone(), number(r->followUpsDone), QStringLiteral("event_repeat"), rbd::kDeepOrange},
                             {s.revenue(), money(r->revenue), QStringLiteral("trending_up"), rbd::kGreen},
                             {s.expenses(), money(r->expenses), QStringLiteral("trending_down"), rbd::kRed},
                             {s.netProfit(), money(r->revenue - r->expenses), QStringLiteral("account_balance_wallet"),
                              AppColors::primary}});
        addSectionTitle(column, s.patientsSeen());
        addChart(column, *r);
    } else if (std::holds_alternative<AttendanceReport>(result)) {
        // The printed rows are the body's rows, busiest day and hour shown as "—" when nobody was seen.
        const auto& f = std::get<AttendanceReport>(result);
        // A copy, so the dashes appended below stay on the page and do not alter what metrics()
        // gives elsewhere. They come after the other rows, not in the place the figure would have
        // had.
        services::PdfPairs rows = metrics();
        if (f.figures.busiestDay.isEmpty())
            rows.append({s.busiestDay(), rbd::kNone});
        if (f.figures.busiestHour.isEmpty())
            rows.append({s.busiestHour(), rbd::kNone});
        addMetricRows(column, rows);
    } else if (const auto* r = std::get_if<MoneyReport>(&result)) {
        // Takes the rows by position: the first eight of metrics() go here, and the income,
        // expense and doctor parts are built below from the report itself. A row added near the
        // start of metrics() would push the eighth one off the page. With fewer than eight rows,
        // mid() gives those there are.
        addMetricRows(column, metrics().mid(0, 8));
        services::PdfPairs bySource, byExpense, byDoctor;
        for (const auto& p : r->incomeBySource)
            bySource.append({p.first, money(p.second)});
        addBreakdown(column, s.incomeBySource(), bySource);
        addIncomeRecords(column, *r);
        for (const auto& p : r->topExpenses)
            byExpense.append({p.first, money(p.second)});
        addBreakdown(column, s.expenseByCategory(), byExpense);
        for (const auto& p : r->revenueByDoctor) {
            // value() gives 0 for a doctor without procedures, and the amount then stands alone.
            // With a count the amount is followed by words, so it is isolated to keep its own
            // order in a right-to-left line.
            const int count = r->proceduresByDoctor.value(p.first);
            byDoctor.append({ p.first,
                count >= 1 ? rbd::inSentence(money(p.second)) + rbd::kDot + s.proceduresDone() + QStringLiteral(": ")
                        + number(count)
                           : money(p.second) });
        }
        addBreakdown(column, s.doctorPerformance(), byDoctor, true);
    } else if (const auto* r = std::get_if<CollectionsReport>(&result)) {
        // The card for the period is always there; those for today and for the month come only
        // when the report asks for them, so the number of cards varies from five to eight...
        QList<std::tuple<QString, QString, QString, QColor>> cards;
        if (r->showToday)
            cards.append({s.collectedToday(), money(r->todayTotals.total), QStringLiteral("today"), rbd::kGreen});
        cards.append({s.collectedInPeriod(), money(r->totals.total), QStringLiteral("payments"), AppColors::primary});
        if (r->showMonth)
            cards.append({s.collectedThisMonth(), money(r->monthTotals.total), QStringLiteral("calendar_month"),
                          rbd::kGreen});
        cards.append({s.visitFees(), money(r->totals.visits), QStringLiteral("medical_services"), AppColors::secondary});
        cards.append({s.procedures(), money(r->totals.procedures), QStringLiteral("healing"), rbd::kDeepOrange});
        cards.append({s.invoices(), money(r->totals.invoices), QStringLiteral("receipt_long"), rbd::kOrange});
        cards.append({s.payingPatients(), number(r->totals.patients), QStringLiteral("groups"), AppColors::primary});
        addStatGrid(column, cards);
        column->addSpacing(16);
        services::PdfPairs rows{{s.payments(), number(r->totals.payments)}};
        // Free revisits are listed only when there were some, while the number of payments is
        // shown even at zero.
        if (r->totals.freeVisits > 0)
            rows.append({s.freeRevisits(), number(r->totals.freeVisits)});
        addMetricRows(column, rows);
        addPatientCollections(column, *r);
    } else if (const auto* r = std::get_if<ClinicalReport>(&result)) {
        // The first four rows of metrics() by position; the diagnoses follow as a breakdown of
        // their own.
        addMetricRows(column, metrics().mid(0, 4));
        services::PdfPairs diagnoses;
        for (const auto& p : r->topDiagnoses)
            diagnoses.append({p.first, number(p.second)});
        addBreakdown(column, s.topDiagnoses(), diagnoses);
    } else if (const auto* r = std::get_if<PatientsReport>(&result)) {
        const Demographics& d = r->demographics;
        addMetricRows(column, metrics().mid(0, 2));
        services::PdfPairs ages, frequent;
        // Goes through the bounds and not through the counted ages, so the groups keep the order
        // of the bounds. A group nobody falls into is left out.
        for (const auto& group : ageGroupBounds())
            if (d.ages.value(group.first) > 0)
                ages.append({group.first, number(d.ages.value(group.first))});
        addBreakdown(column, s.ageGroups(), ages);
        for (const auto& p : d.frequent)
            frequent.append({p.first, number(p.second)});
        addBreakdown(column, s.frequentPatients(), frequent);
    } else if (const auto* r = std::get_if<DoctorsReport>(&result)) {
        if (r->rows.isEmpty())
            addEmptyNote(column, s.noDoctorActivity());
        for (const DoctorStatsRow& row : r->rows) {
            services::PdfPairs pairs{{s.patientsSeen(), number(row.seen)}};
            // The share needs a total above zero to divide by. It is rounded for each doctor
            // alone: 7 of 30 patients is 23.3 and shows as 23%, and three doctors with one patient
            // each show 33% three times, which adds up to 99.
            if (r->seen > 0)
                pairs.append({s.shareOfPatients(), number(std::llround(row.seen * 100.0 / r->seen)) + QLatin1Char('%')});
            pairs.append({s.revenue(), money(row.revenue)});
            // An average of 0 is left out and not shown as a consultation of no length.
            if (row.avgConsult > 0)
                pairs.append({ s.avgConsultTime(), s.minuteCount(row.avgConsult) });
            pairs.append({s.noShowsCount(), number(row.noShows)});
            addBreakdown(column, row.name, pairs, true);
        }
    } else if (const auto* r = std::get_if<GrowthReport>(&result)) {
        addEmptyNote(column, s.previousPeriod() + QStringLiteral(": ") + utils::showDay(r->previous.start.date())
                                 + QStringLiteral(" — ") + utils::showDay(r->previous.end.date()));
        addGrowthTable(column, *r);
    } else if (const auto* r = std::get_if<TreatmentsReport>(&result)) {
        // Completed work and collected money cover the report's figures for the period, while the
        // last two rows are labelled as current ones. The collected amount is isolated because the
        // number of payments follows it in the same line.
        addMetricRows(column,
            { { s.treatmentsCompleted(), number(r->completed) }, { s.completedValue(), money(r->completedValue) },
                { s.collectedByDoctor(),
                    rbd::inSentence(money(r->collected)) + rbd::kDot + s.payments() + QStringLiteral(": ")
                        + number(r->payments) },
                { s.currentUnpaid(), number(r->unpaid) },
                { s.currentOutstandingBalance(), money(r->outstandingBalance) } });
        services::PdfPairs doctors, collectors, procedures;
        // Each figure after its label: a number never stands before a word it would have to agree with.
        const QString labelled = QStringLiteral(": ");
        for (const DoctorCollectionRow& row : r->doctors) {
            doctors.append({ row.name,
                s.proceduresDone() + labelled + number(row.worked) + rbd::kDot + s.collectedByDoctor() + labelled
                    + rbd::inSentence(money(row.collected)) + rbd::kDot + s.currentUnpaid() + labelled
                    + number(row.unpaid) + rbd::kDot + s.currentOutstandingBalance() + labelled
                    + rbd::inSentence(money(row.outstanding)) });
        }
        addBreakdown(column, s.doctorPerformance(), doctors, true);
        // The only one of the three breakdowns here that does not scroll sideways, so on a wide
        // page its title becomes the header of the fact table.
        for (const CollectorRow& row : r->collectors)
            collectors.append({ row.name,
                rbd::inSentence(money(row.collected)) + rbd::kDot + s.payments() + QStringLiteral(": ")
                    + number(row.payments) });
        addBreakdown(column, s.collectedBy(), collectors);
        for (const ProcedureRow& row : r->procedures)
            procedures.append({row.name, s.quantity() + QStringLiteral(": ") + number(row.count) + rbd::kDot
                                             + s.collectedByDoctor() + QStringLiteral(": ")
                                             + rbd::inSentence(money(row.collected))});
        addBreakdown(column, s.collectionsByProcedure(), procedures, true);
    } else if (const auto* r = std::get_if<ReferralsReport>(&result)) {
        addMetricRows(column, {{s.newPatients(), number(r->newPatients)}, {s.reportTypeReferrals(), number(r->total)}});
        // Without sources the note takes the place of the breakdown, which would otherwise add
        // nothing and leave the reader without an explanation.
        if (r->sources.isEmpty()) {
            addEmptyNote(column, s.noReferrals());
        } else {
            services::PdfPairs sources;
            for (const auto& p : r->sources)
                sources.append({p.first, number(p.second)});
            addBreakdown(column, s.reportTypeReferrals(), sources);
        }
    }
}

void ReportsScreen::addVisitsTable(QVBoxLayout* column, const VisitsReport& report)
{
    const l10n::AppStrings& s = strings();
    // Both filters are applied to the loaded visits here, so changing a filter needs only a
    // rebuild of the body and no new load.
    const QList<models::QueueEntry> shown = visibleVisits(report.visits, m_statusFilter, m_doctorFilter);
    if (shown.isEmpty()) {
        addEmptyNote(column, s.noData());
        return;
    }
    // Decided from all visits of the report and not from the filtered ones, so the doctor column
    // does not come and go as the filters change. One visit with a doctor's name that is not blank
    // is enough.
    bool doctorColumn = false;
    for (const models::QueueEntry& e : report.visits)
        doctorColumn = doctorColumn || !e.doctorName.value_or(QString()).trimmed().isEmpty();
    // With 340 visits after the filters, 300 become rows and the footer speaks of 40 more. With
    // 300 or fewer nothing is hidden and the footer gives the full number.
    const int hidden = std::max(0, int(shown.size()) - rbd::kVisitRows);
    const QString footer = hidden > 0 ? s.andMoreRecords(QString::number(hidden))
                                      : s.reportTypeVisits() + QStringLiteral(": ") + QString::number(shown.size());
    column->addSpacing(16);
    const QList<models::QueueEntry> rows = shown.mid(0, rbd::kVisitRows);
    if (wide()) {
        auto* table = new QueueRecordTable;
        table->setObjectName(QStringLiteral("visitsTable"));
        // Where the columns do not fit (a narrow window, a larger text), the times leave first, then the phone
        // and the doctor: the date, the name and the status stay.
        QList<QueueColumn> columns{
            {s.date(), 108}, {s.patientNameLabel(), std::nullopt, 3}, {s.phone(), 122, 1, Qt::AlignLeading, 3}};
        if (doctorColumn)
            columns.append({s.doctor(), std::nullopt, 2, Qt::AlignLeading, 4});
        columns.append({s.status(), 110});
        // The last number ranks the columns for leaving when space is short, lowest first:
        // consultation time 1, waiting time 2, phone 3, doctor 4. Columns without a rank stay.
        columns.append({s.avgWaitTime(), 90, 1, Qt::AlignTrailing, 2});
        columns.append({s.avgConsultTime(), 90, 1, Qt::AlignTrailing, 1});
        table->setColumns(columns);
        QList<QList<QueueCell>> cells;
        cells.reserve(rows.size());
        for (const models::QueueEntry& e : rows) {
            QueueCell name = QueueCell::plain(rbd::orNone(e.patientName));
            name.weight = QFont::DemiBold;
            QueueCell phone = QueueCell::plain(rbd::orNone(utils::phone::shown(e.phone)));
            phone.opacity = 0.7;
            // Cells are matched to columns by position, so their order must follow the column list
            // above, and the doctor's cell must be added under the same condition as its column.
            QList<QueueCell> row{QueueCell::plain(utils::showStoredDay(e.date)), name, phone};
            if (doctorColumn)
                row.append(QueueCell::plain(rbd::orNone(e.doctorName.value_or(QString()))));
            QueueCell status = QueueCell::plain(visitStatusLabel(s, e.status));
            status.weight = QFont::DemiBold;
            status.color = rbd::statusColor(e.status);
            row.append(status);
            // Waiting runs from added to started, consultation from started to completed. Added
            // 9:00, started 9:25 and completed 9:40 gives 25 and 15 minutes. A visit never started
            // shows a dash for both, and one still running shows a dash for the consultation only.
            row.append(QueueCell::plain(e.startedAt ? rbd::minutesText(s, e.addedAt, e.startedAt) : rbd::kNone));
            row.append(QueueCell::plain(e.startedAt ? rbd::minutesText(s, *e.startedAt, e.completedAt) : rbd::kNone));
            cells.append(row);
        }
        table->setRows(cells);
        QLabel* foot = rbd::text(footer, 11, QFont::DemiBold, AppColors::mutedText);
        foot->setObjectName(QStringLiteral("visitsFooter"));
        table->setFooter(foot);
        column->addWidget(table);
        return;
    }
    // The narrow page shows the same rows as a list. It has the same footer and the same limit;
    // the figures of the times move to the end of each row, one below the other.
    auto* list = new QueueCompactList;
    list->setObjectName(QStringLiteral("visitsList"));
    list->setShrinkWrap(true);
    QList<QueueCompactRow> compact;
    for (const models::QueueEntry& e : rows) {
        QueueCompactRow row;
        row.id = e.id;
        row.accent = rbd::statusColor(e.status);
        row.title = QueueCell::bold(rbd::orNone(e.patientName));
        row.title.after = visitStatusLabel(s, e.status);
        row.title.afterColor = rbd::statusColor(e.status);
        // Here a blank phone or doctor is left out of the line, where the wide table shows a dash,
        // so no separator stands beside an empty place. The doctor's name is read through the
        // optional only after the test has shown that it has text.
        QStringList parts{utils::showStoredDay(e.date)};
        if (!e.phone.trimmed().isEmpty())
            parts << utils::phone::shown(e.phone.trimmed());
        if (doctorColumn && !e.doctorName.value_or(QString()).trimmed().isEmpty())
            parts << e.doctorName->trimmed();
        row.subtitle = parts.join(rbd::kDot);
        row.trailing = QueueCell::plain(s.avgWaitTime() + QStringLiteral("  ")
            + (e.startedAt ? rbd::minutesText(s, e.addedAt, e.startedAt) : rbd::kNone));
        row.trailing.below = s.avgConsultTime() + QStringLiteral("  ")
            + (e.startedAt ? rbd::minutesText(s, *e.startedAt, e.completedAt) : rbd::kNone);
        compact.append(row);
    }
    list->setRows(compact);
    QLabel* foot = rbd::text(footer, 11, QFont::DemiBold, AppColors::mutedText);
    foot->setObjectName(QStringLiteral("visitsFooter"));
    foot->setContentsMargins(8, 8, 8, 8);
    list->setFooter(foot);
    column->addWidget(list);
}

void ReportsScreen::addChart(QVBoxLayout* column, const OverviewReport& report)
{
    auto* chart = new widgets::reports::ReportDayChart;
    QList<int> values;
    values.reserve(report.days.size());
    // Goes through the days of the report and not through the counts, so a day without patients
    // still gets a bar, with the value 0, and both lists have the same length and order.
    for (const QString& day : report.days)
        values.append(report.dailyCounts.value(day));
    chart->setBars(report.days, values);
    column->addWidget(chart);
}

void ReportsScreen::addGrowthTable(QVBoxLayout* column, const GrowthReport& r)
{
    const l10n::AppStrings& s = strings();
    // Counts and amounts share one row type as doubles, and the money flag says how a value is
    // printed. This lets the wide table and the narrow list below run over the same rows.
    struct Row {
        QString label;
        double current;
        double previous;
        bool money;
    };
    // Net profit is derived for both periods from the revenue and expenses in the rows above it,
    // so the three always agree.
    const QList<Row> rows{{s.patientsSeen(), double(r.seen), double(r.previousSeen), false},
                          {s.newPatients(), double(r.newPatients), double(r.previousNewPatients), false},
                          {s.revenue(), r.revenue, r.previousRevenue, true},
                          {s.expenses(), r.expenses, r.previousExpenses, true},
                          {s.netProfit(), r.revenue - r.expenses, r.previousRevenue - r.previousExpenses, true}};
    // Amounts go through the page's money format, and counts are turned back into whole numbers,
    // so 42.0 prints as 42.
    const auto shown = [&](const Row& row, double v) {
        return row.money ? money(v) : QString::number(std::llround(v));
    };
    if (wide()) {
        auto* table = new QueueRecordTable;
        table->setObjectName(QStringLiteral("growthTable"));
        table->setColumns({{s.reportTypeGrowth(), std::nullopt, 3},
                           {s.thisMonth(), 130, 1, Qt::AlignTrailing},
                           {s.change(), 90, 1, Qt::AlignTrailing},
                           {s.previousPeriod(), 130, 1, Qt::AlignTrailing}});
        QList<QList<QueueCell>> cells;
        for (const Row& row : rows) {
            // The change is worked out from the unrounded values and not from the printed texts;
            // its tone then picks the colour.
            const Change change = _change(row.current, row.previous);
            QueueCell previous = QueueCell::plain(shown(row, row.previous));
            previous.opacity = 0.6;
            cells.append({QueueCell::plain(row.label), QueueCell::bold(shown(row, row.current)),
                          QueueCell::bold(change.text, rbd::changeColor(change.tone)), previous});
        }
        table->setRows(cells);
        column->addWidget(table);
        return;
    }
    auto* list = new QueueCompactList;
    list->setObjectName(QStringLiteral("growthList"));
    list->setShrinkWrap(true);
    QList<QueueCompactRow> compact;
    for (const Row& row : rows) {
        const Change change = _change(row.current, row.previous);
        QueueCompactRow item;
        // The label serves as the id, which works because the five labels name five different
        // figures.
        item.id = row.label;
        item.accent = rbd::changeColor(change.tone);
        item.title = QueueCell::plain(row.label);
        item.title.weight = QFont::DemiBold;
        item.subtitle = s.previousPeriod() + QStringLiteral("  ") + rbd::inSentence(shown(row, row.previous));
        item.trailing = QueueCell::bold(shown(row, row.current));
        item.trailing.below = change.text;
        item.trailing.belowColor = rbd::changeColor(change.tone);
        compact.append(item);
    }
    list->setRows(compact);
    column->addWidget(list);
}

void ReportsScreen::addIncomeRecords(QVBoxLayout* column, const MoneyReport& report)
{
    const l10n::AppStrings& s = strings();
    // The report applies both filters itself. count is the number of all matching payments, while
    // first holds those to be listed, so the two may differ.
    const MoneyReport::ShownIncome shown = report.shown(m_doctorFilter, m_sourceFilter);
    // Unlike the visits, an empty result adds neither a note nor a title; the blocks around it
    // simply move together.
    if (shown.count == 0)
        return;
    const bool doctorColumn = report.earningDoctors > 1;
    // With a count of 120 and 100 payments in first, 20 are hidden and named in the footer.
    const int hidden = shown.count - int(shown.first.size());
    const QList<models::Payment>& rows = shown.first;
    // A free revisit is muted so that it does not read as income beside the green amounts. The
    // narrow list fades its amount for the same reason.
    const auto amountColor = [](const models::Payment& p) {
        return p.type == models::PaymentTypes::revisitFree ? AppColors::mutedText : rbd::kGreen;
    };
    column->addSpacing(16);
    if (wide()) {
        auto* table = new QueueRecordTable;
        table->setObjectName(QStringLiteral("incomeTable"));
        QList<QueueColumn> columns{{s.date(), 110}, {s.patientNameLabel(), std::nullopt, 3},
                                   {s.paymentSource(), std::nullopt, 2}};
        if (doctorColumn)
            columns.append({s.doctor(), std::nullopt, 2});
        columns.append({s.amount(), 130, 1, Qt::AlignTrailing});
        table->setColumns(columns);
        QList<QList<QueueCell>> cells;
        for (const models::Payment& p : rows) {
            QueueCell name = QueueCell::plain(rbd::orNone(p.patientName));
            name.weight = QFont::DemiBold;
            QList<QueueCell> row{QueueCell::plain(utils::showStoredDay(p.date)), name,
                                 QueueCell::plain(models::sourceKeyLabel(s, paymentSourceKey(p)))};
            // Added under the same condition as the column above, to keep cells and columns in
            // step. A payment without a doctor shows a dash here, while the narrow list leaves the
            // doctor out.
            if (doctorColumn)
                row.append(QueueCell::plain(rbd::orNone(p.doctorName.value_or(QString()))));
            row.append(QueueCell::bold(money(p.amount), amountColor(p)));
            cells.append(row);
        }
        table->setRows(cells);
        const QString footer = hidden > 0 ? s.andMoreRecords(QString::number(hidden))
                                          : s.incomeRecords() + QStringLiteral(": ") + QString::number(shown.count);
        QLabel* foot = rbd::text(footer, 11, QFont::DemiBold, AppColors::mutedText);
        foot->setObjectName(QStringLiteral("incomeFooter"));
        table->setFooter(foot);
        column->addWidget(table);
        return;
    }
    // On the narrow page the total stands in this title, so the footer below is needed only when
    // payments are hidden.
    column->addWidget(
        rbd::text(s.incomeRecords() + QStringLiteral(" (") + QString::number(shown.count) + QLatin1Char(')'), 13,
            QFont::Bold, AppColors::mutedText));
    column->addSpacing(8);
    auto* list = new QueueCompactList;
    list->setObjectName(QStringLiteral("incomeList"));
    list->setShrinkWrap(true);
    QList<QueueCompactRow> compact;
    for (const models::Payment& p : rows) {
        QueueCompactRow item;
        item.id = p.id;
        item.title = QueueCell::plain(rbd::orNone(p.patientName));
        item.title.weight = QFont::DemiBold;
        QString source = models::paymentSourceLabel(s, p);
        // The doctor joins the source in one line, and only when more than one doctor earned in
        // the report; the optional is tested before it is read.
        if (doctorColumn && models::paymentDoctorName(p))
            source += rbd::kDot + *models::paymentDoctorName(p);
        item.subtitle = utils::showStoredDay(p.date) + rbd::kDot + source;
        item.trailing = QueueCell::bold(money(p.amount));
        if (p.type == models::PaymentTypes::revisitFree)
            item.trailing.opacity = 0.45;
        compact.append(item);
    }
    list->setRows(compact);
    if (hidden > 0)
        list->setFooter(rbd::text(s.andMoreRecords(QString::number(hidden)), 11, QFont::Normal, AppColors::mutedText));
    column->addWidget(list);
}

// Shows a note when no patient paid in the period; otherwise a title with the number of patients
// and one table for both page widths.
void ReportsScreen::addPatientCollections(QVBoxLayout* column, const CollectionsReport& report)
{
    const l10n::AppStrings& s = strings();
    if (report.patients.isEmpty()) {
        addEmptyNote(column, s.noDataForPeriod());
        return;
    }
    column->addSpacing(16);
    column->addWidget(rbd::text(s.collectionsByPatient() + QStringLiteral(" (") + QString::number(report.patients.size())
                                    + QLatin1Char(')'),
                                13, QFont::Bold, AppColors::mutedText));
    column->addSpacing(8);
    // The currency is copied into the formatter, which captures nothing else. The table may call
    // it long after this method has returned, so a reference to this local would no longer be
    // valid then.
    const QString cur = currency();
    auto* table = new widgets::CollectionsTable(
        report.patients, s, [cur](double amount) { return utils::formatCurrencyAmount(amount, cur); }, report.totals);
    table->setObjectName(QStringLiteral("patientCollections"));
    // Keeps the table near its ideal width with 48 pixels to spare, so on a wide window the
    // amounts do not drift far from the names. It may still become narrower.
    table->setMaximumWidth(table->idealWidth() + 48);
    column->addWidget(table);
}

} // namespace screens
