/*
 * Turns a key and its modifiers into a workspace command, or into an empty optional when no
 * binding fits. Each modifier set has its own switch, and each switch returns on all its paths, so
 * a key unbound under Ctrl is not looked up again under Alt. Running the command is left to the
 * caller.
 */
#include "widgets/workspace/workspace_shortcuts.h"

#include <QKeyEvent>

namespace widgets {

std::optional<WorkspaceCommand> workspaceCommandFor(int key, Qt::KeyboardModifiers modifiers)
{
    using C = WorkspaceCommand;
    // Has to come before the mask below, which drops this flag: keypad 1 reports Key_1 too, so
    // with Ctrl it would select the first tab.
    if (modifiers & Qt::KeypadModifier)
        return std::nullopt;
    // Only these four bits take part in the comparison: Ctrl+Shift+S matches none of the three
    // sets, while other flags do not hinder a match.
    const Qt::KeyboardModifiers mods
        = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_S:
            return C::save;
        case Qt::Key_P:
            return C::saveAndPrint;
        case Qt::Key_Return:
            return C::saveAndEndSession;
        case Qt::Key_W:
            return C::closeTab;
        case Qt::Key_T:
            return C::nextPatient;
        case Qt::Key_1:
            return C::selectTab1;
        case Qt::Key_2:
            return C::selectTab2;
        case Qt::Key_3:
            return C::selectTab3;
        case Qt::Key_4:
            return C::selectTab4;
        case Qt::Key_5:
            return C::selectTab5;
        default:
            return std::nullopt;
        }
    }
    if (mods == Qt::AltModifier) {
        switch (key) {
        case Qt::Key_N:
            return C::addNote;
        case Qt::Key_M:
            return C::addMedicine;
        case Qt::Key_T:
            return C::addTest;
        case Qt::Key_X:
            return C::addImaging;
        case Qt::Key_H:
            return C::addHandwriting;
        case Qt::Key_V:
            return C::openVitals;
        default:
            return std::nullopt;
        }
    }
    if (mods == Qt::NoModifier) {
        switch (key) {
        case Qt::Key_F9:
            return C::cycleLeft;
        case Qt::Key_F10:
            return C::cycleRight;
        case Qt::Key_F11:
            return C::toggleFocus;
        case Qt::Key_F12:
            return C::toggleView;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<WorkspaceCommand> workspaceCommandFor(const QKeyEvent& event)
{
    return workspaceCommandFor(event.key(), event.modifiers());
}

} // namespace widgets
