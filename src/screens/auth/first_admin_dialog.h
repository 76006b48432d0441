#pragma once

#include "screens/auth/account_dialog.h"

#include <QCoroTask>

namespace l10n {
class AppStrings;
}

namespace screens {

// Creates the clinic's very first administrator. Each opening starts with empty fields.
class FirstAdminDialog : public AccountDialog {
    Q_OBJECT
public:
    FirstAdminDialog(const l10n::AppStrings& strings, QWidget* parent = nullptr);

    widgets::BusyButton* createButton() const { return actionButton(); }

    void create();
    // Whether the dialog closed itself because the set-up was already done when it tried.
    bool closedBeforeCreate() const { return m_closedBeforeCreate; }

signals:
    // The set-up is closed (already done, or refused by the database): the entry must go.
    void setupClosed();
    // A red message for the screen or this dialog.
    void failed(const QString& text);
    void created();

private:
    QCoro::Task<void> runCreate(QString name, QString email, QString password);

    const l10n::AppStrings& m_strings;
    bool m_closedBeforeCreate = false;
};

} // namespace screens
