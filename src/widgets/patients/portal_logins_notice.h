#pragma once

#include "services/kept_writes_follower.h"

#include <QDialog>
#include <QList>

class QScrollArea;
class QVBoxLayout;

namespace l10n {
class AppStrings;
}

namespace widgets {

// Tells the desk, in one window that waits for nobody, the portal logins made once the clinic's server was back
// for patients registered during a cut: each patient's name, phone and password (or that an existing login
// keeps its own), with a button that sends them to the patient on the messaging application. Logins made
// while it is open join its list. The passwords live only in this window and the composed messages.
class PortalLoginsNotice : public QDialog {
    Q_OBJECT
public:
    // Shows the notice over anchor's window, or adds the logins to the one already shown there; answers it
    // (nullptr without an anchor).
    static PortalLoginsNotice* showFor(
        QWidget* anchor, const l10n::AppStrings& strings, const QList<services::MadePortalLogin>& logins);

    PortalLoginsNotice(const l10n::AppStrings& strings, QWidget* parent = nullptr);
    // Adds rows for the logins.
    void add(const QList<services::MadePortalLogin>& logins);
    const QList<services::MadePortalLogin>& logins() const { return m_logins; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    const l10n::AppStrings& m_strings;
    QVBoxLayout* m_rows;
    QScrollArea* m_scroll = nullptr;
    QList<services::MadePortalLogin> m_logins;
};

} // namespace widgets
