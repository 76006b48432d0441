#pragma once

#include "models/app_user.h"
#include "models/clinic_form.h"
#include "widgets/json_file_exchange.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace services {
class PaperService;
}

namespace screens {

// The clinic's forms: import one from a file (it becomes a paper for every computer of the clinic), save one
// back to a file, delete one. Importing and deleting is for administrators; the paper service refuses anyone
// else too.
class FormsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMaxFormBytes = 1024 * 1024;

    FormsScreen(models::AppUser user, const l10n::AppStrings& strings, services::PaperService& papers,
        widgets::JsonFilePickers pickers = widgets::JsonFilePickers::system(), QWidget* parent = nullptr);

    QToolButton* importIconButton() const { return m_importIcon; }
    QPushButton* importButton() const { return m_import; }
    QLabel* emptyLabel() const { return m_empty; }
    // The card of each form, in the clinic's order; its buttons are named "formExport" and "formDelete".
    QList<QWidget*> cards() const { return m_cards; }

    void importForm();
    void exportForm(const models::ClinicForm& form);
    void deleteForm(const QString& formId);

signals:
    void closeRequested();

private:
    void rebuild();
    QWidget* card(const models::ClinicForm& form);
    QCoro::Task<void> runImport(models::ClinicForm form);
    QCoro::Task<void> runDelete(QString formId);

    models::AppUser m_user;
    const l10n::AppStrings& m_strings;
    services::PaperService& m_papers;
    widgets::JsonFilePickers m_pickers;

    QToolButton* m_importIcon;
    QPushButton* m_import;
    QLabel* m_empty;
    QVBoxLayout* m_cardColumn;
    QList<QWidget*> m_cards;
};

} // namespace screens
