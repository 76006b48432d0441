#pragma once

#include "platform/cloud/database.h"

#include <QFrame>
#include <functional>
#include <memory>

class QToolButton;

namespace cloud {
class Subscription;
}
namespace l10n {
class AppStrings;
}

namespace widgets {

// Opens one more waiting-room display window per press. Follows the clinic's display settings from the
// first time it is shown and shows nothing until they arrive, nor while the display is switched off.
class QueueDisplayLauncher : public QFrame {
    Q_OBJECT
public:
    // Starts a window process with the launch argument; answers whether it started.
    using WindowStarter = std::function<bool(const QString&)>;

    // strings: a process-wide catalogue (the sidebar is rebuilt when the language changes).
    QueueDisplayLauncher(cloud::Database database, const l10n::AppStrings& strings, bool compact,
                         QWidget* parent = nullptr);
    ~QueueDisplayLauncher() override;

    bool isOffered() const { return m_enabled; }
    QToolButton* button() const { return m_button; }

    void _openQueueWindow();

    // Tests replace the process start.
    static void setWindowStarterForTesting(WindowStarter starter);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applySettings(bool enabled);

    cloud::Database m_database;
    std::unique_ptr<cloud::Subscription> m_subscription;
    QToolButton* m_button;
    const l10n::AppStrings& m_strings;
    bool m_enabled = false;
};

} // namespace widgets
