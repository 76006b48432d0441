#pragma once
// Choosing one procedure of the clinic's catalogue by searching its names: as a bottom sheet, or as a
// centred dialog that also names the tooth the choice is for. Both show the same picker.

#include "models/dental_procedure.h"

#include <QWidget>
#include <optional>

class QDialog;
class QLineEdit;
class QListView;
class QLabel;
class QStandardItemModel;

namespace l10n {
class AppStrings;
}

namespace widgets {

class QuickProcedurePicker : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<models::DentalProcedure> procedures;
        QString currency;
        std::optional<int> tooth; // dialog form only
        bool asDialog = false; // with the target chip
    };

    QuickProcedurePicker(const l10n::AppStrings& strings, Options options, QWidget* parent = nullptr);

    // The entries whose localised or base name holds the trimmed query, in any case, in the given order.
    static QList<models::DentalProcedure> filtered(
        const QList<models::DentalProcedure>& procedures, const QString& query, const l10n::AppStrings& strings);
    // The dialog's height for a window of that height with the on-screen keyboard taking keyboard of it.
    static int dialogHeight(int windowHeight, int keyboard = 0);

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QLabel* emptyText() const { return m_empty; }
    QString targetText() const; // empty without the chip
    QList<models::DentalProcedure> shown() const { return m_shown; }
    std::optional<models::DentalProcedure> chosen() const { return m_chosen; }
    void choose(int row);

signals:
    // A procedure was chosen: the sheet or dialog around the picker closes with it.
    void picked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refilter();

    const l10n::AppStrings& m_strings;
    Options m_options;
    QLineEdit* m_search;
    QListView* m_list;
    QStandardItemModel* m_model;
    QLabel* m_empty;
    QLabel* m_target = nullptr;
    QList<models::DentalProcedure> m_shown;
    std::optional<models::DentalProcedure> m_chosen;
};

// The picker in a dialog of its own over context's window; picking accepts it. The caller owns it.
QDialog* makeQuickProcedureDialog(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency, std::optional<int> tooth);

std::optional<models::DentalProcedure> showQuickProcedureSheet(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency);
std::optional<models::DentalProcedure> showQuickProcedureDialog(QWidget* context, const l10n::AppStrings& strings,
    const QList<models::DentalProcedure>& procedures, const QString& currency, std::optional<int> tooth);

} // namespace widgets
