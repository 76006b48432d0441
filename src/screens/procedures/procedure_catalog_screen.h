#pragma once

#include "models/app_user.h"
#include "models/dental_procedure.h"
#include "platform/cloud/database.h"
#include "services/treatments/treatment_service.h"
#include "utils/typed_number.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace l10n {
class LocaleProvider;
}

namespace widgets {
class ProgressRing;
}

namespace screens {

class ProcedureCatalogModel;

// The clinic's procedure catalogue: every entry with its name in the interface language and its default price;
// entries are added, renamed in four languages, repriced, hidden and shown again, never deleted. Each change
// saves the whole list against the list last read or saved, so a change made meanwhile on another computer is
// reloaded rather than written over, and nothing is saved until the stored list has been read.
class ProcedureCatalogScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, failed, ready };

    ProcedureCatalogScreen(models::AppUser user, const l10n::LocaleProvider& locale, cloud::Database database,
                           QWidget* parent = nullptr);
    ~ProcedureCatalogScreen() override;

    State state() const { return m_state; }
    bool isSaving() const { return m_saving; }
    const QList<models::DentalProcedure>& entries() const { return m_entries; }
    QString currency() const { return m_currency; }
    QListView* list() const { return m_list; }
    QPushButton* addButton() const { return m_add; }
    // Whether add, edit and hide are open: only after a read and while no save runs.
    bool mayChange() const { return m_state == State::ready && !m_saving; }

    // quiet: read again after a write made elsewhere, the list shown staying until the answer replaces it.
    QCoro::Task<void> load(bool quiet = false);
    // What the dialog's answer and the hide button lead to (the tests drive these).
    QCoro::Task<void> applyEntry(models::DentalProcedure entry);
    QCoro::Task<void> toggleActive(int row);
    void edit(int row); // -1: a new entry

    // The default price field: an amount, 0 when left empty.
    static utils::NumberRule defaultPriceRule();
    // An entry built from the dialog's texts; the code is kept from the edited entry, else made from the name.
    // None without a name or with a price the field refuses.
    static std::optional<models::DentalProcedure> entryFrom(const std::optional<models::DentalProcedure>& existing,
                                                            const QString& name, const QString& nameAr,
                                                            const QString& nameCkb, const QString& nameKu,
                                                            const QString& price, const QSet<QString>& takenCodes);

signals:
    void closeRequested();

private:
    QCoro::Task<void> persist(QList<models::DentalProcedure> previous);
    void showState();

    models::AppUser m_user;
    const l10n::LocaleProvider& m_locale;
    services::TreatmentService m_service;
    cloud::Database m_database;
    QList<models::DentalProcedure> m_entries;
    QList<models::DentalProcedure> m_basedOn; // the list as last read or saved
    QString m_currency = QStringLiteral("IQD");
    State m_state = State::loading;
    bool m_saving = false;
    bool m_changedWhileSaving = false; // a write made elsewhere while this page's save ran: read once it ends

    QStackedWidget* m_body;
    QLabel* m_empty;
    QListView* m_list;
    ProcedureCatalogModel* m_model;
    QPushButton* m_add;
    widgets::ProgressRing* m_spinner;
};

} // namespace screens
