/*
 * Loads a patient's tooth chart, shows it and saves edits made to single teeth. The state lives in
 * m_chart, m_loading, m_failed and m_dentition; code changes these first and then calls refresh(),
 * which brings the widgets into line with them. A tap runs from the charts to editTooth(), then to
 * applyEdit(), which draws the edit before the write is awaited. Reads and writes are coroutines,
 * so the panel may be deleted or given another patient before they resume.
 */
#include "widgets/teeth/tooth_chart_panel.h"

#include "branding/app_colors.h"
#include "l10n/app_strings.h"
#include "services/failure_text.h"
#include "services/treatments/tooth_chart_service.h"
#include "widgets/load_failed_view.h"
#include "widgets/message_bar.h"
#include "widgets/progress_ring.h"
#include "widgets/teeth/dentition_charts.h"
#include "widgets/teeth/tooth_chart_legend.h"
#include "widgets/teeth/tooth_chart_widget.h"
#include "widgets/teeth/tooth_editor_sheet.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace widgets {

// m_retry is taken from m_failure during initialisation, so m_failure must stay declared before it
// in the class. The widgets made here without a parent get chartPage as theirs in the body.
ToothChartPanel::ToothChartPanel(cloud::Database database, const l10n::AppStrings& strings, QString patientId,
    bool readOnly, std::optional<QString> dateOfBirth, QWidget* parent)
    : QWidget(parent)
    , m_database(std::move(database))
    , m_strings(strings)
    , m_patientId(std::move(patientId))
    , m_readOnly(readOnly)
    , m_dateOfBirth(std::move(dateOfBirth))
    , m_pages(new QStackedWidget(this))
    , m_failure(new LoadFailedView(strings, m_pages))
    , m_retry(m_failure->retryButton())
    , m_archChoice(new ArchChoice(strings))
    , m_charts(new DentitionCharts(strings))
    , m_empty(new QLabel(strings.noTeethMarked()))
    , m_legend(new ToothChartLegend(strings))
{
    setObjectName(QStringLiteral("toothChartPanel"));
    setLayoutDirection(strings.direction());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pages);

    auto* loadingPage = new QWidget(m_pages);
    auto* loadingColumn = new QVBoxLayout(loadingPage);
    loadingColumn->addWidget(new ProgressRing(loadingPage, 28), 0, Qt::AlignCenter);

    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });

    auto* chartPage = new QWidget(m_pages);
    auto* column = new QVBoxLayout(chartPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(strings.toothChart(), chartPage);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700;"));
    header->addWidget(title, 1);
    m_archChoice->setParent(chartPage);
    header->addWidget(m_archChoice);
    column->addLayout(header);
    m_charts->setParent(chartPage);
    column->addWidget(m_charts);
    m_empty->setParent(chartPage);
    m_empty->setObjectName(QStringLiteral("noTeethMarked"));
    m_empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(AppColors::mutedText.name(QColor::HexArgb)));
    column->addWidget(m_empty);
    m_legend->setParent(chartPage);
    column->addWidget(m_legend);
    column->addStretch(1);

    // refresh() picks pages by index, so this order is fixed: 0 loading, 1 failure, 2 chart.
    m_pages->addWidget(loadingPage);
    m_pages->addWidget(m_failure);
    m_pages->addWidget(chartPage);

    connect(m_archChoice, &ArchChoice::dentitionChosen, this, [this](models::Dentition d) {
        m_dentition = d;
        refresh();
    });
    connect(m_charts, &DentitionCharts::toothTapped, this, [this](int tooth) { editTooth(tooth); });
    setDentitionFromAge();
    load();
}

// Overwrites whatever arch the user picked, so it is called just at construction and when the
// birth date changes.
void ToothChartPanel::setDentitionFromAge()
{
    m_dentition = models::ToothChart::dentitionForAge(models::ToothChart::ageFromDateOfBirth(m_dateOfBirth));
}

