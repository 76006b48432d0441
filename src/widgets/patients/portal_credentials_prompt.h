#pragma once

#include <QDialog>

class QPushButton;

namespace l10n {
class AppStrings;
}

namespace widgets {

// Tells the user that a patient-portal login was made, with its phone and password, and offers to send
// them to the patient on the messaging application. The password lives only in this dialog and in the
// composed message; it is never logged.
class PortalCredentialsPrompt : public QDialog {
    Q_OBJECT
public:
    PortalCredentialsPrompt(const l10n::AppStrings& strings, const QString& phone, const QString& password,
                            QWidget* parent = nullptr);

    QPushButton* closeButton() const { return m_close; }
    QPushButton* sendButton() const { return m_send; }

    // The message of the kind "portalAccount" in the chosen message languages. Without a portal address
    // the link reads "-" and a line naming logTag is logged.
    static QString composeMessage(const l10n::AppStrings& strings, const QString& name, const QString& phone,
                                  const QString& password, const QString& logTag);

    // Shows the prompt over anchor (nothing without one); "send" closes it and opens the messaging link
    // with the composed message.
    static void showFor(QWidget* anchor, const l10n::AppStrings& strings, const QString& name, const QString& phone,
                     const QString& password, const QString& logTag);

private:
    QPushButton* m_close;
    QPushButton* m_send;
};

} // namespace widgets
