#pragma once

#include "models/payment.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QDialog>
#include <QList>
#include <exception>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

// Money collected today or this month, by kind and by patient, for the whole clinic. It reads the month once
// per opening or refresh; the Today and This month chips only choose among what was read. It changes nothing.
class CollectionsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 620;

    CollectionsDialog(const l10n::AppStrings& strings, cloud::Database database, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool hasError() const { return bool(m_failed); }
    bool isTodayMode() const { return m_today; }
    void setTodayMode(bool today);
    void refresh();

    QToolButton* refreshButton() const { return m_refresh; }
    QPushButton* todayChip() const { return m_todayChip; }
    QPushButton* monthChip() const { return m_monthChip; }
    QLabel* totalLabel() const { return m_total; }
    QLabel* partsLabel() const { return m_parts; }
    QLabel* captionLabel() const { return m_caption; }
    QLabel* emptyLabel() const { return m_empty; }
    QWidget* table() const { return m_table; }
    // The content width the month's payments want: 620, or the table's ideal width plus 48.
    int wantedWidth() const;
    int loads() const { return m_loads; }

private:
    QCoro::Task<void> load();
    QList<models::Payment> shown() const;
    QString money(double amount) const;
    void rebuild();
    void fitToScreen();

    const l10n::AppStrings& m_strings;
    cloud::Database m_database;
    QList<models::Payment> m_month;
    QString m_currency = QStringLiteral("IQD");
    bool m_loading = true;
    // The last read's failure, shown until a read succeeds.
    std::exception_ptr m_failed;
    bool m_today = true;
    int m_loads = 0;

    QToolButton* m_refresh;
    QPushButton* m_todayChip;
    QPushButton* m_monthChip;
    QStackedLayout* m_body;
    QWidget* m_progress;
    QLabel* m_failure;
    QWidget* m_content;
    QLabel* m_caption;
    QLabel* m_total;
    QLabel* m_parts;
    QLabel* m_heading;
    QLabel* m_empty;
    QScrollArea* m_tableScroll;
    QWidget* m_table = nullptr;
};

} // namespace widgets
