#pragma once

#include "models/sale.h"
#include "models/visit.h"
#include "platform/cloud/database.h"

#include <QCoroTask>
#include <QDialog>
#include <optional>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace l10n {
class AppStrings;
}

namespace widgets {

// Picks one of a patient's visits for an invoice and answers it as a visit line marked paid, with what was
// paid for the visit and its day's fee. Opened for a linked patient it lists that patient's visits; without
// one the patient picker comes first, and a search button goes back to it.
class VisitPickerDialog : public QDialog {
    Q_OBJECT
public:
    VisitPickerDialog(const l10n::AppStrings& strings, cloud::Database database, bool canSearch,
                      QWidget* parent = nullptr);

    // The patient picker first when no patient is given; none when either is dismissed.
    static std::optional<models::SaleItem> pick(QWidget* parent, const l10n::AppStrings& strings,
                                                cloud::Database database, std::optional<QString> patientId,
                                                QString patientName);

    QCoro::Task<void> loadVisits(QString patientId, QString patientName);
    // A visit's tap: its line, then the dialog closes with it.
    QCoro::Task<void> choose(models::Visit visit);
    // Back to the patient picker (only when opened without a patient).
    void searchAgain();

    std::optional<models::SaleItem> chosen() const { return m_chosen; }
    const QList<models::Visit>& visits() const { return m_visits; }
    bool showsEmpty() const;
    bool showsFailure() const;
    QPushButton* searchButton() const { return m_search; }

private:
    void showPage(int page);

    const l10n::AppStrings& m_strings;
    cloud::Database m_database;
    QString m_patientId;
    QString m_patientName;
    QList<models::Visit> m_visits;
    std::optional<models::SaleItem> m_chosen;
    int m_loadNumber = 0;

    QStackedWidget* m_pages;
    QListWidget* m_list;
    QPushButton* m_search;
};

} // namespace widgets
