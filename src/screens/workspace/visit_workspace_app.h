#pragma once
// The ways into the workspace screen besides the shell's command: the home of a visit window (one patient's
// visit of today in a workspace of its own, read first, with a retry when the read fails) and the workspace
// opened from the patient record, which goes to the workspace already open in this window when there is one.

#include "screens/patient_record/record_hooks.h"
#include "screens/workspace/visit_note_screen.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace l10n {
class AppStrings;
}

namespace screens {

struct VisitWindowLaunch {
    QString patientId;
    QString patientName;
    QString doctorId; // the signed-in doctor's id, never the launch argument's
    std::optional<QString> queueEntryId;
};

// Reads the patient's visit of today, then shows the workspace with it in the first tab.
class VisitWorkspaceLoader : public QWidget {
    Q_OBJECT
public:
    VisitWorkspaceLoader(
        const l10n::AppStrings& strings, VisitWindowLaunch launch, VisitNoteHost host = {}, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    VisitNoteScreen* screen() const { return m_screen; }
    QLabel* errorLabel() const { return m_error; }
    QPushButton* retryButton() const { return m_retry; }
    bool loading() const { return m_loading; }

private:
    const l10n::AppStrings& m_strings;
    VisitWindowLaunch m_launch;
    VisitNoteHost m_host;
    QStackedLayout* m_stack;
    QWidget* m_progress;
    QWidget* m_failure;
    QLabel* m_error;
    QPushButton* m_retry;
    VisitNoteScreen* m_screen = nullptr;
    bool m_loading = false;
};

// The home of a visit window: the loader for a named patient, else the empty workspace.
QWidget* makeVisitWorkspaceApp(const l10n::AppStrings& strings, VisitWindowLaunch launch, VisitNoteHost host = {});

// The workspace for the patient record: into the open workspace of this window, or a new one over the
// record's window until it closes.
QCoro::Task<VisitNoteResult> openVisitWorkspace(QWidget* parent, VisitWorkspaceRequest request);

} // namespace screens
