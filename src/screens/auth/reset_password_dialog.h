#pragma once

#include "widgets/form_dialog.h"

#include <exception>

#include <QCoroTask>

namespace l10n {
class AppStrings;
}

namespace screens {

// Asks the directory to send its password-reset e-mail to an address; the directory decides whom it writes to.
class ResetPasswordDialog : public widgets::FormDialog {
    Q_OBJECT
public:
    ResetPasswordDialog(const l10n::AppStrings& strings, const QString& email, QWidget* parent = nullptr);

    bool wasSent() const { return m_sent; }
    widgets::TextField* field() const { return m_field; }
    widgets::BusyButton* sendButton() const { return actionButton(); }
    QPushButton* closeButton() const { return cancelButton(); }

    void send();

private:
    QCoro::Task<void> runSend(QString address);
    // The directory's refusals a person can act on have words of their own; anything else is the generic text.
    QString failureText(const std::exception& error) const;

    const l10n::AppStrings& m_strings;
    widgets::TextField* m_field;
    bool m_sent = false;
};

} // namespace screens
