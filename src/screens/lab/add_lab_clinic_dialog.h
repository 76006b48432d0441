#pragma once

#include "models/lab_clinic.h"

#include <QCoroTask>
#include <QDialog>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace l10n {
class AppStrings;
}
namespace widgets {
class BusyButton;
}

namespace screens {

// Connects a further clinic by its code and the lab login that clinic made; closes with the clinic.
class AddLabClinicDialog : public QDialog {
    Q_OBJECT
public:
    using Connect = std::function<QCoro::Task<models::LabClinic>(QString code, QString email, QString password)>;

    explicit AddLabClinicDialog(const l10n::AppStrings& strings, QWidget* parent = nullptr, Connect connectWith = {});

    // Opens it modally: the connected clinic, or none when cancelled.
    static std::optional<models::LabClinic> ask(QWidget* parent, const l10n::AppStrings& strings);

    // The text a person sees for a failed connection.
    static QString failureText(const l10n::AppStrings& strings, const std::exception_ptr& failure);

    std::optional<models::LabClinic> clinic() const { return m_clinic; }
    QLineEdit* codeField() const { return m_code; }
    QLineEdit* emailField() const { return m_email; }
    QLineEdit* passwordField() const { return m_password; }
    QLabel* errorLabel() const { return m_error; }
    widgets::BusyButton* connectButton() const { return m_connect; }
    bool isConnecting() const { return m_connecting; }

    QCoro::Task<void> connectClinic();

protected:
    void reject() override;

private:
    void setConnecting(bool connecting);

    const l10n::AppStrings& m_strings;
    Connect m_connectWith;
    std::optional<models::LabClinic> m_clinic;
    bool m_connecting = false;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    widgets::BusyButton* m_connect = nullptr;
};

} // namespace screens
