#pragma once

#include "models/dental_procedure.h"

#include <QDialog>
#include <QSet>
#include <optional>

class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {
class TextField;
}

namespace screens {

// One catalogue entry's names in the four languages and its default price. Writes nothing: Save answers the
// entry (kept open while the English name is blank), Cancel answers nothing.
class ProcedureEntryDialog : public QDialog {
    Q_OBJECT
public:
    ProcedureEntryDialog(const l10n::AppStrings& strings, std::optional<models::DentalProcedure> existing,
                         QString currency, QSet<QString> takenCodes, QWidget* parent = nullptr);

    std::optional<models::DentalProcedure> result() const { return m_result; }
    widgets::TextField* nameField() const { return m_name; }
    widgets::TextField* arabicField() const { return m_nameAr; }
    widgets::TextField* soraniField() const { return m_nameCkb; }
    widgets::TextField* badiniField() const { return m_nameKu; }
    widgets::TextField* priceField() const { return m_price; }
    QPushButton* saveButton() const { return m_save; }

    // Shows the dialog and answers the entry, or nothing when it was cancelled or dismissed.
    static std::optional<models::DentalProcedure> ask(QWidget* parent, const l10n::AppStrings& strings,
                                                      std::optional<models::DentalProcedure> existing,
                                                      QString currency, QSet<QString> takenCodes);

private:
    void submit();

    const l10n::AppStrings& m_strings;
    std::optional<models::DentalProcedure> m_existing;
    QSet<QString> m_taken;
    std::optional<models::DentalProcedure> m_result;
    widgets::TextField* m_name;
    widgets::TextField* m_nameAr;
    widgets::TextField* m_nameCkb;
    widgets::TextField* m_nameKu;
    widgets::TextField* m_price;
    QPushButton* m_save;
};

} // namespace screens
