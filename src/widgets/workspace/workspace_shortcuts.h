#pragma once
// The workspace's fixed keyboard bindings: each names one key of the main keyboard and its modifiers
// exactly (Ctrl alone, Alt alone, function keys with none). Keypad keys never match, so a doctor typing
// numbers on the keypad never switches tabs.

#include <Qt>
#include <optional>

class QKeyEvent;

namespace widgets {

enum class WorkspaceCommand {
    save,
    saveAndPrint,
    saveAndEndSession,
    closeTab,
    nextPatient,
    selectTab1,
    selectTab2,
    selectTab3,
    selectTab4,
    selectTab5,
    addNote,
    addMedicine,
    addTest,
    addImaging,
    addHandwriting,
    openVitals,
    cycleLeft,
    cycleRight,
    toggleFocus,
    toggleView,
};

std::optional<WorkspaceCommand> workspaceCommandFor(int key, Qt::KeyboardModifiers modifiers);
std::optional<WorkspaceCommand> workspaceCommandFor(const QKeyEvent& event);

} // namespace widgets
