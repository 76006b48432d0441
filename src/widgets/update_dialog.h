#pragma once

#include "services/available_update.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

class QPushButton;

namespace l10n {
class AppStrings;
class LocaleProvider;
} // namespace l10n

namespace widgets {

// Tells the user that a newer version is published: "Later" closes, "Update now" closes and opens the
// download address in the browser.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(const l10n::AppStrings& strings, services::AvailableUpdate update, const QString& installedVersion,
                 QWidget* parent);

    QPushButton* laterButton() const { return m_later; }
    QPushButton* nowButton() const { return m_now; }

    // The automatic notice after the splash: shows the dialog once per new version on this computer.
    static QCoro::Task<void> checkForUpdateAndNotify(QPointer<QWidget> screen, QPointer<l10n::LocaleProvider> locale);
    // The settings screen's check: always answers, by message bar or dialog.
    static QCoro::Task<void> checkForUpdateManually(QPointer<QWidget> screen, QPointer<l10n::LocaleProvider> locale);
    // Opens the dialog over the screen when it is still shown; the dialog deletes itself when closed.
    static UpdateDialog* showUpdateDialog(QWidget* screen, const l10n::LocaleProvider* locale,
                                          const services::AvailableUpdate& update);

private:
    services::AvailableUpdate m_update;
    QPushButton* m_later = nullptr;
    QPushButton* m_now = nullptr;
};

} // namespace widgets
