#pragma once

#include "models/dental_procedure.h"
#include "models/treatment.h"

#include <QFrame>
#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

namespace patient_panel_detail {
class TopPane;
}

// The reception desk's side panel for the selected entry's patient: the day's charged procedures and the
// older unpaid ones, the totals, collecting, and the price list from which one click adds a procedure. It
// holds no data: the desk hands it everything on every change and performs every action.
class QueuePatientPanel : public QFrame {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<QString> patientName; // none: no entry selected
        QString patientNumber;
        QList<models::Treatment> charged;
        QList<models::Treatment> earlier;
        QList<models::DentalProcedure> catalog;
        bool catalogOutOfReach = false; // empty because the server is out of reach
        std::function<QString(double)> formatMoney;
        std::function<void(const models::DentalProcedure&)> onAdd; // empty: the entry has no patient record
        std::function<bool(const models::Treatment&)> canChange;
        std::function<void(const models::Treatment&)> onReprice;
        std::function<void(const models::Treatment&)> onRemove;
        std::function<void()> onCollect; // empty unless the patient owes on completed procedures
        double paidToday = 0;
        std::function<void()> onEditPayments; // empty unless the day is today
        bool collapsed = false;
        std::function<void()> onToggle;
    };

    static constexpr int kExpandedWidth = 300;
    static constexpr int kRailWidth = 46;

    QueuePatientPanel(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    void setInputs(Inputs inputs);
    void setStrings(const l10n::AppStrings& strings);
    const Inputs& inputs() const { return m_in; }

    static double chargedTotal(const QList<models::Treatment>& charged);
    static double outstandingTotal(const QList<models::Treatment>& procedures);
    // The catalogue rows the query keeps: active entries whose name in the language, name or code holds it.
    static QList<models::DentalProcedure> matches(const QList<models::DentalProcedure>& catalog, const QString& query,
                                                  const QString& localeCode);

    QLineEdit* searchField() const { return m_search; }
    QListWidget* priceList() const { return m_priceList; }

private:
    void rebuild();
    void rebuildPriceList();
    void fillRail();
    void fillTop();
    void fitTop();
    QWidget* chargeRow(const models::Treatment& procedure, bool older);
    QWidget* sectionLabel(const QString& text);

    const l10n::AppStrings* m_strings;
    Inputs m_in;
    QString m_query;
    QWidget* m_rail;
    QWidget* m_expanded;
    QVBoxLayout* m_railLayout;
    QVBoxLayout* m_topLayout;
    patient_panel_detail::TopPane* m_topScroll;
    QWidget* m_priceLabel;
    QLineEdit* m_search = nullptr;
    QListWidget* m_priceList = nullptr;
    QList<models::DentalProcedure> m_shown;
};

} // namespace widgets
