#pragma once

#include "models/app_user.h"

#include <QCoroTask>
#include <QDialog>

class QPushButton;

namespace l10n {
class AppStrings;
}
namespace widgets {
class BusyButton;
class TextField;
} // namespace widgets

namespace screens {

// Sets another staff member's password through the directory function.
class StaffPasswordDialog : public QDialog {
    Q_OBJECT
public:
    StaffPasswordDialog(const l10n::AppStrings& strings, models::AppUser target, QWidget* parent = nullptr);

    widgets::TextField* field() const { return m_field; }
    widgets::BusyButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    void save();

private:
    QCoro::Task<void> runSave(QString password);

    const l10n::AppStrings& m_strings;
    models::AppUser m_target;
    widgets::TextField* m_field;
    widgets::BusyButton* m_save;
    QPushButton* m_cancel;
    bool m_busy = false;
};

} // namespace screens