void ToothChartPanel::setInputs(const QString& patientId, bool readOnly, const std::optional<QString>& dateOfBirth)
{
    m_readOnly = readOnly;
    // The birth date is handled before the patient, so that the refresh inside load() already
    // draws the new dentition.
    if (dateOfBirth != m_dateOfBirth) {
        m_dateOfBirth = dateOfBirth;
        setDentitionFromAge();
    }
    if (patientId != m_patientId) {
        m_patientId = patientId;
        load();
        return;
    }
    refresh();
}

QCoro::Task<void> ToothChartPanel::load()
{
    QPointer<ToothChartPanel> self(this);
    // Each load takes a new number. If run 1 is still waiting when a new patient starts run 2, run
    // 1 finds 2 in m_loadRun and leaves without touching the chart or the loading flag.
    const int run = ++m_loadRun;
    const QString patientId = m_patientId;
    // Emptied before the read, so the former patient's teeth are not left in the charts while
    // waiting or after a failure.
    m_chart = models::ToothChart();
    m_loading = true;
    m_failed = false;
    refresh();
    const services::ToothChartService service(m_database);
    try {
        const models::ToothChart chart = co_await service.readChart(patientId);
        if (!self || self->m_loadRun != run)
            co_return;
        self->m_chart = chart;
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[tooth_chart] read failed: ")
                + services::failureText(std::current_exception());
        if (!self || self->m_loadRun != run)
            co_return;
        self->m_failed = true;
    }
    // Success and failure both end here; the superseded runs have already returned.
    self->m_loading = false;
    self->refresh();
}

void ToothChartPanel::showChart(const models::ToothChart& chart)
{
    m_chart = chart;
    refresh();
}

void ToothChartPanel::refresh()
{
    // Loading wins over failure, and the chart page needs both flags to be false.
    m_pages->setCurrentIndex(m_loading ? 0 : m_failed ? 1 : 2);
    const std::optional<int> age = models::ToothChart::ageFromDateOfBirth(m_dateOfBirth);
    const bool choose = models::ToothChart::canChooseDentition(age);
    m_archChoice->setVisible(choose);
    m_archChoice->setFallback(models::ToothChart::dentitionForAge(age));
    m_archChoice->setDentition(m_dentition);
    m_archChoice->setInteractive(true);
    m_charts->setDentition(m_dentition);
    const bool tappable = !m_readOnly && !m_loading && !m_failed;
    for (ToothChartWidget* chart : m_charts->charts()) {
        chart->setChart(m_chart);
        chart->setTappable(tappable);
    }
    m_empty->setVisible(m_chart.isEmpty());
    m_legend->setVisible(!m_chart.isEmpty());
}

QCoro::Task<void> ToothChartPanel::editTooth(int tooth)
{
    // The charts are not tappable in these states either, but this method is public and can be
    // called without a tap.
    if (m_readOnly || m_loading || m_failed)
        co_return;
    QPointer<ToothChartPanel> self(this);
    const models::ToothRecord current = m_chart[tooth];
    const std::optional<models::ToothRecord> edited = showToothEditor(this, m_strings, tooth, current);
    // Nothing is written when the editor gives no record, or when the panel has gone while it was
    // open.
    if (!edited || !self)
        co_return;
    const ToothEditCommand command { tooth, current, *edited };
    co_await self->applyEdit(command);
}

QCoro::Task<void> ToothChartPanel::applyEdit(ToothEditCommand command)
{
    QPointer<ToothChartPanel> self(this);
    // A copy, because m_patientId may change during the write; it is compared again if the write
    // fails.
    const QString patientId = m_patientId;
    showChart(command.apply(m_chart));
    const services::ToothChartService service(m_database);
    try {
        co_await service.saveTooth(patientId, command.tooth, command.after);
    } catch (const std::exception&) {
        qDebug().noquote() << QStringLiteral("[tooth_chart] save failed: ")
                + services::failureText(std::current_exception());
        // After a change of patient the chart belongs to someone else, so the old edit must not be
        // reverted on it.
        if (!self || self->m_patientId != patientId)
            co_return;
        // Reverts on the chart as it is now rather than restoring a copy from before the write,
        // which would also undo edits made to other teeth meanwhile.
        self->showChart(command.revert(self->m_chart));
        MessageBar::showError(self, services::failureMessage(std::current_exception(), self->m_strings));
    }
}

} // namespace widgets
