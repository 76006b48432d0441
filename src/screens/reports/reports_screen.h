#pragma once

#include "models/app_user.h"
#include "platform/cloud/database.h"
#include "services/reports/report_loader.h"
#include "services/reports/report_metrics.h"
#include "services/share/share_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace widgets::desk {
class QueuePeriodButton;
class QueueStatusBar;
class QueueToolbar;
} // namespace widgets::desk

namespace screens {

// The reports page: one report kind over one period, scoped to the signed-in doctor where the clinic has
// several, with a toolbar to choose the kind, the period and the table filters, the report's body and a
// status bar of three figures. Each load belongs to one (kind, period, scope); starting one blanks what the
// page shows, and only the latest choice is ever shown. A failed load shows a failure with a retry.
class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    using ReportType = services::reports::ReportType;

    ReportsScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                  services::ShareService share = services::ShareService(), QWidget* parent = nullptr);
    // With its own sources (tests that slow down or fail a read).
    ReportsScreen(models::AppUser user, const l10n::LocaleProvider& locale, services::reports::ReportSources sources,
                  services::ShareService share = services::ShareService(), QWidget* parent = nullptr);
    ~ReportsScreen() override;

    // The kinds offered to this user, in the picker's order.
    QList<ReportType> offeredKinds() const;
    static QList<ReportType> offeredKinds(bool scoped);

    // What the controls do. Choosing another kind clears the filters; a period keeps them; filters never reload.
    void chooseReport(ReportType type);
    void setRange(const services::DateRange& range);
    void setStatusFilter(const std::optional<QString>& status);
    void setDoctorFilter(const std::optional<QString>& doctor);
    void setSourceFilter(const std::optional<QString>& source);
    void setDoctorCount(std::optional<int> count);
    QCoro::Task<void> reload();
    QCoro::Task<void> print();

    std::optional<ReportType> report() const { return m_report; }
    services::DateRange range() const { return m_range; }
    std::optional<QString> scope() const;
    // Until the loaded report's body shows (it is shown a turn after it is made).
    bool isLoading() const { return m_loading || m_bodyHeldBack; }
    bool loadFailed() const { return m_failed; }
    // When the figures shown were read (the payments kept by the page for up to a minute included).
    QDateTime figuresAt() const { return m_figuresAt; }
    const std::optional<services::reports::ReportResult>& result() const { return m_result; }
    std::optional<QString> statusFilter() const { return m_statusFilter; }
    std::optional<QString> doctorFilter() const { return m_doctorFilter; }
    std::optional<QString> sourceFilter() const { return m_sourceFilter; }
    // The options each filter offers now (none shown below two).
    QStringList statusOptions() const;
    QStringList doctorOptions() const;
    QStringList sourceOptions() const;
    services::PdfPairs metrics() const;

    widgets::desk::QueueToolbar* toolbar() const { return m_toolbar; }
    widgets::desk::QueueStatusBar* statusBar() const { return m_status; }
    QToolButton* reportPicker() const { return m_picker; }
    QWidget* bodyContent() const { return m_bodyContent; }
    QScrollArea* bodyScroll() const { return m_bodyScroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const l10n::AppStrings& strings() const;
    void startUp();
    QCoro::Task<void> loadDoctorCount(cloud::Database database);
    QCoro::Task<void> load();
    void refresh();
    void refreshToolbar();
    void refreshStatus();
    void refreshBody();
    std::unique_ptr<QWidget> makeBody();
    void placeBody(std::unique_ptr<QWidget> content);
    QCoro::Task<void> showHeldBody(int generation);
    QCoro::Task<std::optional<services::DateRange>> askRange();
    QString money(double amount) const;
    QString currency() const;
    bool wide() const;

    // The body's blocks (report_body.cpp).
    void buildBody(QVBoxLayout* column);
    void addMetricRows(QVBoxLayout* column, const services::PdfPairs& pairs,
                       const std::optional<QString>& header = std::nullopt);
    void addBreakdown(QVBoxLayout* column, const QString& title, const services::PdfPairs& pairs,
                      bool horizontallyScrollable = false);
    void addEmptyNote(QVBoxLayout* column, const QString& text);
    void addSectionTitle(QVBoxLayout* column, const QString& text);
    void addStatGrid(QVBoxLayout* column, const QList<std::tuple<QString, QString, QString, QColor>>& cards);
    void addVisitsTable(QVBoxLayout* column, const services::reports::VisitsReport& report);
    void addChart(QVBoxLayout* column, const services::reports::OverviewReport& report);
    void addGrowthTable(QVBoxLayout* column, const services::reports::GrowthReport& report);
    void addIncomeRecords(QVBoxLayout* column, const services::reports::MoneyReport& report);
    void addPatientCollections(QVBoxLayout* column, const services::reports::CollectionsReport& report);

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    services::reports::ReportSources m_sources;
    services::ShareService m_share;
    std::shared_ptr<services::ReportPaymentsCache> m_paymentsCache;

    std::optional<ReportType> m_report;
    services::DateRange m_range;
    std::optional<int> m_doctorCount;
    std::optional<QString> m_statusFilter;
    std::optional<QString> m_doctorFilter;
    std::optional<QString> m_sourceFilter;
    bool m_loading = false;
    // A new load's body is made, placed and shown in turns of their own; what was made and not yet placed.
    bool m_bodyHeldBack = false;
    std::unique_ptr<QWidget> m_heldBody;
    bool m_failed = false;
    int m_generation = 0;
    int m_bodyGeneration = -1; // the load the shown body belongs to
    std::optional<services::reports::ReportResult> m_result;
    QDateTime m_figuresAt; // when the figures shown were read
    QHash<QString, int> m_scrollPositions;

    widgets::desk::QueueToolbar* m_toolbar;
    QWidget* m_leading;
    QToolButton* m_picker;
    widgets::desk::QueuePeriodButton* m_periodButton;
    QList<QToolButton*> m_filters;
    QStackedWidget* m_views;
    QScrollArea* m_bodyScroll;
    QWidget* m_bodyHolder; // the scroll area's widget, for its life: a body replaced never changes parent
    QWidget* m_bodyContent = nullptr;
    widgets::desk::QueueStatusBar* m_status;
};

} // namespace screens
